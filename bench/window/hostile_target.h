// A target that does what a broken or hostile program on the console might,
// over raw sockets on loopback: the benchmark plays its side itself, byte by
// byte, where the simulated target would only play by the rules.
#pragma once

#include <atomic>
#include <cstdint>
#include <string>
#include <thread>

#include "support/loopback.h"
#include "support/temp_dir.h"

namespace quorvel::bench {

enum class Hostility {
    kStallAfterHeader,  // a request's header, then nothing
    kDripWriteBody,     // a 64 KiB write whose body comes one byte per 10 ms
    kUnreadReplies,     // reads of 64 KiB asked for again and again, no reply taken
    kOpenCloseFlood,    // opens and closes a file as fast as the replies come
};

class HostileTarget {
  public:
    HostileTarget();
    ~HostileTarget();
    HostileTarget(const HostileTarget&) = delete;
    HostileTarget& operator=(const HostileTarget&) = delete;

    std::uint16_t request_port() const { return request_port_; }
    std::uint16_t command_port() const { return command_port_; }

    // Takes the program's request connection when it has come; true once
    // it has.
    bool TakeConnection();
    // Behaves so on a thread of its own, on this connection and on each one
    // the program makes after dropping it, until Stop.
    void Start(Hostility hostility);
    void Stop();

    // Opens the program answered, and connections it made after the first.
    long opens() const { return opens_; }
    int reconnects() const { return reconnects_; }

  private:
    void Run(Hostility hostility);
    void Behave(Hostility hostility, const test::Fd& request);
    void StallAfterHeader(const test::Fd& request);
    void DripWriteBody(const test::Fd& request);
    void LeaveRepliesUnread(const test::Fd& request);
    void OpenAndCloseFlood(const test::Fd& request);
    // The descriptor the program answers an open with; -1 when it answers
    // none in time.
    std::int32_t Open(const test::Fd& request, const std::string& path, std::uint32_t flags);
    // Sends the whole of `bytes` without ever waiting long, so Stop is seen
    // at once; false once the program has closed or Stop was called.
    bool Send(const test::Fd& request, const std::uint8_t* bytes, std::size_t size);
    // Waits until the program closes the connection or Stop is called.
    void WaitForClose(const test::Fd& request);

    test::TempDir dir_;
    std::uint16_t request_port_;
    std::uint16_t command_port_;
    test::Fd listener_;
    test::Fd commands_;
    test::Fd first_;
    std::thread thread_;
    std::atomic<bool> stop_{false};
    std::atomic<long> opens_{0};
    std::atomic<int> reconnects_{0};
};

}  // namespace quorvel::bench
