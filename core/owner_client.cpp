#include "owner_client.h"

#include <poll.h>
#include <unistd.h>

#include <cerrno>
#include <sstream>

#include "core/owner.h"
#include "core/owner_folder.h"
#include "platform/clock.h"
#include "platform/local_socket.h"

namespace quorvel {
namespace {

constexpr int kSendPatienceMs = 1000;

bool EndedByPeer(int error) {
    return error == EPIPE || error == ECONNRESET;
}

}  // namespace

OwnerClient::~OwnerClient() {
    Close();
}

void OwnerClient::Close() {
    if (socket_ != platform::kNoSocket) {
        platform::CloseSocket(socket_);
        socket_ = platform::kNoSocket;
    }
}

OwnerClient::Found OwnerClient::Attach(const std::string& folder, const std::string& target,
                                       const std::string& name,
                                       std::chrono::milliseconds patience) {
    Close();
    int error = 0;
    socket_ = platform::ConnectLocal(OwnerSocketPath(folder), &error);
    if (socket_ == platform::kNoSocket) {
        return error == EAGAIN ? Found::kSilent : Found::kNone;
    }
    // The owner is the user's own only if the kernel says so.
    platform::Peer peer;
    if (!platform::PeerOf(socket_, &peer) || peer.uid != geteuid()) {
        Close();
        return Found::kNone;
    }
    const std::string message =
        MessageWriter(OwnerKind::kHello).U32(kOwnerProtocol).Text(target).Text(name).Take();
    // An owner that refuses us may have said why and closed before the
    // hello went out: the send then fails, but the refusal waits to be read.
    if (platform::SendMessage(socket_, message) < 0 && !EndedByPeer(errno)) {
        Close();
        return Found::kSilent;
    }
    const auto give_up = std::chrono::steady_clock::now() + patience;
    for (;;) {
        pollfd answer{socket_, POLLIN, 0};
        if (poll(&answer, 1, platform::MillisecondsUntil(give_up)) <= 0) {
            Close();
            return Found::kSilent;
        }
        std::string reply;
        if (platform::ReceiveMessage(socket_, &reply) <= 0) {
            if (errno == EAGAIN || errno == EINTR || errno == ECONNRESET) {
                continue;
            }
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
    const std::string message = EncodeCommand(command);
    const auto give_up =
        std::chrono::steady_clock::now() + std::chrono::milliseconds(kSendPatienceMs);
    while (socket_ != platform::kNoSocket) {
        if (platform::SendMessage(socket_, message) >= 0) {
            return true;
        }
        if (errno != EAGAIN && errno != EINTR) {
            break;
        }
        pollfd room{socket_, POLLOUT, 0};
        if (poll(&room, 1, platform::MillisecondsUntil(give_up)) <= 0) {
            break;
        }
    }
    return false;
}

std::optional<std::string> OwnerClient::Next() {
    if (socket_ == platform::kNoSocket) {
        return std::nullopt;
    }
    std::string message;
    const long got = platform::ReceiveMessage(socket_, &message);
    if (got > 0) {
        return message;
    }
    if (got < 0 && (errno == EAGAIN || errno == EINTR)) {
        return std::nullopt;
    }
    // An owner that closed with something of ours unread resets the
    // connection, and the kernel says so once before what the owner sent
    // last: its dismissal, and why.
    if (got < 0 && errno == ECONNRESET) {
        return Next();
    }
    Close();
    return std::nullopt;
}

std::optional<OwnerIdentity> OwnerLeftWord(const std::string& folder) {
    std::istringstream in(ReadOwnerInfo(folder));
    OwnerIdentity identity;
    if (!(in >> identity.pid)) {
        return std::nullopt;
    }
    in >> identity.target;  // none before the owner has a target
    return identity;
}

}  // namespace quorvel
