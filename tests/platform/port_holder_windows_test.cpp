// The halves of the port holder that Wine can show: the UDP table lists a
// bound port, and a process's program is named. That the table names the
// process holding the port is left to a real Windows.
#include <gtest/gtest.h>

#include <chrono>
#include <optional>
#include <thread>

#include "platform/net.h"
#include "platform/port_holder_windows.h"
#include "socket_probe.h"

namespace quorvel::test {
namespace {

TEST(PortHolderOnWindows, TheUdpTableListsABoundPortWhileItIsBound) {
    const platform::SocketHandle s = platform::UdpSocket();
    ASSERT_EQ(platform::Bind(s, "127.0.0.1", 0), 0);
    const std::uint16_t port = LocalPort(s);
    std::optional<std::uint32_t> owner = platform::UdpPortOwner(port);
    // Wine builds the table from Linux's, and under load a socket bound a
    // moment ago is sometimes missing from one reading of it and listed in
    // the next; Windows keeps the table itself.
    for (int look = 0; look < 20 && !owner && RunsUnderWine(); ++look) {
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
        owner = platform::UdpPortOwner(port);
    }
    ASSERT_TRUE(owner.has_value());
    if (!RunsUnderWine()) {
        EXPECT_EQ(*owner, OwnProcessId());
    }
    platform::CloseSocket(s);
    EXPECT_FALSE(platform::UdpPortOwner(port).has_value());
}

TEST(PortHolderOnWindows, AProcessIsNamedByItsProgramsFileName) {
    const std::optional<std::string> name =
        platform::ProgramName(static_cast<std::uint32_t>(OwnProcessId()));
    ASSERT_TRUE(name.has_value());
    EXPECT_EQ(*name, "quorvel_platform_tests.exe");
}

}  // namespace
}  // namespace quorvel::test
