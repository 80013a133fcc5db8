// The loopback peers of loopback.h on Winsock 2. A SOCKET is a kernel
// handle, whose value fits 32 bits, so Fd keeps it as the int it holds on
// Linux; Winsock is started once, before the first peer is made.
#include <winsock2.h>
#include <ws2tcpip.h>

#include <algorithm>
#include <utility>

#include "loopback.h"

namespace quorvel::test {
namespace {

struct WinsockStarted {
    WinsockStarted() {
        WSADATA data;
        WSAStartup(MAKEWORD(2, 2), &data);
    }
};

// Undoes the cast NewSocket and Accept make. An empty Fd holds -1, which widens to INVALID_SOCKET,
// so a call on it fails instead of reaching another socket.
SOCKET Handle(const Fd& fd) {
    return static_cast<SOCKET>(fd.get());
}

Fd NewSocket(int type) {
    // The function's static starts Winsock on the first call and not again, so a Winsock call
    // elsewhere here has to come after some NewSocket.
    static const WinsockStarted started;
    const SOCKET s = socket(AF_INET, type, 0);
    return s == INVALID_SOCKET ? Fd() : Fd(static_cast<int>(s));
}

sockaddr_in Loopback(std::uint16_t port) {
    sockaddr_in addr{};
    addr.sin_family = AF_INET;
    addr.sin_port = htons(port);
    addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    return addr;
}

// True once a read or accept would not block, which includes a peer that has closed. 1500 ms
// becomes 1 s and 500000 us; 0 only polls, and a negative timeout waits without limit. Winsock
// ignores select's first argument, and an error from select (-1) counts as not ready.
bool WaitIn(const Fd& fd, int timeout_ms) {
    fd_set in;
    FD_ZERO(&in);
    FD_SET(Handle(fd), &in);
    timeval limit{timeout_ms / 1000, (timeout_ms % 1000) * 1000};
    return select(0, &in, nullptr, nullptr, timeout_ms < 0 ? nullptr : &limit) > 0;
}

}  // namespace

Fd::~Fd() {
    if (fd_ >= 0) {
        closesocket(static_cast<SOCKET>(fd_));
    }
}

Fd& Fd::operator=(Fd&& other) noexcept {
    // Without this test a self-move would close the socket and then keep its dead number.
    if (this != &other) {
        if (fd_ >= 0) {
            closesocket(static_cast<SOCKET>(fd_));
        }
        fd_ = other.release();
    }
    return *this;
}

// Leaves -1 behind, so the destructor of the emptied Fd closes nothing and the caller owns the
// socket.
int Fd::release() {
    const int fd = fd_;
    fd_ = -1;
    return fd;
}

// Binding port 0 lets the system choose, and getsockname reads its choice. The socket closes on
// return, so the port is only likely, not certain, to be free when used.
std::uint16_t FreePort(bool tcp) {
    Fd s = NewSocket(tcp ? SOCK_STREAM : SOCK_DGRAM);
    sockaddr_in addr = Loopback(0);
    bind(Handle(s), reinterpret_cast<sockaddr*>(&addr), sizeof addr);
    int size = sizeof addr;
    getsockname(Handle(s), reinterpret_cast<sockaddr*>(&addr), &size);
    return ntohs(addr.sin_port);
}

Fd TcpListen(std::uint16_t port) {
    Fd s = NewSocket(SOCK_STREAM);
    // Not SO_REUSEADDR: on Windows it lets a second socket take a port in
    // use, where on Linux it only allows one in TIME_WAIT.
    sockaddr_in addr = Loopback(port);
    if (bind(Handle(s), reinterpret_cast<sockaddr*>(&addr), sizeof addr) != 0 ||
        listen(Handle(s), 4) != 0) {
        return Fd();
    }
    return s;
}

// Connects to its own listener on a port the system picks. The outputs are assigned only on
// success; a failure leaves both as they were.
bool StreamPair(Fd* one, Fd* other) {
    const Fd listener = TcpListen(0);
    sockaddr_in addr{};
    int size = sizeof addr;
    if (!listener ||
        getsockname(Handle(listener), reinterpret_cast<sockaddr*>(&addr), &size) != 0) {
        return false;
    }
    Fd connecting = NewSocket(SOCK_STREAM);
    // One thread can do both sides: the listener's backlog lets connect finish before Accept is
    // called.
    if (connect(Handle(connecting), reinterpret_cast<sockaddr*>(&addr), sizeof addr) != 0) {
        return false;
    }
    Fd accepted = Accept(listener, 1000);
    if (!accepted) {
        return false;
    }
    *one = std::move(connecting);
    *other = std::move(accepted);
    return true;
}

Fd UdpBind(std::uint16_t port) {
    Fd s = NewSocket(SOCK_DGRAM);
    sockaddr_in addr = Loopback(port);
    if (bind(Handle(s), reinterpret_cast<sockaddr*>(&addr), sizeof addr) != 0) {
        return Fd();
    }
    return s;
}

Fd Accept(const Fd& listener, int timeout_ms) {
    if (!WaitIn(listener, timeout_ms)) {
        return Fd();
    }
    const SOCKET s = accept(Handle(listener), nullptr, nullptr);
    return s == INVALID_SOCKET ? Fd() : Fd(static_cast<int>(s));
}

// send may take only part: of 10 bytes it takes 6, and the next call starts at offset 6 with 4
// left. Empty input succeeds without a send.
bool SendAll(const Fd& fd, const std::vector<std::uint8_t>& bytes) {
    std::size_t sent = 0;
    while (sent < bytes.size()) {
        const int n = send(Handle(fd), reinterpret_cast<const char*>(bytes.data() + sent),
                           static_cast<int>(bytes.size() - sent), 0);
        if (n <= 0) {
            return false;
        }
        sent += static_cast<std::size_t>(n);
    }
    return true;
}

bool SendDatagram(std::uint16_t port, const std::string& text) {
    return SendDatagramFrom("127.0.0.1", port, text);
}

bool SendDatagramFrom(const std::string& source, std::uint16_t port, const std::string& text) {
    // Made before inet_pton, which needs Winsock started as well. The source port stays 0, so the
    // system picks one.
    Fd s = NewSocket(SOCK_DGRAM);
    sockaddr_in from{};
    from.sin_family = AF_INET;
    if (inet_pton(AF_INET, source.c_str(), &from.sin_addr) != 1 ||
        bind(Handle(s), reinterpret_cast<sockaddr*>(&from), sizeof from) != 0) {
        return false;
    }
    sockaddr_in addr = Loopback(port);
    return sendto(Handle(s), text.data(), static_cast<int>(text.size()), 0,
                  reinterpret_cast<sockaddr*>(&addr), sizeof addr) == static_cast<int>(text.size());
}

// A close, an error or a timeout midway drops the bytes already read. A count of 0 gives an empty
// vector at once.
std::optional<std::vector<std::uint8_t>> ReceiveExactly(const Fd& fd, std::size_t count,
                                                        int timeout_ms) {
    std::vector<std::uint8_t> out(count);
    std::size_t got = 0;
    while (got < count) {
        if (!WaitIn(fd, timeout_ms)) {
            return std::nullopt;
        }
        const int n = recv(Handle(fd), reinterpret_cast<char*>(out.data() + got),
                           static_cast<int>(count - got), 0);
        if (n <= 0) {
            return std::nullopt;
        }
        got += static_cast<std::size_t>(n);
    }
    return out;
}

// A timeout returns true with `out` untouched, as the connection still stands. `count` must be
// above 0, since recv of no bytes returns 0, which reads here as a close.
bool ReceiveSome(const Fd& fd, std::size_t count, int timeout_ms, std::vector<std::uint8_t>* out) {
    if (!WaitIn(fd, timeout_ms)) {
        return true;
    }
    const std::size_t had = out->size();
    // Grown for the most that may come, then cut to what came: 3 held and a count of 7 make 10,
    // and 4 received leave 7.
    out->resize(had + count);
    const int n =
        recv(Handle(fd), reinterpret_cast<char*>(out->data() + had), static_cast<int>(count), 0);
    out->resize(had + static_cast<std::size_t>(std::max(n, 0)));
    return n > 0;
}

std::optional<std::vector<std::uint8_t>> ReceiveDatagram(const Fd& fd, int timeout_ms) {
    if (!WaitIn(fd, timeout_ms)) {
        return std::nullopt;
    }
    std::vector<std::uint8_t> out(65536);
    const int n =
        recv(Handle(fd), reinterpret_cast<char*>(out.data()), static_cast<int>(out.size()), 0);
    // Zero is a valid empty datagram, not a close, so only a negative result fails. The buffer
    // exceeds the largest UDP payload, so none is cut short.
    if (n < 0) {
        return std::nullopt;
    }
    out.resize(static_cast<std::size_t>(n));
    return out;
}

}  // namespace quorvel::test
