#include "local_socket.h"

#include <fcntl.h>
#include <poll.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

#include "hostfile.h"

namespace quorvel::platform {
namespace {

// The largest message either side sends: a datagram's text and a little.
constexpr std::size_t kLargestMessage = 70000;

bool AddressOf(const std::string& path, sockaddr_un* address) {
    std::memset(address, 0, sizeof *address);
    address->sun_family = AF_UNIX;
    if (path.empty() || path.size() >= sizeof address->sun_path) {
        errno = ENAMETOOLONG;
        return false;
    }
    std::memcpy(address->sun_path, path.c_str(), path.size());
    return true;
}

// A socket for `path`, whose address is put in `address`; kNoSocket with
// `error` set when the path does not fit or no socket can be made.
SocketHandle NewLocalSocket(const std::string& path, sockaddr_un* address, int* error) {
    if (!AddressOf(path, address)) {
        *error = errno;
        return kNoSocket;
    }
    const int s = socket(AF_UNIX, SOCK_SEQPACKET | SOCK_NONBLOCK | SOCK_CLOEXEC, 0);
    if (s < 0) {
        *error = errno;
        return kNoSocket;
    }
    return s;
}

}  // namespace

bool PrivateFolder(const std::string& path, std::string* error) {
    if (mkdir(path.c_str(), 0700) != 0 && errno != EEXIST) {
        *error = "cannot make " + path + ": " + ErrorText(errno);
        return false;
    }
    struct stat info {};
    if (lstat(path.c_str(), &info) != 0) {
        *error = "cannot look at " + path + ": " + ErrorText(errno);
        return false;
    }
    if (!S_ISDIR(info.st_mode)) {
        *error = path + " is not a folder";
        return false;
    }
    if (info.st_uid != geteuid()) {
        *error = path + " belongs to another user";
        return false;
    }
    if ((info.st_mode & 077) != 0) {
        *error = path + " may be entered by other users";
        return false;
    }
    return true;
}

SocketHandle ListenLocal(const std::string& path, int* error) {
    sockaddr_un address{};
    const SocketHandle s = NewLocalSocket(path, &address, error);
    if (s == kNoSocket) {
        return kNoSocket;
    }
    if (bind(s, reinterpret_cast<const sockaddr*>(&address), sizeof address) != 0 ||
        listen(s, 16) != 0) {
        *error = errno;
        close(s);
        return kNoSocket;
    }
    return s;
}

SocketHandle AcceptLocal(SocketHandle listener) {
    const int s = accept4(listener, nullptr, nullptr, SOCK_NONBLOCK | SOCK_CLOEXEC);
    return s < 0 ? kNoSocket : s;
}

SocketHandle ConnectLocal(const std::string& path, int* error) {
    sockaddr_un address{};
    const SocketHandle s = NewLocalSocket(path, &address, error);
    if (s == kNoSocket) {
        return kNoSocket;
    }
    // A local connect completes at once or fails: EAGAIN is a full queue.
    if (connect(s, reinterpret_cast<const sockaddr*>(&address), sizeof address) != 0) {
        *error = errno;
        close(s);
        return kNoSocket;
    }
    return s;
}

bool PeerOf(SocketHandle s, Peer* peer) {
    ucred credentials{};
    socklen_t size = sizeof credentials;
    if (getsockopt(s, SOL_SOCKET, SO_PEERCRED, &credentials, &size) != 0) {
        return false;
    }
    peer->pid = credentials.pid;
    peer->uid = credentials.uid;
    return true;
}

long SendMessage(SocketHandle s, const std::string& message) {
    return send(s, message.data(), message.size(), MSG_NOSIGNAL | MSG_DONTWAIT);
}

void KeepRoomForLastMessage(SocketHandle s) {
    int room = 0;
    socklen_t size = sizeof room;
    if (getsockopt(s, SOL_SOCKET, SO_SNDBUF, &room, &size) == 0 && room > 0) {
        // The kernel doubles what it is given: a quarter asked is half had.
        const int kept = room / 4;
        setsockopt(s, SOL_SOCKET, SO_SNDBUF, &kept, sizeof kept);
    }
}

void UseRoomForLastMessage(SocketHandle s) {
    int room = 0;
    socklen_t size = sizeof room;
    if (getsockopt(s, SOL_SOCKET, SO_SNDBUF, &room, &size) == 0 && room > 0) {
        // What getsockopt gives is already doubled: asking that much again
        // doubles the room.
        setsockopt(s, SOL_SOCKET, SO_SNDBUF, &room, sizeof room);
    }
}

long ReceiveMessage(SocketHandle s, std::string* message) {
    message->resize(kLargestMessage);
    // MSG_TRUNC tells a message's whole size: one larger than any the other
    // side sends is refused rather than read cut short.
    const long got = recv(s, message->data(), message->size(), MSG_DONTWAIT | MSG_TRUNC);
    if (got > static_cast<long>(kLargestMessage)) {
        message->clear();
        errno = EMSGSIZE;
        return -1;
    }
    message->resize(got > 0 ? static_cast<std::size_t>(got) : 0);
    return got;
}

void DiscardUnread(SocketHandle s, int most) {
    char byte;
    for (int taken = 0; taken < most; ++taken) {
        // MSG_TRUNC takes a message whole, however large, into one byte.
        const long got = recv(s, &byte, sizeof byte, MSG_DONTWAIT | MSG_TRUNC);
        if (got < 0) {
            return;
        }
        if (got == 0) {
            // An empty message, or the peer's end: only a peer that is still
            // there can be reset, and its messages may follow the empty one.
            pollfd peer{s, POLLIN, 0};
            if (poll(&peer, 1, 0) <= 0 || (peer.revents & POLLHUP) != 0) {
                return;
            }
        }
    }
}

}  // namespace quorvel::platform
