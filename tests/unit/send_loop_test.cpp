// The command send loop over real sockets.
#include <cerrno>
#include <functional>
#include <thread>
#include <vector>

#include "link/packet.h"
#include "platform/hostfile.h"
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

struct FailureCase {
    std::string name;
    // Makes the next send fail.
    std::function<void(PS2Network& network, Fd& target_port)> break_channel;
    std::string line;
};

void PrintTo(const FailureCase& c, std::ostream* os) {
    *os << c.name;
}

class SendFailure : public LinkFixture, public ::testing::WithParamInterface<FailureCase> {};

// The line says in words why the command did not leave, and nothing of the
// packet: its bytes are binary. A failed send closes nothing.
TEST_P(SendFailure, IsToldInWordsWithoutThePacketsBytes) {
    GoOnline();
    std::int32_t now = 1000;
    link.clock = [&] { return now += 1000; };
    GetParam().break_channel(network, commands);
    const std::uint8_t command_open = network.command_open;
    const std::uint8_t packet[] = {0xBA, 0xBE, 0x02, 0x01, 0x00, 0x06};
    int result = 0;
    // A closed port's refusal comes back a moment after a send.
    for (int attempt = 0; attempt < 50 && result >= 0; ++attempt) {
        result = link.SendCommand(packet, sizeof packet);
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    EXPECT_EQ(result, -1);
    ASSERT_FALSE(surface.lines.empty());
    EXPECT_EQ(surface.lines.back(), GetParam().line);
    EXPECT_EQ(network.command_open, command_open);
    EXPECT_EQ(network.request_open, 1);
}

INSTANTIATE_TEST_SUITE_P(
    Ways, SendFailure,
    ::testing::Values(
        FailureCase{
            "target_port_closed", [](PS2Network&, Fd& target_port) { target_port = Fd(); },
            "[ERROR] SC Error sending all data. " + platform::ErrorText(ECONNREFUSED) + ". (-1)"},
        FailureCase{"channel_not_open", [](PS2Network& network, Fd&) { network.CloseCommand(); },
                    "[ERROR] SC Error sending all data. The command channel is not open. (-1)"}),
    [](const auto& info) { return info.param.name; });

}  // namespace
}  // namespace quorvel::test
