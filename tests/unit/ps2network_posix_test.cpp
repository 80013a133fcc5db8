// The channels' cases that look into their sockets with POSIX calls: the
// options Linux is told, a full accept queue, /proc's count of descriptors,
// a socket closed behind the link's back.
#include <dirent.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <vector>

#include "support/link_fixture.h"

namespace quorvel::test {
namespace {

int OpenDescriptors() {
    int count = 0;
    DIR* dir = opendir("/proc/self/fd");
    while (readdir(dir) != nullptr) {
        ++count;
    }
    closedir(dir);
    return count;
}

using Network = LinkFixture;

// A read reply's header and data leave as two writes; held back for the
// target's delayed acknowledgement, each read would wait some 40 ms.
TEST_F(Network, RequestChannelSendsSmallWritesAtOnce) {
    StartTarget();
    ASSERT_EQ(network.OpenRequest("127.0.0.1"), 1);
    int nodelay = 0;
    socklen_t size = sizeof nodelay;
    ASSERT_EQ(getsockopt(network.sock_request, IPPROTO_TCP, TCP_NODELAY, &nodelay, &size), 0);
    EXPECT_NE(nodelay, 0);
}

// A target that vanishes while nothing is asked of it would otherwise look
// connected until the next request, which never comes.
TEST_F(Network, RequestChannelIsWatchedWhileIdle) {
    StartTarget();
    ASSERT_EQ(network.OpenRequest("127.0.0.1"), 1);
    const auto option = [this](int level, int name) {
        int value = 0;
        socklen_t size = sizeof value;
        EXPECT_EQ(getsockopt(network.sock_request, level, name, &value, &size), 0);
        return value;
    };
    EXPECT_NE(option(SOL_SOCKET, SO_KEEPALIVE), 0);
    EXPECT_EQ(option(IPPROTO_TCP, TCP_KEEPIDLE), kKeepAliveIdleSeconds);
    EXPECT_EQ(option(IPPROTO_TCP, TCP_KEEPINTVL), kKeepAliveIntervalSeconds);
    EXPECT_EQ(option(IPPROTO_TCP, TCP_KEEPCNT), kKeepAliveProbes);
    // A reply the target never acknowledges ends it within the same span.
    EXPECT_EQ(option(IPPROTO_TCP, TCP_USER_TIMEOUT),
              (kKeepAliveIdleSeconds + kKeepAliveIntervalSeconds * kKeepAliveProbes) * 1000);
}

// A target that never answers the connect: the link gives up after one
// second, on a later step, and no step waits for the answer.
TEST_F(Network, UnansweredRequestConnectGivesUpAfterOneSecond) {
    Fd busy = TcpListen(ports.request);
    ASSERT_EQ(listen(busy.get(), 0), 0);
    // Fill the accept queue so the next handshake is never answered.
    std::vector<Fd> queued;
    for (int i = 0; i < 4; ++i) {
        PS2Network filler(surface, ports);
        if (filler.OpenRequest("127.0.0.1") == 1) {
            queued.emplace_back(filler.sock_request);
        } else {
            break;
        }
    }
    std::int32_t now = 5000;
    link.clock = [&] { return now; };
    const auto start = std::chrono::steady_clock::now();
    link.Poll();  // binds the log channel and starts the connect
    EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::milliseconds(500));
    EXPECT_EQ(network.request_connecting, 1);
    EXPECT_FALSE(link.BackingOff());
    now += 999;
    link.Poll();
    EXPECT_EQ(network.request_connecting, 1);
    EXPECT_FALSE(link.BackingOff());
    now += 1;
    link.Poll();
    EXPECT_EQ(network.request_connecting, 0);
    EXPECT_EQ(network.request_open, 0);
    EXPECT_EQ(network.sock_request, platform::kNoSocket);
    EXPECT_TRUE(link.BackingOff());
    EXPECT_EQ(network.connect_error, ETIMEDOUT);
    EXPECT_TRUE(surface.boxes.empty());
}

TEST_F(Network, FailedOpensLeaveNoDescriptorBehind) {
    const int before = OpenDescriptors();
    for (int i = 0; i < 5; ++i) {
        EXPECT_EQ(network.OpenRequest("127.0.0.1"), -1);
        EXPECT_EQ(network.OpenCommand("not an address"), -1);
    }
    EXPECT_EQ(OpenDescriptors(), before);
}

// A socket that is already gone cannot be closed: the box says so and the
// flag keeps its value.
TEST_F(Network, FailingClosesReportAndKeepTheirFlags) {
    GoOnline();
    close(network.sock_request);
    close(network.sock_command);
    EXPECT_EQ(network.CloseRequest(), -1);
    EXPECT_EQ(network.CloseCommand(), -1);
    EXPECT_EQ(network.request_open, 1);
    EXPECT_EQ(network.command_open, 1);
    EXPECT_TRUE(surface.online);
    ASSERT_EQ(surface.boxes.size(), 2u);
    EXPECT_EQ(surface.boxes[0].caption, "Socket Error");
    EXPECT_EQ(surface.boxes[0].text, "[ERROR] Close socket sock_request failed. (-1)\n");
    EXPECT_EQ(surface.boxes[1].caption, "Socket Error");
    EXPECT_EQ(surface.boxes[1].text, "[ERROR] Close socket sock_command failed. (-1)\n");
}

}  // namespace
}  // namespace quorvel::test
