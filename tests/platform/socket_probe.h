// What the tests do to a socket beyond the platform's own calls: holding it,
// the other end of a connection, a look at what a socket was set to, and a
// bind the way another program might try it. One source per system.
#pragma once

#include <cstdint>
#include <optional>

#include "platform/net.h"

namespace quorvel::test {

// A socket closed when the test is done with it.
class Socket {
  public:
    explicit Socket(platform::SocketHandle s) : s_(s) {}
    ~Socket() {
        if (s_ != platform::kNoSocket) {
            platform::CloseSocket(s_);
        }
    }
    Socket(const Socket&) = delete;
    Socket& operator=(const Socket&) = delete;
    platform::SocketHandle get() const { return s_; }

  private:
    platform::SocketHandle s_;
};

// The port the system gave a socket bound to port 0.
std::uint16_t LocalPort(platform::SocketHandle s);
bool Listen(platform::SocketHandle s);
// The next waiting connection; kNoSocket when none comes within 5 seconds.
platform::SocketHandle AcceptWithin5s(platform::SocketHandle listener);

// A bind to 127.0.0.1 that asks to share the port (SO_REUSEADDR), as other
// programs may: 0, or the errno value it failed with.
int BindSharing(platform::SocketHandle s, std::uint16_t port);

struct KeepAliveTimes {
    int idle_seconds = 0;
    int interval_seconds = 0;
    int count = 0;
};
struct KeepAlive {
    bool on = false;
    // Windows before 10 version 1709, and Wine, cannot tell them.
    std::optional<KeepAliveTimes> times;
};
KeepAlive KeepAliveOf(platform::SocketHandle s);

std::int64_t OwnProcessId();
// Wine is not Windows: what it cannot show, a test says and leaves.
bool RunsUnderWine();

}  // namespace quorvel::test
