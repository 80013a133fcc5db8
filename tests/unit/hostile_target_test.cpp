// A broken or hostile target: floods of opens, slow bodies, replies it does
// not take. The link stays bounded and answers as the protocol says.
#include <chrono>
#include <filesystem>
#include <fstream>
#include <thread>

#include "support/hostile_target_fixture.h"
#include "support/socket_buffer.h"

namespace quorvel::test {
namespace {

using namespace std::chrono_literals;
using Clock = std::chrono::steady_clock;

TEST_F(HostileTarget, OpenFilesAreCappedAndAResetClosesThemAll) {
    const std::string path = dir.Write("f.bin", "data");
    std::vector<std::int32_t> fds;
    for (std::size_t i = 0; i < kMaxTargetFiles; ++i) {
        const std::int32_t fd = Open(path, 0x0001);
        ASSERT_GE(fd, 0) << "open " << i;
        fds.push_back(fd);
    }
    for (int i = 0; i < 50; ++i) {
        EXPECT_EQ(Open(path, 0x0001), -1);
    }
    EXPECT_EQ(CountLines(surface.lines, "[ERROR] The target holds 256 open files"), 1);
    EXPECT_TRUE(surface.boxes.empty());

    // Closing one makes room for one.
    EXPECT_EQ(Simple(CloseRequest(fds.back())), 0);
    fds.pop_back();
    const std::int32_t again = Open(path, 0x0001);
    ASSERT_GE(again, 0);
    fds.push_back(again);

    link.Reset();
    for (const std::int32_t fd : fds) {
        EXPECT_FALSE(FileOpen(fd)) << fd;
    }
    EXPECT_TRUE(link.Files().target_fds.empty());
    ComeBackAfterReset();
    EXPECT_GE(Open(path, 0x0001), 0);
}

// What the target opened between a reset and the next run belongs to no
// program that is still there.
TEST_F(HostileTarget, TheFirstRunAfterAResetClosesWhatTheTargetHeld) {
    link.Reset();
    ASSERT_NO_FATAL_FAILURE(ComeBackAfterReset());
    const std::int32_t fd = Open(dir.Write("f.bin", "x"), 0x0001);
    ASSERT_GE(fd, 0);
    const auto block = ArgBlock({"host:/games/demo.elf"});
    EXPECT_EQ(link.ExecEe(block.data(), 1), 266);
    EXPECT_FALSE(FileOpen(fd));
    EXPECT_TRUE(link.Files().target_fds.empty());

    // A program that may still run keeps its files.
    link.ApplySettings({.reset_for_elf_irx = false});
    const std::int32_t kept = Open(dir.Write("g.bin", "y"), 0x0001);
    ASSERT_GE(kept, 0);
    EXPECT_EQ(link.ExecEe(block.data(), 1), 266);
    EXPECT_TRUE(FileOpen(kept));
}

// A deadline per piece would restart with every piece, and a body dripped
// slowly enough would hold the program for hours.
TEST_F(HostileTarget, ADrippedWriteBodyIsCutAtOneDeadlineForTheWholeRequest) {
    RunClockTenTimesAsFast();
    const std::int32_t fd = Open(dir.File("drip.bin"), 0x0602);
    ASSERT_GE(fd, 0);
    std::thread target([&] {
        if (!SendAll(request, Packet(code::kWrite, {static_cast<std::uint32_t>(fd), 0xFFFFFFFF}))) {
            return;
        }
        // 60 KiB every half second of the link's clock, for at most four
        // real seconds, so a missing deadline fails the test, not hangs it.
        const Bytes piece(60 * 1024, 'd');
        const auto end = Clock::now() + 4s;
        while (Clock::now() < end && SendAll(request, piece)) {
            std::this_thread::sleep_for(50ms);
        }
    });
    const auto served = Clock::now();
    EXPECT_TRUE(ServeWhenReady());
    const auto took = Clock::now() - served;
    request = Fd();
    target.join();
    EXPECT_LT(took, 3s);
    EXPECT_EQ(network.request_open, 0);
    ASSERT_FALSE(surface.lines.empty());
    EXPECT_EQ(surface.lines.back(),
              "[ERROR] The target's request did not arrive within 5 seconds; reconnecting...");
}

TEST_F(HostileTarget, AReplyTheTargetDoesNotTakeEndsTheLinkAtTheDeadline) {
    RunClockTenTimesAsFast();
    const std::string path = dir.File("sparse.bin");
    std::filesystem::resize_file(dir.Write("sparse.bin", ""), 512 << 20);
    const std::int32_t fd = Open(path, 0x0001);
    ASSERT_GE(fd, 0);
    // The target asks and asks, and reads nothing: the replies fill the
    // socket buffers until one cannot leave. The link reads no further
    // request while a reply waits, and never waits for it itself.
    for (int i = 0; i < 200; ++i) {
        ASSERT_TRUE(SendAll(request, ReadRequest(fd, 65536)));
    }
    int steps_while_stuck = 0;
    const auto end = Clock::now() + 3s;
    while (network.request_open && Clock::now() < end) {
        link.ServeRequest();
        steps_while_stuck += link.NextPollWait().replying != platform::kNoSocket ? 1 : 0;
        std::this_thread::sleep_for(1ms);
    }
    EXPECT_GT(steps_while_stuck, 10);
    EXPECT_EQ(network.request_open, 0);
    ASSERT_FALSE(surface.lines.empty());
    EXPECT_EQ(surface.lines.back(),
              "[ERROR] The reply to the target's request could not be sent; reconnecting...");
    ASSERT_FALSE(surface.boxes.empty());
    // Where the reply was cut, in its header or its data, names the box.
    EXPECT_EQ(surface.boxes.back().text.rfind("[ERROR] Send open response ", 0), 0u);
}

// A step takes what has come and returns: with the link's clock standing
// still, a step that waited for the rest would never return. The target's
// text keeps reaching the console while its request is half sent, and the
// request is served whole once the rest arrives.
TEST_F(HostileTarget, AStepNeverWaitsForTheRestOfARequest) {
    SteppedClock();
    const std::int32_t fd = Open(dir.Write("half.bin", "0123456789"), 0x0001);
    ASSERT_GE(fd, 0);
    const Bytes packet = LseekRequest(fd, 6, 0);
    for (const std::size_t cut : {std::size_t{3}, kHeaderSize, kHeaderSize + 5}) {
        SCOPED_TRACE(cut);
        ASSERT_TRUE(SendAll(request, Bytes(packet.begin(), packet.begin() + cut)));
        surface.outputs.clear();
        ASSERT_TRUE(SendDatagram(ports.log, "still printing\n"));
        for (int step = 0; step < 3; ++step) {
            link.Poll();
        }
        EXPECT_EQ(surface.outputs, std::vector<std::string>{"still printing"});
        EXPECT_EQ(link.NextPollWait().deadline, now_ + kRequestPatienceMs);
        EXPECT_FALSE(ReceiveExactly(request, 1, 20));
        ASSERT_TRUE(SendAll(request, Bytes(packet.begin() + cut, packet.end())));
        const auto reply = ServeAndReceive(10);
        ASSERT_TRUE(reply);
        EXPECT_EQ(Result(*reply), 6);
        EXPECT_FALSE(link.NextPollWait().deadline);
    }
    EXPECT_EQ(network.request_open, 1);
    EXPECT_TRUE(surface.boxes.empty());
}

// The deadline is checked, not waited out: the step that finds it passed
// drops the connection with the lines and the box a late body always had.
TEST_F(HostileTarget, AStalledRequestEndsAtItsDeadlineWithItsBox) {
    SteppedClock();
    Bytes packet = OpenRequest("/tmp/x", 1);
    packet.resize(kHeaderSize + 10);
    ASSERT_TRUE(SendAll(request, packet));
    EXPECT_EQ(link.ServeRequest(), 0);
    now_ += kRequestPatienceMs - 1;
    EXPECT_EQ(link.ServeRequest(), 0);
    EXPECT_EQ(network.request_open, 1);
    now_ += 1;
    EXPECT_EQ(link.ServeRequest(), 1);
    EXPECT_EQ(network.request_open, 0);
    ASSERT_EQ(surface.boxes.size(), 1u);
    EXPECT_EQ(surface.boxes[0].caption, "Socket Error");
    EXPECT_EQ(surface.boxes[0].text, "[ERROR] Read open request arguments failed. (-1)\n");
    EXPECT_EQ(surface.lines.back(),
              "[ERROR] The target's request did not arrive within 5 seconds; reconnecting...");
}

// Replies keep the requests' order: while one waits for the target to read,
// the next request stays unread, and each reply follows the one before.
TEST_F(HostileTarget, RepliesLeaveInOrderWhenTheTargetReadsLate) {
    const std::string content(3 * 65536, 'r');
    const std::int32_t fd = Open(dir.Write("big.bin", content), 0x0001);
    ASSERT_GE(fd, 0);
    const int size = 16384;
    SetBuffer(request.get(), Buffer::kReceive, size);
    SetBuffer(network.sock_request, Buffer::kSend, size);
    Bytes asks;
    for (int i = 0; i < 3; ++i) {
        const Bytes read = ReadRequest(fd, 65536);
        asks.insert(asks.end(), read.begin(), read.end());
    }
    const Bytes seek = LseekRequest(fd, 0, 1);
    asks.insert(asks.end(), seek.begin(), seek.end());
    ASSERT_TRUE(SendAll(request, asks));
    for (int step = 0; step < 5; ++step) {
        link.ServeRequest();
    }
    EXPECT_NE(link.NextPollWait().replying, platform::kNoSocket);
    Bytes all;
    for (int i = 0; i < 3; ++i) {
        const auto reply = ServeAndReceive(14 + 65536);
        ASSERT_TRUE(reply);
        EXPECT_EQ(GetBe32(reply->data() + 6), 65536u);
        all.insert(all.end(), reply->begin() + 14, reply->end());
    }
    EXPECT_EQ(std::string(all.begin(), all.end()), content);
    const auto position = ServeAndReceive(10);
    ASSERT_TRUE(position);
    EXPECT_EQ(Result(*position), 3 * 65536);
}

TEST_F(HostileTarget, ARefusedSeekLeavesThePositionWhereItWas) {
    const std::string path = dir.Write("big.bin", "");
    std::filesystem::resize_file(path, 3ULL << 30);  // sparse on POSIX: costs no disk
    const std::int32_t fd = Open(path, 0x0002);
    ASSERT_GE(fd, 0);
    EXPECT_EQ(Simple(LseekRequest(fd, 10, 0)), 10);
    EXPECT_EQ(Simple(LseekRequest(fd, 0, 2)), -1);
    EXPECT_EQ(Simple(LseekRequest(fd, 0x7FFFFFFF, 1)), -1);
    EXPECT_EQ(Simple(LseekRequest(fd, 0, 1)), 10);
    EXPECT_EQ(Simple(WriteRequest(fd, {'x'})), 1);
    EXPECT_EQ(Simple(CloseRequest(fd)), 0);
    std::ifstream check(path, std::ios::binary);
    char at_ten = 0;
    EXPECT_TRUE(check.seekg(10).get(at_ten));
    EXPECT_EQ(at_ten, 'x');
}

// A write the file refuses outright answers -1; one with nothing to write
// answers 0 as ever.
TEST_F(HostileTarget, AWriteOnAFileOpenedForReadingAnswersMinusOne) {
    const std::int32_t fd = Open(dir.Write("r.bin", "kept"), 0x0001);
    ASSERT_GE(fd, 0);
    EXPECT_EQ(Simple(WriteRequest(fd, {'x', 'y'})), -1);
    EXPECT_EQ(Simple(WriteRequest(fd, {})), 0);
    EXPECT_EQ(dir.Read("r.bin"), "kept");
    EXPECT_EQ(network.request_open, 1);
}

}  // namespace
}  // namespace quorvel::test
