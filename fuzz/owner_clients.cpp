#include "owner_clients.h"

#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstdlib>

#include "owner_fault.h"
#include "platform/hostfile.h"
#include "platform/local_channel.h"
#include "platform/local_socket.h"

namespace quorvel::fuzz {
namespace {

// The largest message a front end reads, as the owner reads theirs; one
// byte more is too much.
constexpr std::size_t kLargestMessage = platform::kLargestLocalMessage;
constexpr std::size_t kTooMuch = kLargestMessage + 1;
constexpr std::size_t kLengthBytes = platform::kLocalLengthBytes;

std::string Length(std::size_t length) {
    std::string bytes(kLengthBytes, '\0');
    for (std::size_t i = 0; i < kLengthBytes; ++i) {
        bytes[i] = static_cast<char>((length >> (8 * i)) & 0xFF);
    }
    return bytes;
}

std::size_t LengthAt(const std::string& bytes, std::size_t at) {
    std::size_t length = 0;
    for (std::size_t i = 0; i < kLengthBytes; ++i) {
        length |= static_cast<std::size_t>(static_cast<unsigned char>(bytes[at + i])) << (8 * i);
    }
    return length;
}
// Messages the owner reads of one front end in one turn.
constexpr std::size_t kReadPerTurn = 64;

std::size_t Owed(const Client& client, bool handed_over_only) {
    std::size_t owed = 0;
    for (const OwnerCommand& command : client.unanswered) {
        owed += !handed_over_only || command.stays ? 1 : 0;
    }
    // With ids shared, which accepted runs were handed over is not known.
    return owed + (handed_over_only && !client.ids_shared ? client.open_stays : client.open);
}
}  // namespace

HelloAnswer AnswerTo(const std::string& first_message) {
    MessageReader reader(first_message);
    if (reader.kind() != OwnerKind::kHello) {
        return HelloAnswer::kSilence;
    }
    if (reader.U32() != kOwnerProtocol) {
        return HelloAnswer::kOtherVersion;
    }
    const std::string target = reader.Text();
    reader.Text();
    if (!reader.ok()) {
        return HelloAnswer::kSilence;
    }
    return target.empty() || target == "127.0.0.1" ? HelloAnswer::kWelcome
                                                   : HelloAnswer::kOtherTarget;
}

Clients::Clients(std::string socket_path, std::string owner_name)
    : socket_path_(std::move(socket_path)),
      owner_name_(std::move(owner_name)),
      trace_(std::getenv("QUORVEL_OWNER_FUZZ_TRACE") != nullptr) {}

Clients::~Clients() {
    for (Client& client : slots_) {
        Close(client);
    }
}

void Clients::Close(Client& client) {
    if (client.fd >= 0) {
        close(client.fd);
        left_.push_back(
            {Owed(client, false), static_cast<int>(client.messages / kReadPerTurn) + 1});
        handed_over_ += Owed(client, true);
    }
    client = Client();
}

std::size_t Clients::MostWaiting() const {
    std::size_t most = handed_over_;
    for (const Client& client : slots_) {
        most += Owed(client, false);
    }
    for (const Left& left : left_) {
        most += left.owed;
    }
    return most;
}

void Clients::TurnBegins() {
    for (Left& left : left_) {
        left.seen = true;
    }
}

void Clients::TurnEnded() {
    for (Left& left : left_) {
        left.turns -= left.seen ? 1 : 0;
    }
    std::erase_if(left_, [](const Left& left) { return left.turns <= 0; });
}

void Clients::Connect(int slot) {
    Client& client = slots_[slot];
    Close(client);
    int error = 0;
    const int fd = platform::ConnectLocal(socket_path_, &error);
    if (fd == platform::kNoSocket) {
        // The listener's queue is full: those before it are not taken yet.
        if (error != EAGAIN) {
            OwnerFault("the owner's socket takes no connection: " + platform::ErrorText(error));
        }
        return;
    }
    client.fd = fd;
    client.name = "quorvel-cli fuzz " + std::to_string(slot);
}

bool Clients::SendBytes(Client& client, const std::string& bytes, bool begun) {
    const long sent = platform::WriteLocal(client.fd, bytes.data(), bytes.size(), nullptr, 0);
    if (sent == static_cast<long>(bytes.size())) {
        return true;
    }
    // Full, or the owner closed it: the rest of it is gone, and if some of
    // it went, the owner waits for the rest until the front end leaves.
    if (begun || sent > 0) {
        client.cut = true;
        client.spoiled = true;
        client.expected = client.expected.value_or(HelloAnswer::kSilence);
    }
    return false;
}

void Clients::Say(int slot, const std::string& message, const std::vector<std::size_t>& pieces,
                  const std::function<void()>& between) {
    Client& client = slots_[slot];
    if (client.fd < 0 || client.shut || client.cut || client.saying) {
        return;
    }
    const std::string framed = Length(message.size()) + message;
    std::size_t at = 0;
    for (std::size_t i = 0; i < pieces.size(); ++i) {
        const std::size_t size = pieces[i] + (i == 0 ? kLengthBytes : 0);
        if (!SendBytes(client, framed.substr(at, size), at > 0)) {
            return;
        }
        at += size;
        if (i + 1 == pieces.size() && at < framed.size()) {
            client.cut = true;
            Leave(slot, Leave::kShutSending);
            client.spoiled = true;
            return;
        }
        if (i + 1 < pieces.size() && between) {
            // The owner gets its turn with the message in part: the front
            // end may have left by the time it is over, and the slot be
            // taken anew.
            client.saying = true;
            between();
            if (!client.saying) {
                return;
            }
            client.saying = false;
            if (client.shut) {
                // It left in the middle of the message.
                client.cut = true;
                client.spoiled = true;
            }
            if (client.cut) {
                return;
            }
        }
    }
    Sent(client, message);
}

// What a message means is read from its bytes, whatever the harness meant
// it to be: a damaged or cut one may still read whole.
void Clients::Sent(Client& client, const std::string& message) {
    ++client.messages;
    if (!client.expected) {
        client.expected = AnswerTo(message);
        return;
    }
    const std::optional<OwnerCommand> command = DecodeCommand(message);
    if (!command || command->kind == OwnerKind::kHello) {
        client.spoiled = true;
        return;
    }
    if (client.spoiled || *client.expected != HelloAnswer::kWelcome) {
        return;
    }
    const auto same_id = [&command](const OwnerCommand& other) { return other.id == command->id; };
    if (client.accepted.count(command->id) != 0 ||
        std::any_of(client.unanswered.begin(), client.unanswered.end(), same_id)) {
        client.ids_shared = true;
    }
    client.unanswered.push_back(*command);
}

void Clients::SayTooMuch(int slot) {
    Client& client = slots_[slot];
    if (client.fd < 0 || client.shut || client.cut || client.saying) {
        return;
    }
    // The length tells the owner it is too much: what follows it does not
    // matter, and whatever of it goes, the front end sends nothing more.
    std::string message = Length(kTooMuch) + std::string(4096, '\0');
    message[kLengthBytes] = static_cast<char>(OwnerKind::kRun);
    const long sent = platform::WriteLocal(client.fd, message.data(), message.size(), nullptr, 0);
    if (sent > 0) {
        client.expected = client.expected.value_or(HelloAnswer::kSilence);
        client.spoiled = true;
        client.cut = true;
    }
}

void Clients::SetReading(int slot, bool reading) {
    slots_[slot].reading = reading;
    if (reading) {
        Hear(slot);
    }
}

void Clients::Leave(int slot, enum Leave how) {
    Client& client = slots_[slot];
    if (client.fd < 0) {
        return;
    }
    switch (how) {
        case Leave::kAfterReading:
            Hear(slot);
            Close(client);
            break;
        case Leave::kShutSending:
            shutdown(client.fd, SHUT_WR);
            client.shut = true;
            client.expected = client.expected.value_or(HelloAnswer::kSilence);
            break;
        case Leave::kAtOnce:
            Close(client);
            break;
    }
}

void Clients::Hear() {
    for (int slot = 0; slot < kSlots; ++slot) {
        if (slots_[slot].reading) {
            Hear(slot);
        }
    }
}

void Clients::Hear(int slot) {
    // Room for one message more than a front end reads, kept for the
    // process: clearing it for each conversation would cost more than many.
    static std::vector<char> buffer(kLargestMessage + 4096);
    Client& client = slots_[slot];
    while (client.fd >= 0) {
        const long got = platform::ReadLocal(client.fd, buffer.data(), buffer.size());
        if (got == platform::kLocalWouldBlock) {
            return;
        }
        if (got == platform::kLocalBroken) {
            // The owner takes what a front end sent unread before it closes
            // it, so the kernel never has a reason to reset the connection.
            OwnerFault("the kernel reset " + client.name + "'s connection (or reading it failed: " +
                       platform::ErrorText(errno) + "): the owner closed it with messages unread");
        }
        if (got == 0) {
            if (const std::string fault = CheckEnd(client); !fault.empty()) {
                OwnerFault(client.name + ": " + fault);
            }
            Close(client);
            return;
        }
        client.unread.append(buffer.data(), static_cast<std::size_t>(got));
        std::size_t at = 0;
        while (client.unread.size() - at >= kLengthBytes) {
            const std::size_t length = LengthAt(client.unread, at);
            if (length > kLargestMessage) {
                OwnerFault("the owner sent " + client.name + " a message of " +
                           std::to_string(length) + " bytes, more than a front end reads");
            }
            if (client.unread.size() - at - kLengthBytes < length) {
                break;
            }
            const std::string message = client.unread.substr(at + kLengthBytes, length);
            at += kLengthBytes + length;
            if (trace_) {
                std::fprintf(
                    stderr, "owner fuzzer: %s heard kind %d (%zu bytes)\n", client.name.c_str(),
                    message.empty() ? -1 : static_cast<std::uint8_t>(message[0]), message.size());
            }
            if (const std::string fault = Check(client, message); !fault.empty()) {
                OwnerFault(client.name + ": " + fault);
            }
        }
        client.unread.erase(0, at);
    }
}

void Clients::LeaveAll() {
    for (int slot = 0; slot < kSlots; ++slot) {
        Leave(slot, slots_[slot].reading ? Leave::kAfterReading : Leave::kAtOnce);
    }
}

}  // namespace quorvel::fuzz
