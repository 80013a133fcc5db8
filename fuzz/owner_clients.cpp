#include "owner_clients.h"

#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstdlib>

#include "owner_fault.h"
#include "platform/hostfile.h"
#include "platform/local_socket.h"

namespace quorvel::fuzz {
namespace {

// The largest message a front end reads, as the owner reads theirs; one
// byte more is too much.
constexpr std::size_t kLargestMessage = 70000;
constexpr std::size_t kTooMuch = kLargestMessage + 1;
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

void Clients::Say(int slot, const std::string& message, const std::vector<std::size_t>& pieces) {
    Client& client = slots_[slot];
    if (client.fd < 0 || client.shut) {
        return;
    }
    std::size_t at = 0;
    for (const std::size_t size : pieces) {
        const std::string piece = message.substr(at, size);
        at += size;
        if (platform::SendMessage(client.fd, piece) < 0) {
            // Full, or the owner closed it: the rest of it is gone.
            return;
        }
        Sent(client, piece);
    }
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
    if (client.fd < 0 || client.shut) {
        return;
    }
    std::string message(kTooMuch, '\0');
    message[0] = static_cast<char>(OwnerKind::kRun);
    if (platform::SendMessage(client.fd, message) >= 0) {
        client.expected = client.expected.value_or(HelloAnswer::kSilence);
        client.spoiled = true;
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
        const ssize_t got = recv(client.fd, buffer.data(), buffer.size(), MSG_DONTWAIT | MSG_TRUNC);
        if (got < 0 && (errno == EAGAIN || errno == EINTR)) {
            return;
        }
        if (got < 0 && errno == ECONNRESET) {
            // The owner takes what a front end sent unread before it closes
            // it, so the kernel never has a reason to reset the connection.
            OwnerFault("the kernel reset " + client.name +
                       "'s connection: the owner closed it with messages unread");
        }
        if (got < 0) {
            OwnerFault("reading what the owner sent " + client.name + ": " +
                       platform::ErrorText(errno));
        }
        if (got == 0) {
            if (const std::string fault = CheckEnd(client); !fault.empty()) {
                OwnerFault(client.name + ": " + fault);
            }
            Close(client);
            return;
        }
        if (static_cast<std::size_t>(got) > kLargestMessage) {
            OwnerFault("the owner sent " + client.name + " a message of " + std::to_string(got) +
                       " bytes, more than a front end reads");
        }
        const std::string message(buffer.data(), static_cast<std::size_t>(got));
        if (trace_) {
            std::fprintf(stderr, "owner fuzzer: %s heard kind %d (%zd bytes)\n",
                         client.name.c_str(), static_cast<std::uint8_t>(message[0]), got);
        }
        if (const std::string fault = Check(client, message); !fault.empty()) {
            OwnerFault(client.name + ": " + fault);
        }
    }
}

void Clients::LeaveAll() {
    for (int slot = 0; slot < kSlots; ++slot) {
        Leave(slot, slots_[slot].reading ? Leave::kAfterReading : Leave::kAtOnce);
    }
}

}  // namespace quorvel::fuzz
