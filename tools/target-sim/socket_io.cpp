/*
 * Creates the simulator's IPv4 sockets and moves bytes over them with a time limit. ListenTcp and
 * BindUdp share BindSocket, and setup failures come back as an invalid UniqueFd with the reason in
 * the optional error string. SendAll and RecvExact loop over WaitReady, which polls in short
 * slices to check the abort callback and the deadline, and then transfer whatever the socket takes
 * or holds. They rely on non-blocking descriptors, since only the poll is bounded in time.
 */
#include "socket_io.h"

#include <arpa/inet.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <utility>

namespace quorvel::sim {
namespace {

// Waits in slices so that `abort` is looked at several times a second.
constexpr int kSliceMs = 50;

// Takes dotted addresses only; a name such as "localhost" is not looked up and gives false.
bool MakeAddress(const std::string& address, std::uint16_t port, sockaddr_in* out) {
    std::memset(out, 0, sizeof *out);
    out->sin_family = AF_INET;
    out->sin_port = htons(port);
    return inet_pton(AF_INET, address.c_str(), &out->sin_addr) == 1;
}

void SetNonBlocking(int fd) {
    // Reads the flags first so that the others stay set.
    fcntl(fd, F_SETFL, fcntl(fd, F_GETFL) | O_NONBLOCK);
}

// Must follow the failed call directly, while errno still holds its cause. The caller's descriptor
// closes only on its return, after the message is built.
UniqueFd Fail(std::string* error, const std::string& what) {
    if (error != nullptr) {
        *error = what + ": " + std::strerror(errno);
    }
    return UniqueFd{};
}

UniqueFd BindSocket(int type, const std::string& address, std::uint16_t port, std::string* error) {
    sockaddr_in addr{};
    if (!MakeAddress(address, port, &addr)) {
        // inet_pton sets no errno for bad text, so Fail would add an unrelated reason.
        if (error != nullptr) {
            *error = "not an IPv4 address: " + address;
        }
        return UniqueFd{};
    }
    UniqueFd fd(socket(AF_INET, type | SOCK_CLOEXEC, 0));
    if (!fd.Valid()) {
        return Fail(error, "socket");
    }
    // Left off for UDP, where Linux would let two sockets that both set it bind the same port.
    if (type == SOCK_STREAM) {
        const int on = 1;
        setsockopt(fd.Get(), SOL_SOCKET, SO_REUSEADDR, &on, sizeof on);
    }
    if (bind(fd.Get(), reinterpret_cast<const sockaddr*>(&addr), sizeof addr) != 0) {
        return Fail(error, "bind " + address + ":" + std::to_string(port));
    }
    SetNonBlocking(fd.Get());
    return fd;
}

// Remaining time of the current slice, never beyond the deadline.
int SliceMs(Deadline deadline) {
    // With 120 ms left the waits are 50, 50 and 20. A deadline already passed gives a negative
    // number, which the clamp turns into 0, because poll takes a negative timeout as no limit.
    const auto left =
        std::chrono::duration_cast<std::chrono::milliseconds>(deadline - Clock::now()).count();
    return static_cast<int>(std::clamp<long long>(left, 0, kSliceMs));
}

// kOk when the descriptor is ready for `events`.
IoStatus WaitReady(int fd, short events, Deadline deadline, const std::function<bool()>& abort) {
    for (;;) {
        // Abort is asked before the deadline, so it wins when both apply. A passed deadline gives
        // kTimeout without a look at the descriptor.
        if (abort && abort()) {
            return IoStatus::kAborted;
        }
        if (Clock::now() >= deadline) {
            return IoStatus::kTimeout;
        }
        pollfd p{fd, events, 0};
        const int n = poll(&p, 1, SliceMs(deadline));
        // Also true when poll reports only an error or hang-up; the caller's send or recv then
        // finds out which.
        if (n > 0) {
            return IoStatus::kOk;
        }
        if (n < 0 && errno != EINTR) {
            return IoStatus::kError;
        }
    }
}

}  // namespace

UniqueFd& UniqueFd::operator=(UniqueFd&& other) noexcept {
    if (this != &other) {
        // Release empties the source before the old descriptor is closed, so just one object will
        // close the new one.
        Reset(other.Release());
    }
    return *this;
}

int UniqueFd::Release() {
    return std::exchange(fd_, -1);
}

// fd must not be the descriptor already held, which would be closed and then kept.
void UniqueFd::Reset(int fd) {
    if (fd_ >= 0) {
        close(fd_);
    }
    fd_ = fd;
}

UniqueFd ListenTcp(const std::string& address, std::uint16_t port, std::string* error) {
    UniqueFd fd = BindSocket(SOCK_STREAM, address, port, error);
    if (fd.Valid() && listen(fd.Get(), 4) != 0) {
        return Fail(error, "listen");
    }
    return fd;
}

UniqueFd BindUdp(const std::string& address, std::uint16_t port, std::string* error) {
    return BindSocket(SOCK_DGRAM, address, port, error);
}

UniqueFd OpenUdp(std::string* error) {
    // Stays in blocking mode and has no port of its own until the system picks one at the first
    // send.
    UniqueFd fd(socket(AF_INET, SOCK_DGRAM | SOCK_CLOEXEC, 0));
    if (!fd.Valid()) {
        return Fail(error, "socket");
    }
    return fd;
}

bool SendDatagram(int fd, const std::string& address, std::uint16_t port,
                  std::span<const std::uint8_t> bytes) {
    sockaddr_in addr{};
    if (!MakeAddress(address, port, &addr)) {
        return false;
    }
    const ssize_t n = sendto(fd, bytes.data(), bytes.size(), 0,
                             reinterpret_cast<const sockaddr*>(&addr), sizeof addr);
    // The size is made signed so that a failed send, -1, compares as a plain mismatch.
    return n == static_cast<ssize_t>(bytes.size());
}

// Gives the port in host byte order, or 0 if the socket cannot be asked.
std::uint16_t LocalPort(int fd) {
    sockaddr_in addr{};
    socklen_t size = sizeof addr;
    if (getsockname(fd, reinterpret_cast<sockaddr*>(&addr), &size) != 0) {
        return 0;
    }
    return ntohs(addr.sin_port);
}

IoStatus SendAll(int fd, std::span<const std::uint8_t> bytes, Deadline deadline,
                 const std::function<bool()>& abort) {
    std::size_t sent = 0;
    // Empty input returns kOk without asking abort or the deadline. After any other result part of
    // the bytes may have gone out.
    while (sent < bytes.size()) {
        const IoStatus ready = WaitReady(fd, POLLOUT, deadline, abort);
        if (ready != IoStatus::kOk) {
            return ready;
        }
        // Without MSG_NOSIGNAL, writing to a stream the peer has closed would raise SIGPIPE and
        // end the process.
        const ssize_t n = send(fd, bytes.data() + sent, bytes.size() - sent, MSG_NOSIGNAL);
        if (n > 0) {
            sent += static_cast<std::size_t>(n);
        } else if (n < 0 && errno != EAGAIN && errno != EWOULDBLOCK && errno != EINTR) {
            return errno == EPIPE || errno == ECONNRESET ? IoStatus::kClosed : IoStatus::kError;
        }
    }
    return IoStatus::kOk;
}

IoStatus RecvExact(int fd, std::span<std::uint8_t> out, Deadline deadline,
                   const std::function<bool()>& abort) {
    std::size_t got = 0;
    // TCP keeps no message bounds: a 306-byte reply may come as 200 and then 106 bytes, so reading
    // goes on at out + got.
    while (got < out.size()) {
        const IoStatus ready = WaitReady(fd, POLLIN, deadline, abort);
        if (ready != IoStatus::kOk) {
            return ready;
        }
        const ssize_t n = recv(fd, out.data() + got, out.size() - got, 0);
        // At least one byte is asked for here, so zero can only mean the peer closed, even halfway
        // through a reply.
        if (n == 0) {
            return IoStatus::kClosed;
        }
        if (n > 0) {
            got += static_cast<std::size_t>(n);
        } else if (errno != EAGAIN && errno != EWOULDBLOCK && errno != EINTR) {
            return errno == ECONNRESET ? IoStatus::kClosed : IoStatus::kError;
        }
    }
    return IoStatus::kOk;
}

}  // namespace quorvel::sim
