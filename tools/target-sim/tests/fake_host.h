// A minimal host written with raw sockets for the simulator's tests: it binds
// a log port, sends command datagrams, connects to the request port and either
// answers requests by script or serves them from the real file system. Its
// byte layouts are written out here on their own, not borrowed from the
// simulator or the host program.
#pragma once

#include <atomic>
#include <condition_variable>
#include <cstdint>
#include <mutex>
#include <optional>
#include <string>
#include <thread>
#include <vector>

namespace quorvel::sim::testing {

using Bytes = std::vector<std::uint8_t>;

class FakeHost {
  public:
    FakeHost();
    ~FakeHost();
    FakeHost(const FakeHost&) = delete;
    FakeHost& operator=(const FakeHost&) = delete;

    std::uint16_t LogPort() const { return log_port_; }
    void SendCommand(std::uint16_t command_port, const Bytes& datagram);
    bool Connect(std::uint16_t request_port);

    // Scripted use, from the test thread.
    std::optional<Bytes> NextRequest(int timeout_ms);
    bool Send(const Bytes& bytes);
    bool WaitPeerClosed(int timeout_ms);

    // Answers every request from the file system on a thread of its own.
    void StartServing();
    std::vector<Bytes> Served() const;

    std::vector<std::string> Texts() const;  // text datagrams, exactly as received
    bool WaitForText(const std::string& text, int timeout_ms) const;

  private:
    void CollectTexts();
    void Serve();
    Bytes Answer(const Bytes& request);

    int log_fd_ = -1;
    int command_fd_ = -1;
    int request_fd_ = -1;
    std::uint16_t log_port_ = 0;
    std::atomic<bool> stop_{false};
    std::thread log_thread_;
    std::thread serve_thread_;
    mutable std::mutex mutex_;
    mutable std::condition_variable cv_;
    std::vector<std::string> texts_;
    std::vector<Bytes> served_;
};

}  // namespace quorvel::sim::testing
