// Small real-socket peers on 127.0.0.1 for tests that need finer control than
// the simulated target gives: a port nobody listens on, a listener that never
// accepts, a raw connection to write requests byte by byte.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

namespace quorvel::test {

// A port on 127.0.0.1 that was free a moment ago, for TCP or UDP.
std::uint16_t FreePort(bool tcp);

class Fd {
  public:
    Fd() = default;
    explicit Fd(int fd) : fd_(fd) {}
    ~Fd();
    Fd(Fd&& other) noexcept : fd_(other.release()) {}
    Fd& operator=(Fd&& other) noexcept;
    int get() const { return fd_; }
    int release();
    explicit operator bool() const { return fd_ >= 0; }

  private:
    int fd_ = -1;
};

Fd TcpListen(std::uint16_t port);
// The two ends of one stream connection on this machine: a socket pair on
// POSIX, a loopback TCP connection on Windows, which has no socket pairs.
bool StreamPair(Fd* one, Fd* other);
Fd UdpBind(std::uint16_t port);
// Accepts one connection, waiting at most `timeout_ms`.
Fd Accept(const Fd& listener, int timeout_ms);
bool SendAll(const Fd& fd, const std::vector<std::uint8_t>& bytes);
bool SendDatagram(std::uint16_t port, const std::string& text);
// The same from another loopback address, such as 127.0.0.2.
bool SendDatagramFrom(const std::string& source, std::uint16_t port, const std::string& text);
// Exactly `count` bytes, or nothing when they do not arrive within `timeout_ms`.
std::optional<std::vector<std::uint8_t>> ReceiveExactly(const Fd& fd, std::size_t count,
                                                        int timeout_ms);
// Appends to `out` what arrives within `timeout_ms`, at most `count` bytes;
// false once the peer has closed.
bool ReceiveSome(const Fd& fd, std::size_t count, int timeout_ms, std::vector<std::uint8_t>* out);
// One datagram, or nothing within `timeout_ms`.
std::optional<std::vector<std::uint8_t>> ReceiveDatagram(const Fd& fd, int timeout_ms);

}  // namespace quorvel::test
