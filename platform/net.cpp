#include "net.h"

#include <arpa/inet.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <sys/select.h>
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

int Wait(SocketHandle s, bool read, bool write, long microseconds) {
    if (s < 0 || s >= FD_SETSIZE) {
        errno = EBADF;
        return -1;
    }
    fd_set set;
    FD_ZERO(&set);
    FD_SET(s, &set);
    timeval timeout{microseconds / 1000000, microseconds % 1000000};
    return select(s + 1, read ? &set : nullptr, write ? &set : nullptr, nullptr, &timeout);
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

int CloseSocket(SocketHandle s) {
    return close(s);
}

}  // namespace quorvel::platform
