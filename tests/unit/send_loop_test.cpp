// The two send loops over real sockets.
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
    EXPECT_EQ(link.SendReply(&byte, 0), 0);
    EXPECT_EQ(link.SendCommand(&byte, -5), 0);
    EXPECT_FALSE(ReceiveExactly(request, 1, 100));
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

// A reply larger than the socket takes at once is waited through, not cut.
TEST_F(SendLoop, LargeReplyArrivesWhole) {
    GoOnline();
    std::vector<std::uint8_t> reply(8 * 1024 * 1024);
    for (std::size_t i = 0; i < reply.size(); ++i) {
        reply[i] = static_cast<std::uint8_t>(i * 7);
    }
    std::optional<std::vector<std::uint8_t>> received;
    std::thread reader([&] { received = ReceiveExactly(request, reply.size(), 10000); });
    EXPECT_EQ(link.SendReply(reply.data(), static_cast<int>(reply.size())),
              static_cast<int>(reply.size()));
    reader.join();
    ASSERT_TRUE(received);
    EXPECT_TRUE(*received == reply);
    EXPECT_TRUE(surface.lines.empty());
}

TEST_F(SendLoop, ReplyToAClosedConnectionFailsWithItsLine) {
    GoOnline();
    request = Fd();
    std::vector<std::uint8_t> reply(1024 * 1024, 0x55);
    int result = 0;
    for (int attempt = 0; attempt < 5 && result >= 0; ++attempt) {
        result = link.SendReply(reply.data(), static_cast<int>(reply.size()));
    }
    EXPECT_EQ(result, -1);
    ASSERT_FALSE(surface.lines.empty());
    EXPECT_EQ(surface.lines.back(), "[ERROR] Error sending all data. (-1)");
}

}  // namespace
}  // namespace quorvel::test
