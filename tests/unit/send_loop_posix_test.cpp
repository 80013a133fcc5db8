// The command send loop on a socket only POSIX can make full: one end of a
// datagram socket pair whose other end reads nothing.
#include <fcntl.h>
#include <sys/socket.h>

#include <chrono>
#include <thread>

#include "support/link_fixture.h"

namespace quorvel::test {
namespace {

using SendLoopOnPosix = LinkFixture;

// The socket fills up and the deadline passes: the line says so in words,
// and closes nothing.
TEST_F(SendLoopOnPosix, ASocketFullUntilTheDeadlineIsToldInWords) {
    GoOnline();
    std::int32_t now = 1000;
    link.clock = [&] { return now += 1000; };
    int ends[2];
    ASSERT_EQ(socketpair(AF_UNIX, SOCK_DGRAM, 0, ends), 0);
    const Fd full(ends[0]);
    const Fd reader(ends[1]);
    ASSERT_EQ(fcntl(ends[0], F_SETFL, O_NONBLOCK), 0);
    const char byte = 0;
    while (send(ends[0], &byte, 1, 0) == 1) {
    }
    network.CloseCommand();
    network.sock_command = ends[0];
    const std::uint8_t command_open = network.command_open;
    const std::uint8_t packet[] = {0xBA, 0xBE, 0x02, 0x01, 0x00, 0x06};
    int result = 0;
    for (int attempt = 0; attempt < 50 && result >= 0; ++attempt) {
        result = link.SendCommand(packet, sizeof packet);
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    EXPECT_EQ(result, -1);
    ASSERT_FALSE(surface.lines.empty());
    EXPECT_EQ(surface.lines.back(),
              "[ERROR] SC Error sending all data. The network took none of it before the "
              "deadline. (-1)");
    EXPECT_EQ(network.command_open, command_open);
    EXPECT_EQ(network.request_open, 1);
}

}  // namespace
}  // namespace quorvel::test
