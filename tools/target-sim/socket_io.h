// Small POSIX socket pieces: an owning descriptor, binding, and sends and
// receives that never wait past a deadline.
#pragma once

#include <chrono>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <span>
#include <string>

namespace quorvel::sim {

class UniqueFd {
  public:
    UniqueFd() = default;
    explicit UniqueFd(int fd) : fd_(fd) {}
    UniqueFd(UniqueFd&& other) noexcept : fd_(other.Release()) {}
    UniqueFd& operator=(UniqueFd&& other) noexcept;
    UniqueFd(const UniqueFd&) = delete;
    UniqueFd& operator=(const UniqueFd&) = delete;
    ~UniqueFd() { Reset(); }

    int Get() const { return fd_; }
    bool Valid() const { return fd_ >= 0; }
    int Release();
    void Reset(int fd = -1);

  private:
    int fd_ = -1;
};

using Clock = std::chrono::steady_clock;
using Deadline = Clock::time_point;

inline Deadline After(int timeout_ms) {
    return Clock::now() + std::chrono::milliseconds(timeout_ms);
}

enum class IoStatus { kOk, kTimeout, kClosed, kAborted, kError };

// Non-blocking TCP listener with address reuse, so a restarted simulator can
// take its port back while old connections linger in TIME_WAIT.
UniqueFd ListenTcp(const std::string& address, std::uint16_t port, std::string* error);
// Non-blocking UDP socket bound to address:port.
UniqueFd BindUdp(const std::string& address, std::uint16_t port, std::string* error);
// Unbound UDP socket for sending to any address.
UniqueFd OpenUdp(std::string* error);
bool SendDatagram(int fd, const std::string& address, std::uint16_t port,
                  std::span<const std::uint8_t> bytes);
std::uint16_t LocalPort(int fd);

// `abort` is asked between short waits; a true answer ends the call with kAborted.
IoStatus SendAll(int fd, std::span<const std::uint8_t> bytes, Deadline deadline,
                 const std::function<bool()>& abort);
IoStatus RecvExact(int fd, std::span<std::uint8_t> out, Deadline deadline,
                   const std::function<bool()>& abort);

}  // namespace quorvel::sim
