// The command send loop over real sockets.
#include <sys/socket.h>

#include <thread>

#include "link/packet.h"
#include "support/link_fixture.h"

namespace quorvel::test {
namespace {

using SendLoop = LinkFixture;

TEST_F(SendLoop, CountZeroSendsNothing) {
    GoOnline();
    const std::uint8_t byte = 1;
    EXPECT_EQ(link.SendCommand(&byte, 0), 0);
    EXPECT_EQ(link.SendCommand(&byte, -5), 0);
    EXPECT_FALSE(ReceiveDatagram(commands, 100));
}

TEST_F(SendLoop, WholeCommandGoesOutAsOneDatagram) {
    GoOnline();
    const std::vector<std::uint8_t> packet = {0xBA, 0xBE, 0x02, 0x01, 0x00, 0x06};
    EXPECT_EQ(link.SendCommand(packet.data(), 6), 6);
    EXPECT_EQ(ReceiveDatagram(commands, 1000), packet);
}

// The target's command port is closed: the network refuses the next send.
TEST_F(SendLoop, RefusedCommandLogsThePacketText) {
    GoOnline();
    commands = Fd();
    const std::uint8_t packet[] = {0xBA, 0xBE, 0x02, 0x01, 0x00, 0x06};
    int result = 0;
    for (int attempt = 0; attempt < 50 && result >= 0; ++attempt) {
        result = link.SendCommand(packet, sizeof packet);
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    EXPECT_EQ(result, -1);
    ASSERT_FALSE(surface.lines.empty());
    EXPECT_EQ(surface.lines.back(), "[ERROR] SC Error sending all data. \xBA\xBE\x02\x01 (-1)");
    EXPECT_EQ(network.command_open, 1);  // a send error closes nothing
}

}  // namespace
}  // namespace quorvel::test
