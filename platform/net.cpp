#include "net.h"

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
    if (inet_aton(address.c_str(), &out->sin_addr) == 0) {
        errno = EADDRNOTAVAIL;
        return false;
    }
    return true;
}

// poll rather than select: select cannot watch a descriptor numbered 1024 or
// above, which a program holding many files easily gets.
int Wait(SocketHandle s, bool read, bool write, long microseconds) {
    if (s < 0) {
        errno = EBADF;
        return -1;
    }
    pollfd entry{s, static_cast<short>((read ? POLLIN : 0) | (write ? POLLOUT : 0)), 0};
    const timespec timeout{microseconds / 1000000, (microseconds % 1000000) * 1000};
    const int result = ppoll(&entry, 1, &timeout, nullptr);
    if (result > 0 && (entry.revents & POLLNVAL) != 0) {
        errno = EBADF;
        return -1;
    }
    return result;
}

}  // namespace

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
    return connect(s, reinterpret_cast<const sockaddr*>(&addr), sizeof addr);
}

bool ConnectInProgress(int error) {
    return error == EINPROGRESS || error == EINTR;
}

bool WouldBlock(int error) {
    return error == EAGAIN || error == EWOULDBLOCK || error == EINTR;
}

int WaitReadable(SocketHandle s, long microseconds) {
    return Wait(s, true, false, microseconds);
}

int WaitWritable(SocketHandle s, long microseconds) {
    return Wait(s, false, true, microseconds);
}

int WaitReadOrWrite(SocketHandle s, long microseconds) {
    return Wait(s, true, true, microseconds);
}

int PendingError(SocketHandle s) {
    int error = 0;
    socklen_t size = sizeof error;
    if (getsockopt(s, SOL_SOCKET, SO_ERROR, &error, &size) != 0) {
        return errno;
    }
    return error;
}

long Send(SocketHandle s, const void* data, std::size_t count) {
    return send(s, data, count, MSG_NOSIGNAL);
}

long Recv(SocketHandle s, void* data, std::size_t count) {
    return recv(s, data, count, 0);
}

long RecvFrom(SocketHandle s, void* data, std::size_t count, std::uint32_t* sender) {
    sockaddr_in from{};
    socklen_t size = sizeof from;
    const long n = recvfrom(s, data, count, 0, reinterpret_cast<sockaddr*>(&from), &size);
    *sender = from.sin_family == AF_INET ? from.sin_addr.s_addr : 0;
    return n;
}

int CloseSocket(SocketHandle s) {
    return close(s);
}

}  // namespace quorvel::platform
