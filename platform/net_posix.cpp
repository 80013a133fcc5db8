/*
 * Carries out the socket calls of net.h almost one to one with POSIX and Linux calls on plain
 * descriptors. A call that reports failure by its result leaves the reason in errno, which
 * LastError hands out, so it must be asked before another call overwrites it. Addresses pass
 * through MakeAddress before bind or connect sees them. The caller owns each descriptor until it
 * goes to CloseSocket.
 */
#include "net.h"
#include "net_wait.h"

#include <arpa/inet.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cerrno>

namespace quorvel::platform {
namespace {

bool MakeAddress(const std::string& address, std::uint16_t port, sockaddr_in* out) {
    *out = {};
    out->sin_family = AF_INET;
    out->sin_port = htons(port);
    // The parsed address is stored as it comes, so ParseAddress has to give network byte order;
    // only the port is swapped here.
    if (!ParseAddress(address, &out->sin_addr.s_addr)) {
        errno = EADDRNOTAVAIL;
        return false;
    }
    return true;
}

}  // namespace

// poll rather than select: select cannot watch a descriptor numbered 1024 or
// above, which a program holding many files easily gets.
int WaitOnSocket(SocketHandle s, bool read, bool write, long microseconds) {
    // ppoll skips a negative descriptor and would sleep out the whole timeout, so "no socket" is
    // turned into an error first.
    if (s < 0) {
        errno = EBADF;
        return -1;
    }
    pollfd entry{s, static_cast<short>((read ? POLLIN : 0) | (write ? POLLOUT : 0)), 0};
    // 2500000 microseconds become 2 s and 500000000 ns. A negative wait makes an invalid timespec
    // and fails, where poll would wait forever.
    const timespec timeout{microseconds / 1000000, (microseconds % 1000000) * 1000};
    const int result = ppoll(&entry, 1, &timeout, nullptr);
    // A closed descriptor comes back as a positive result and would pass for ready. POLLERR and
    // POLLHUP stay ready, so the next call on the socket meets the error.
    if (result > 0 && (entry.revents & POLLNVAL) != 0) {
        errno = EBADF;
        return -1;
    }
    return result;
}

int LastError() {
    return errno;
}

SocketHandle UdpSocket() {
    return socket(AF_INET, SOCK_DGRAM, IPPROTO_UDP);
}

SocketHandle TcpSocket() {
    return socket(AF_INET, SOCK_STREAM, IPPROTO_TCP);
}

bool SetNonBlocking(SocketHandle s) {
    // The flags are read first because F_SETFL replaces them all.
    const int flags = fcntl(s, F_GETFL, 0);
    return flags >= 0 && fcntl(s, F_SETFL, flags | O_NONBLOCK) == 0;
}

bool SetNoDelay(SocketHandle s) {
    const int on = 1;
    return setsockopt(s, IPPROTO_TCP, TCP_NODELAY, &on, sizeof on) == 0;
}

void SetReceiveBuffer(SocketHandle s, int bytes) {
    setsockopt(s, SOL_SOCKET, SO_RCVBUF, &bytes, sizeof bytes);
}

bool SetKeepAlive(SocketHandle s, int idle_seconds, int interval_seconds, int count) {
    if (idle_seconds < 1 || interval_seconds < 1 || count < 1) {
        errno = EINVAL;
        return false;
    }
    const int on = 1;
    // Without a limit on unacknowledged data, keepalive stays silent while a
    // reply is being retransmitted, which the system keeps up for minutes.
    const unsigned user_timeout_ms =
        static_cast<unsigned>(idle_seconds + interval_seconds * count) * 1000U;
    // The chain stops at the first option refused and leaves the earlier ones set. Idle 10,
    // interval 5 and count 3 give a last option of 10 + 5 * 3 = 25 s, or 25000 ms.
    return setsockopt(s, SOL_SOCKET, SO_KEEPALIVE, &on, sizeof on) == 0 &&
           setsockopt(s, IPPROTO_TCP, TCP_KEEPIDLE, &idle_seconds, sizeof idle_seconds) == 0 &&
           setsockopt(s, IPPROTO_TCP, TCP_KEEPINTVL, &interval_seconds, sizeof interval_seconds) ==
               0 &&
           setsockopt(s, IPPROTO_TCP, TCP_KEEPCNT, &count, sizeof count) == 0 &&
           setsockopt(s, IPPROTO_TCP, TCP_USER_TIMEOUT, &user_timeout_ms, sizeof user_timeout_ms) ==
               0;
}

// The timeout is reported as the last soft error when the network said
// something meanwhile: a host that vanished from the local network fails its
// address lookups and comes back as unreachable.
bool StoppedAnswering(int error) {
    return error == ETIMEDOUT || error == EHOSTUNREACH || error == EHOSTDOWN ||
           error == ENETUNREACH;
}

int Bind(SocketHandle s, const std::string& address, std::uint16_t port) {
    sockaddr_in addr;
    if (!MakeAddress(address, port, &addr)) {
        return -1;
    }
    return bind(s, reinterpret_cast<const sockaddr*>(&addr), sizeof addr);
}

int Connect(SocketHandle s, const std::string& address, std::uint16_t port) {
    sockaddr_in addr;
    if (!MakeAddress(address, port, &addr)) {
        return -1;
    }
    // On a non-blocking socket this usually gives -1 with EINPROGRESS: wait until writable, then
    // ask PendingError for the outcome.
    return connect(s, reinterpret_cast<const sockaddr*>(&addr), sizeof addr);
}

int PendingError(SocketHandle s) {
    int error = 0;
    socklen_t size = sizeof error;
    // Reading SO_ERROR also clears it, so a second call can give 0 after a failed connect.
    if (getsockopt(s, SOL_SOCKET, SO_ERROR, &error, &size) != 0) {
        return errno;
    }
    return error;
}

long Send(SocketHandle s, const void* data, std::size_t count) {
    // May take fewer bytes than `count`; the caller sends the rest.
    return send(s, data, count, MSG_NOSIGNAL);
}

long Recv(SocketHandle s, void* data, std::size_t count) {
    return recv(s, data, count, 0);
}

long RecvFrom(SocketHandle s, void* data, std::size_t count, std::uint32_t* sender) {
    sockaddr_in from{};
    socklen_t size = sizeof from;
    // `from` starts zeroed, so after a failed call its family is not AF_INET and the sender reads
    // as 0.
    const long n = recvfrom(s, data, count, 0, reinterpret_cast<sockaddr*>(&from), &size);
    *sender = from.sin_family == AF_INET ? from.sin_addr.s_addr : 0;
    return n;
}

int CloseSocket(SocketHandle s) {
    return close(s);
}

}  // namespace quorvel::platform
