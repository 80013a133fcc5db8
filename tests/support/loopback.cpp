#include "loopback.h"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>

namespace quorvel::test {
namespace {

sockaddr_in Loopback(std::uint16_t port) {
    sockaddr_in addr{};
    addr.sin_family = AF_INET;
    addr.sin_port = htons(port);
    addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    return addr;
}

// Also true when the peer has closed or the socket has an error; the read that follows tells these
// apart. A timeout of 0 only looks.
bool WaitIn(int fd, int timeout_ms) {
    pollfd p{fd, POLLIN, 0};
    return poll(&p, 1, timeout_ms) > 0;
}

}  // namespace

Fd::~Fd() {
    if (fd_ >= 0) {
        close(fd_);
    }
}

Fd& Fd::operator=(Fd&& other) noexcept {
    // Without this check, assigning an Fd to itself would close the descriptor it goes on holding.
    if (this != &other) {
        if (fd_ >= 0) {
            close(fd_);
        }
        fd_ = other.release();
    }
    return *this;
}

// The caller must now close the descriptor; this Fd holds -1, so its destructor leaves it alone.
int Fd::release() {
    const int fd = fd_;
    fd_ = -1;
    return fd;
}

std::uint16_t FreePort(bool tcp) {
    Fd s(socket(AF_INET, tcp ? SOCK_STREAM : SOCK_DGRAM, 0));
    // Port 0 lets the kernel choose at bind, and getsockname reads the choice back. The socket
    // closes on return, so nothing reserves the number and a second call may return it again.
    sockaddr_in addr = Loopback(0);
    bind(s.get(), reinterpret_cast<sockaddr*>(&addr), sizeof addr);
    socklen_t size = sizeof addr;
    getsockname(s.get(), reinterpret_cast<sockaddr*>(&addr), &size);
    return ntohs(addr.sin_port);
}

Fd TcpListen(std::uint16_t port) {
    Fd s(socket(AF_INET, SOCK_STREAM, 0));
    const int on = 1;
    // Must come before bind; it lets the port be bound while old connections on it are still in
    // TIME_WAIT.
    setsockopt(s.get(), SOL_SOCKET, SO_REUSEADDR, &on, sizeof on);
    sockaddr_in addr = Loopback(port);
    if (bind(s.get(), reinterpret_cast<sockaddr*>(&addr), sizeof addr) != 0 ||
        listen(s.get(), 4) != 0) {
        return Fd();
    }
    return s;
}

bool StreamPair(Fd* one, Fd* other) {
    int pair[2];
    if (socketpair(AF_UNIX, SOCK_STREAM, 0, pair) != 0) {
        return false;
    }
    *one = Fd(pair[0]);
    *other = Fd(pair[1]);
    return true;
}

Fd UdpBind(std::uint16_t port) {
    Fd s(socket(AF_INET, SOCK_DGRAM, 0));
    sockaddr_in addr = Loopback(port);
    if (bind(s.get(), reinterpret_cast<sockaddr*>(&addr), sizeof addr) != 0) {
        return Fd();
    }
    return s;
}

Fd Accept(const Fd& listener, int timeout_ms) {
    if (!WaitIn(listener.get(), timeout_ms)) {
        return Fd();
    }
    return Fd(accept(listener.get(), nullptr, nullptr));
}

bool SendAll(const Fd& fd, const std::vector<std::uint8_t>& bytes) {
    std::size_t sent = 0;
    while (sent < bytes.size()) {
        // send may take only part of the bytes, hence the loop. MSG_NOSIGNAL makes a closed peer
        // an error here instead of a SIGPIPE that would end the test program.
        const ssize_t n = send(fd.get(), bytes.data() + sent, bytes.size() - sent, MSG_NOSIGNAL);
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
    Fd s(socket(AF_INET, SOCK_DGRAM, 0));
    sockaddr_in from{};
    from.sin_family = AF_INET;
    // Only the source address is fixed; its port stays 0 for the kernel to pick.
    if (inet_aton(source.c_str(), &from.sin_addr) == 0 ||
        bind(s.get(), reinterpret_cast<sockaddr*>(&from), sizeof from) != 0) {
        return false;
    }
    sockaddr_in addr = Loopback(port);
    return sendto(s.get(), text.data(), text.size(), 0, reinterpret_cast<sockaddr*>(&addr),
                  sizeof addr) == static_cast<ssize_t>(text.size());
}

std::optional<std::vector<std::uint8_t>> ReceiveExactly(const Fd& fd, std::size_t count,
                                                        int timeout_ms) {
    std::vector<std::uint8_t> out(count);
    std::size_t got = 0;
    while (got < count) {
        // The timeout starts anew for each piece: with 500 ms, three pieces 400 ms apart still
        // succeed.
        if (!WaitIn(fd.get(), timeout_ms)) {
            return std::nullopt;
        }
        const ssize_t n = recv(fd.get(), out.data() + got, count - got, 0);
        if (n <= 0) {
            return std::nullopt;
        }
        got += static_cast<std::size_t>(n);
    }
    return out;
}

bool ReceiveSome(const Fd& fd, std::size_t count, int timeout_ms, std::vector<std::uint8_t>* out) {
    if (!WaitIn(fd.get(), timeout_ms)) {
        // Silence is not a close, so a timeout returns true and leaves `out` as it was.
        return true;
    }
    const std::size_t had = out->size();
    out->resize(had + count);
    const ssize_t n = recv(fd.get(), out->data() + had, count, 0);
    // Cuts back to what came: with 4 bytes held, 10 asked for and 3 received, the size goes from
    // 14 to 7. An error's -1 counts as 0, since the cast would make it a huge size.
    out->resize(had + static_cast<std::size_t>(std::max<ssize_t>(n, 0)));
    return n > 0;
}

std::optional<std::vector<std::uint8_t>> ReceiveDatagram(const Fd& fd, int timeout_ms) {
    if (!WaitIn(fd.get(), timeout_ms)) {
        return std::nullopt;
    }
    // Larger than any UDP payload over IPv4, so no datagram is cut short. An empty one gives an
    // empty vector, not nullopt.
    std::vector<std::uint8_t> out(65536);
    const ssize_t n = recv(fd.get(), out.data(), out.size(), 0);
    if (n < 0) {
        return std::nullopt;
    }
    out.resize(static_cast<std::size_t>(n));
    return out;
}

}  // namespace quorvel::test
