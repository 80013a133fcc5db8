// The driver wakes the poll step when the link has something to do and
// sleeps otherwise; the work inside a step, the back-off and the parked run
// keep their order and timing.
#include <chrono>

#include "platform/hostfile.h"
#include "platform/hostfs.h"
#include "support/driver_fixture.h"
#include "support/requests.h"
#include "support/temp_dir.h"

namespace quorvel::test {
namespace {

using namespace std::chrono_literals;

// Online with nothing arriving, the driver asks to sleep on the two sockets
// with no time limit: no step runs until the target does something.
TEST_F(DriverTest, OnlineAndIdleItSleepsOnTheSocketsAlone) {
    ASSERT_NO_FATAL_FAILURE(DriveOnline());
    const Driver::Wait wait = driver.Run(false);
    EXPECT_EQ(wait.timeout_ms, -1);
    ASSERT_EQ(wait.sockets.size(), 2u);
    EXPECT_EQ(wait.sockets[0].socket, network.sock_Log);
    EXPECT_EQ(wait.sockets[1].socket, network.sock_request);
    EXPECT_FALSE(SleepOn(wait, -1, 100).sockets);

    ASSERT_TRUE(SendAll(request, CloseRequest(77)));
    EXPECT_TRUE(SleepOn(wait, -1, 1000).sockets);
    driver.Run(true);
    const auto reply = ReceiveExactly(request, 10, 1000);
    ASSERT_TRUE(reply);
    EXPECT_EQ(Result(*reply), -1);
}

// A flood is taken a few steps at a time: the front end gets its turn in
// between, comes back at once, and keeps watching the same sockets.
TEST_F(DriverTest, AFloodLeavesTheFrontEndItsTurn) {
    ASSERT_NO_FATAL_FAILURE(DriveOnline());
    for (int i = 0; i < 200; ++i) {
        ASSERT_TRUE(SendDatagram(ports.log, "line\n"));
    }
    const Driver::Wait wait = driver.Run(true);
    EXPECT_EQ(wait.timeout_ms, 0);
    EXPECT_EQ(wait.sockets.size(), 2u);
    EXPECT_LT(surface.outputs.size(), 200u);
    EXPECT_GT(surface.outputs.size(), 0u);
}

// The back-off's timing: five seconds from the step that found the connect
// failed, then the next attempt at once.
TEST_F(DriverTest, BackOffRetriesWhenItsIntervalHasPassed) {
    std::int32_t now = 100;
    link.clock = [&] { return now; };
    Driver::Wait wait = driver.Run(false);  // no target: the connect is refused
    EXPECT_TRUE(link.BackingOff());
    EXPECT_EQ(link.BackoffEnds(), 100 + kBackoffMs);
    EXPECT_EQ(wait.timeout_ms, kBackoffMs);
    now += kBackoffMs - 1;
    wait = driver.Run(false);
    EXPECT_EQ(wait.timeout_ms, 1);
    EXPECT_EQ(link.BackoffEnds(), 100 + kBackoffMs);

    StartTarget();
    now += 1;
    driver.Run(false);
    EXPECT_FALSE(link.BackingOff());
    EXPECT_TRUE(surface.online);
}

// A run parked behind a reset goes out after the back-off, on the first step
// that finds both channels up.
TEST_F(DriverTest, AParkedRunGoesOutRightAfterTheBackOff) {
    std::int32_t now = 100;
    link.clock = [&] { return now; };
    StartTarget();
    driver.Run(false);
    ASSERT_TRUE(surface.online);
    request = Accept(listener, 1000);

    const auto block = ArgBlock({"host:/games/demo.elf"});
    EXPECT_EQ(link.ExecEe(block.data(), 1), -1);  // parked behind a reset
    ASSERT_EQ(link.Commands().pending_elf, 1);
    const auto reset = ReceiveDatagram(commands, 1000);
    ASSERT_TRUE(reset);
    EXPECT_EQ(reset->size(), 6u);

    now += kBackoffMs - 1;
    driver.Run(false);
    EXPECT_EQ(link.Commands().pending_elf, 1);
    EXPECT_FALSE(ReceiveDatagram(commands, 50));
    now += 1;
    driver.Run(false);
    EXPECT_EQ(link.Commands().pending_elf, 0);
    const auto exec = ReceiveDatagram(commands, 1000);
    ASSERT_TRUE(exec);
    EXPECT_EQ(exec->size(), 266u);
    EXPECT_EQ(surface.lines.back(), "Executing Elf: host:/games/demo.elf...");
}

// Inside one online step: a datagram as every step begins, one more, the
// request, a third datagram, then the parked run, whatever drives the step.
TEST_F(DriverTest, TheOrderOfWorkInsideAStepHolds) {
    ASSERT_NO_FATAL_FAILURE(DriveOnline());
    link.Commands().pending_elf = 1;
    link.Commands().program_started = 0;
    link.Commands().pending_path = ArgBlock({"host:/games/demo.elf"});
    for (const char* text : {"first\n", "second\n", "third\n", "fourth\n"}) {
        ASSERT_TRUE(SendDatagram(ports.log, text));
    }
    const TempDir dir;
    const int held = platform::HostFs().Open(dir.Write("held.bin", "x"), platform::kOpenReadOnly);
    ASSERT_GE(held, 0);
    link.Files().target_fds.insert(held);
    ASSERT_TRUE(SendAll(request, CloseRequest(held)));
    ASSERT_GT(platform::WaitReadable(network.sock_request, 1000000), 0);
    surface.lines.clear();
    link.Poll();
    EXPECT_EQ(surface.lines,
              (std::vector<std::string>{"first", "second", "File closed successfully...", "third",
                                        "Executing Elf: host:/games/demo.elf..."}));
}

// A load wakes the driver for each request by the request socket alone: the
// step that answers it leaves the log socket, which the sleeper found empty,
// to the run its own readiness wakes, and text that comes meanwhile is shown
// then, in order, with none lost.
TEST_F(DriverTest, ARunWokenByARequestLeavesTheQuietLogToItsOwnRun) {
    ASSERT_NO_FATAL_FAILURE(DriveOnline());
    for (int request_number = 0; request_number < 3; ++request_number) {
        ASSERT_TRUE(SendAll(request, CloseRequest(77)));
        ASSERT_GT(platform::WaitReadable(network.sock_request, 1000000), 0);
        driver.NoteReady(network.sock_request, false);
        driver.NoteAllSeen();
        driver.Run(true);
        const auto reply = ReceiveExactly(request, 10, 1000);
        ASSERT_TRUE(reply);
        EXPECT_EQ(Result(*reply), -1);
    }
    for (const char* text : {"one\n", "two\n"}) {
        ASSERT_TRUE(SendDatagram(ports.log, text));
    }
    ASSERT_TRUE(DriveUntil([&] { return surface.outputs.size() >= 2; }, 2s));
    EXPECT_EQ(surface.outputs, (std::vector<std::string>{"one", "two"}));
}

}  // namespace
}  // namespace quorvel::test
