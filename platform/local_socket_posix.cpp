/*
 * Makes, accepts and connects Unix stream sockets on Linux, and moves bytes through them without
 * waiting. Listening and connecting both build their socket through one helper, which checks the
 * path before it makes anything. Reads and writes pass their result through one translation, so
 * callers see a byte count, would-block or broken and need not look at errno.
 */
#include "local_socket.h"

#include <sys/socket.h>
#include <sys/uio.h>
#include <sys/un.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

namespace quorvel::platform {
namespace {

// The path must leave room for its ending zero: with the 108 bytes Linux gives sun_path, 107 is
// the longest. An empty one is refused because a leading zero byte would name an abstract socket,
// outside the file system and its folder rights.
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
    const int s = socket(AF_UNIX, SOCK_STREAM | SOCK_NONBLOCK | SOCK_CLOEXEC, 0);
    if (s < 0) {
        *error = errno;
        return kNoSocket;
    }
    return s;
}

// Reads errno, so it must follow the system call with nothing between. Zero passes through as a
// count, which for a read means the peer's end.
long Outcome(long result) {
    if (result >= 0) {
        return result;
    }
    return errno == EAGAIN || errno == EWOULDBLOCK ? kLocalWouldBlock : kLocalBroken;
}

}  // namespace

SocketHandle ListenLocal(const std::string& path, int* error) {
    sockaddr_un address{};
    const SocketHandle s = NewLocalSocket(path, &address, error);
    if (s == kNoSocket) {
        return kNoSocket;
    }
    if (bind(s, reinterpret_cast<const sockaddr*>(&address), sizeof address) != 0 ||
        listen(s, 16) != 0) {
        *error = errno;
        // The error is saved before this, since close may change errno.
        close(s);
        return kNoSocket;
    }
    return s;
}

SocketHandle AcceptLocal(SocketHandle listener) {
    // Linux does not hand the listener's non-blocking mode on to accepted sockets, so it is asked
    // for again.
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

bool PeerIsThisUser(SocketHandle s, ProcessId* pid) {
    ucred credentials{};
    socklen_t size = sizeof credentials;
    if (getsockopt(s, SOL_SOCKET, SO_PEERCRED, &credentials, &size) != 0 ||
        credentials.uid != geteuid()) {
        return false;
    }
    *pid = credentials.pid;
    return true;
}

long ReadLocal(SocketHandle s, void* data, std::size_t count) {
    long got;
    do {
        got = recv(s, data, count, MSG_DONTWAIT);
    } while (got < 0 && errno == EINTR);
    return Outcome(got);
}

// The count spans both parts: with a 4-byte `first` and 5000 bytes in `second`, a result of 3000
// means 2996 bytes of `second` went.
long WriteLocal(SocketHandle s, const void* first, std::size_t first_count, const void* second,
                std::size_t second_count) {
    iovec parts[2] = {{const_cast<void*>(first), first_count},
                      {const_cast<void*>(second), second_count}};
    msghdr message{};
    message.msg_iov = parts;
    message.msg_iovlen = second_count > 0 ? 2 : 1;
    long sent;
    do {
        sent = sendmsg(s, &message, MSG_NOSIGNAL | MSG_DONTWAIT);
    } while (sent < 0 && errno == EINTR);
    return Outcome(sent);
}

// A reported room of 212992 asks for 53248 and becomes 106496; UseRoomForLastMessage then asks for
// 106496 and gets 212992 again, if the system's limit allows.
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

// Ends early at the peer's end, an error or an empty socket; the bound keeps a peer that goes on
// sending from holding up the close.
void DiscardUnread(SocketHandle s, std::size_t most) {
    char unread[16384];
    for (std::size_t taken = 0; taken < most;) {
        const long got = ReadLocal(s, unread, sizeof unread);
        if (got <= 0) {
            return;
        }
        taken += static_cast<std::size_t>(got);
    }
}

}  // namespace quorvel::platform
