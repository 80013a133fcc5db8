// Who holds a UDP port: this test program itself, found by the system's own
// tables (the kernel's under /proc on Linux, the UDP table on Windows).
#include <gtest/gtest.h>

#include "platform/hostfile.h"
#include "platform/net.h"
#include "platform/port_holder.h"
#include "socket_probe.h"

namespace quorvel::test {
namespace {

TEST(PortHolder, IsTheProgramThatBoundThePort) {
    const platform::SocketHandle s = platform::UdpSocket();
    ASSERT_EQ(platform::Bind(s, "127.0.0.1", 0), 0) << platform::ErrorText(platform::LastError());
    const std::uint16_t port = LocalPort(s);
    const std::optional<platform::PortHolder> holder = platform::UdpPortHolder(port);
    if (!holder && RunsUnderWine()) {
        platform::CloseSocket(s);
        GTEST_SKIP() << "Wine's UDP table names no process for a socket";
    }
    ASSERT_TRUE(holder.has_value());
    EXPECT_EQ(holder->pid, OwnProcessId());
    // Linux keeps 15 bytes of a program's name.
    EXPECT_EQ(holder->name.rfind("quorvel_platfor", 0), 0u) << holder->name;

    platform::CloseSocket(s);
    EXPECT_FALSE(platform::UdpPortHolder(port).has_value());
}

}  // namespace
}  // namespace quorvel::test
