#include "owner_client.h"

#include <sstream>

#include "core/owner.h"
#include "core/owner_folder.h"
#include "platform/clock.h"
#include "platform/local_socket.h"

namespace quorvel {
namespace {

using Clock = std::chrono::steady_clock;

constexpr std::chrono::milliseconds kSendPatience{1000};

long MicrosecondsUntil(Clock::time_point deadline) {
    return static_cast<long>(platform::MillisecondsUntil(deadline)) * 1000;
}

}  // namespace

OwnerClient::OwnerClient()
    : channel_(platform::kLocalLengthBytes + platform::kLargestLocalMessage) {}

OwnerClient::~OwnerClient() {
    Close();
}

void OwnerClient::Close() {
    channel_.Close();
}

OwnerClient::Found OwnerClient::Attach(const std::string& folder, const std::string& target,
                                       const std::string& name,
                                       std::chrono::milliseconds patience) {
    Close();
    int error = 0;
    const platform::SocketHandle socket = platform::ConnectLocal(OwnerSocketPath(folder), &error);
    if (socket == platform::kNoSocket) {
        return platform::LocalListenerBusy(error) ? Found::kSilent : Found::kNone;
    }
    channel_.Adopt(socket);
    // The owner is the user's own only if the kernel says so.
    platform::ProcessId peer = 0;
    if (!platform::PeerIsThisUser(socket, &peer)) {
        Close();
        return Found::kNone;
    }
    // An owner that refuses us may have said why and closed before the
    // hello went out: the send then fails, but the refusal waits to be read.
    channel_.Send(
        MessageWriter(OwnerKind::kHello).U32(kOwnerProtocol).Text(target).Text(name).Take());
    const auto give_up = Clock::now() + patience;
    for (;;) {
        std::string_view reply;
        const platform::LocalChannel::Got got = channel_.Receive(&reply);
        if (got == platform::LocalChannel::Got::kNothing) {
            // What of the hello the socket did not take goes as it has room.
            const bool sending = channel_.unsent() > 0 && channel_.Flush() && channel_.unsent() > 0;
            const long wait = MicrosecondsUntil(give_up);
            if (Clock::now() >= give_up || (sending ? platform::WaitReadOrWrite(socket, wait)
                                                    : platform::WaitReadable(socket, wait)) <= 0) {
                Close();
                return Found::kSilent;
            }
            continue;
        }
        if (got != platform::LocalChannel::Got::kMessage) {
            Close();
            return Found::kSilent;
        }
        MessageReader reader(reply);
        owner_.pid = reader.U32();
        owner_.target = reader.Text();
        owner_.name = reader.Text();
        if (reader.kind() == OwnerKind::kWelcome && reader.ok()) {
            return Found::kAttached;
        }
        refusal_ = reader.Text();
        Close();
        return reader.kind() == OwnerKind::kRefused && reader.ok() ? Found::kRefused
                                                                   : Found::kSilent;
    }
}

bool OwnerClient::Ask(OwnerCommand& command) {
    command.id = next_id_++;
    if (channel_.Send(EncodeCommand(command)) != platform::LocalChannel::Sent::kTaken) {
        return false;
    }
    const auto give_up = Clock::now() + kSendPatience;
    while (channel_.unsent() > 0) {
        if (Clock::now() >= give_up ||
            platform::WaitWritable(channel_.socket(), MicrosecondsUntil(give_up)) <= 0) {
            // An owner that does not read is not asked again: what did not
            // go is taken back, and a command cut short would have the owner
            // read the next one as its rest.
            channel_.Withdraw();
            if (channel_.unsent() > 0) {
                Close();
            }
            return false;
        }
        if (!channel_.Flush()) {
            return false;
        }
    }
    return true;
}

std::optional<std::string> OwnerClient::Next() {
    std::string_view message;
    switch (channel_.Receive(&message)) {
        case platform::LocalChannel::Got::kMessage:
            return std::string(message);
        case platform::LocalChannel::Got::kNothing:
            return std::nullopt;
        case platform::LocalChannel::Got::kEnded:
        case platform::LocalChannel::Got::kFault:
            break;
    }
    Close();
    return std::nullopt;
}

std::optional<OwnerIdentity> OwnerLeftWord(const std::string& folder) {
    std::istringstream in(ReadOwnerInfo(folder));
    OwnerIdentity identity;
    // The word is a process number, then perhaps a target: "412" alone gives process 412 and an
    // empty target, while an empty text gives nothing.
    if (!(in >> identity.pid)) {
        return std::nullopt;
    }
    in >> identity.target;  // none before the owner has a target
    return identity;
}

}  // namespace quorvel
