// winsock2.h first: the others build on it.
#include <winsock2.h>

#include <mstcpip.h>
#include <ws2tcpip.h>

#include <algorithm>
#include <cerrno>
#include <climits>

#include "net.h"
#include "net_wait.h"
#include "socket_errors_windows.h"
#include "socket_selection_windows.h"

namespace quorvel::platform {
namespace {

// Windows 10 version 1703 and later take it as a socket option; mingw-w64's
// headers do not name it yet.
#ifndef TCP_KEEPCNT
constexpr int TCP_KEEPCNT = 16;
#endif
// How long unacknowledged data is retransmitted, in seconds: Windows' own
// counterpart of Linux's TCP_USER_TIMEOUT.
#ifndef TCP_MAXRT
constexpr int TCP_MAXRT = 5;
#endif

// The socket library is started once, on first use, and never cleaned up:
// sockets live until the program ends.
bool Started() {
    static const bool started = [] {
        WSADATA data;
        return WSAStartup(MAKEWORD(2, 2), &data) == 0;
    }();
    return started;
}

SOCKET Native(SocketHandle s) {
    return static_cast<SOCKET>(s);
}

// Leaves the last Winsock error in errno, as a POSIX call would, and gives
// the failure result of the calls here.
int Fail() {
    errno = ErrnoOfSocketError(WSAGetLastError());
    return -1;
}

int Fail(int error) {
    errno = error;
    return -1;
}

bool MakeAddress(const std::string& address, std::uint16_t port, sockaddr_in* out) {
    *out = {};
    out->sin_family = AF_INET;
    out->sin_port = htons(port);
    std::uint32_t parsed = 0;
    if (!ParseAddress(address, &parsed)) {
        errno = EADDRNOTAVAIL;
        return false;
    }
    out->sin_addr.s_addr = parsed;
    return true;
}

template <typename T>
bool SetOption(SocketHandle s, int level, int name, const T& value) {
    if (setsockopt(Native(s), level, name, reinterpret_cast<const char*>(&value), sizeof value) !=
        0) {
        Fail();
        return false;
    }
    return true;
}

int Length(std::size_t count) {
    return static_cast<int>(std::min<std::size_t>(count, INT_MAX));
}

}  // namespace

// select rather than WSAPoll: WSAPoll on older Windows 10 builds never reports
// a non-blocking connect that failed, so a refused connect would look like one
// that hangs. select tells it in the exception set. Windows' select
// takes a set of handles, not a bitmap, so no handle is too large for it.
// The exception set is always watched, as poll always reports an error.
int WaitOnSocket(SocketHandle s, bool read, bool write, long microseconds) {
    if (s == kNoSocket) {
        return Fail(EBADF);
    }
    fd_set readable;
    fd_set writable;
    fd_set failed;
    FD_ZERO(&readable);
    FD_ZERO(&writable);
    FD_ZERO(&failed);
    if (read) {
        FD_SET(Native(s), &readable);
    }
    if (write) {
        FD_SET(Native(s), &writable);
    }
    FD_SET(Native(s), &failed);
    timeval timeout{microseconds / 1000000, microseconds % 1000000};
    const int result = select(0, &readable, &writable, &failed, &timeout);
    return result == SOCKET_ERROR ? Fail() : result;
}

int LastError() {
    return errno;
}

SocketHandle UdpSocket() {
    if (!Started()) {
        return Fail(ENETDOWN);
    }
    const SOCKET s = socket(AF_INET, SOCK_DGRAM, IPPROTO_UDP);
    return s == INVALID_SOCKET ? Fail() : static_cast<SocketHandle>(s);
}

SocketHandle TcpSocket() {
    if (!Started()) {
        return Fail(ENETDOWN);
    }
    const SOCKET s = socket(AF_INET, SOCK_STREAM, IPPROTO_TCP);
    return s == INVALID_SOCKET ? Fail() : static_cast<SocketHandle>(s);
}

bool SetNonBlocking(SocketHandle s) {
    u_long on = 1;
    if (ioctlsocket(Native(s), FIONBIO, &on) != 0) {
        Fail();
        return false;
    }
    return true;
}

bool SetNoDelay(SocketHandle s) {
    const BOOL on = TRUE;
    return SetOption(s, IPPROTO_TCP, TCP_NODELAY, on);
}

void SetReceiveBuffer(SocketHandle s, int bytes) {
    SetOption(s, SOL_SOCKET, SO_RCVBUF, bytes);
}

// The idle time and the interval go in through SIO_KEEPALIVE_VALS, which every
// Windows takes; the count only as an option of Windows 10 version 1703 and
// later, and older ones keep their own 10 probes.
bool SetKeepAlive(SocketHandle s, int idle_seconds, int interval_seconds, int count) {
    if (idle_seconds < 1 || interval_seconds < 1 || count < 1 || idle_seconds > INT_MAX / 1000 ||
        interval_seconds > INT_MAX / 1000) {
        Fail(EINVAL);
        return false;
    }
    // Wine's ioctl leaves the option reading off; set, it is on everywhere.
    const BOOL on = TRUE;
    if (!SetOption(s, SOL_SOCKET, SO_KEEPALIVE, on)) {
        return false;
    }
    tcp_keepalive values{};
    values.onoff = 1;
    values.keepalivetime = static_cast<ULONG>(idle_seconds) * 1000;
    values.keepaliveinterval = static_cast<ULONG>(interval_seconds) * 1000;
    DWORD returned = 0;
    if (WSAIoctl(Native(s), SIO_KEEPALIVE_VALS, &values, sizeof values, nullptr, 0, &returned,
                 nullptr, nullptr) != 0) {
        Fail();
        return false;
    }
    const DWORD probes = static_cast<DWORD>(count);
    SetOption(s, IPPROTO_TCP, TCP_KEEPCNT, probes);
    // Without a limit on unacknowledged data, keepalive stays silent while a
    // reply is being retransmitted, which the system keeps up for minutes.
    const DWORD retransmit_seconds = static_cast<DWORD>(idle_seconds + interval_seconds * count);
    SetOption(s, IPPROTO_TCP, TCP_MAXRT, retransmit_seconds);
    return true;
}

// A host gone from the network is told as unreachable as often as by a
// timeout; the socket errors come here as errno values already.
bool StoppedAnswering(int error) {
    return error == ETIMEDOUT || error == EHOSTUNREACH || error == ENETUNREACH;
}

int Bind(SocketHandle s, const std::string& address, std::uint16_t port) {
    sockaddr_in addr;
    if (!MakeAddress(address, port, &addr)) {
        return -1;
    }
    // Without it, another program that asks to share the port (SO_REUSEADDR)
    // could bind it beside this socket and take its datagrams; POSIX systems
    // refuse that unless both ask.
    const BOOL exclusive = TRUE;
    if (!SetOption(s, SOL_SOCKET, SO_EXCLUSIVEADDRUSE, exclusive)) {
        return -1;
    }
    if (bind(Native(s), reinterpret_cast<const sockaddr*>(&addr), sizeof addr) == 0) {
        return 0;
    }
    // Windows denies access to a port that another socket holds for itself
    // alone, or that the system keeps back (its excluded port ranges): for
    // the caller either way the port is taken.
    const int error = WSAGetLastError();
    return Fail(error == WSAEACCES ? EADDRINUSE : ErrnoOfSocketError(error));
}

int Connect(SocketHandle s, const std::string& address, std::uint16_t port) {
    sockaddr_in addr;
    if (!MakeAddress(address, port, &addr)) {
        return -1;
    }
    if (connect(Native(s), reinterpret_cast<const sockaddr*>(&addr), sizeof addr) == 0) {
        return 0;
    }
    // A non-blocking connect under way says "would block" on Windows.
    const int error = WSAGetLastError();
    return Fail(error == WSAEWOULDBLOCK ? EINPROGRESS : ErrnoOfSocketError(error));
}

int PendingError(SocketHandle s) {
    int error = 0;
    int size = sizeof error;
    if (getsockopt(Native(s), SOL_SOCKET, SO_ERROR, reinterpret_cast<char*>(&error), &size) != 0) {
        Fail();
        return errno;
    }
    return error == 0 ? 0 : ErrnoOfSocketError(error);
}

// Windows raises no signal on a closed connection: a plain send.
long Send(SocketHandle s, const void* data, std::size_t count) {
    const int n = send(Native(s), static_cast<const char*>(data), Length(count), 0);
    return n == SOCKET_ERROR ? Fail() : n;
}

long Recv(SocketHandle s, void* data, std::size_t count) {
    const int n = recv(Native(s), static_cast<char*>(data), Length(count), 0);
    return n == SOCKET_ERROR ? Fail() : n;
}

long RecvFrom(SocketHandle s, void* data, std::size_t count, std::uint32_t* sender) {
    sockaddr_in from{};
    int size = sizeof from;
    int n = recvfrom(Native(s), static_cast<char*>(data), Length(count), 0,
                     reinterpret_cast<sockaddr*>(&from), &size);
    // Windows fails a datagram longer than the buffer, though it has filled
    // the buffer with its beginning; POSIX systems give that beginning.
    if (n == SOCKET_ERROR && WSAGetLastError() == WSAEMSGSIZE) {
        n = Length(count);
    }
    *sender = from.sin_family == AF_INET ? from.sin_addr.s_addr : 0;
    return n == SOCKET_ERROR ? Fail() : n;
}

// A wait may have kept the socket's event selection; the next socket with
// this handle value must not seem to have it.
int CloseSocket(SocketHandle s) {
    ForgetSelected(Native(s));
    return closesocket(Native(s)) == 0 ? 0 : Fail();
}

}  // namespace quorvel::platform
