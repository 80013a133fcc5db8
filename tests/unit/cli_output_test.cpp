// quorvel-cli's output streams: the bounded queue that never waits for a
// reader, the progress line that fits the terminal, and the target's bytes
// shown on standard error.
#include <gtest/gtest.h>

#include <string>

#include "output_queue.h"
#include "platform/waiting.h"
#include "printable_text.h"
#include "progress_line.h"
#include "support/stream_pipe.h"

namespace quorvel::test {
namespace {

using cli::OutputQueue;

// A reader that does not read: the queue fills the pipe, keeps what fits in
// its bound, drops the rest whole and counts it, and never blocks.
TEST(OutputQueue, AStuckReaderNeverHoldsTheWriter) {
    StreamPipe pipe;
    const std::string line(1000, 'x');
    OutputQueue queue(pipe.write_end(), 8 * 1000);
    std::size_t added = 0;
    const auto start = std::chrono::steady_clock::now();
    for (int i = 0; i < 200; ++i) {  // 200 kB: more than a pipe and the bound hold
        queue.Add(line + "\n");
        queue.WriteSome();
        ++added;
    }
    EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::seconds(2));
    EXPECT_EQ(queue.state(), OutputQueue::State::kOpen);
    EXPECT_TRUE(queue.dropped());
    EXPECT_LE(queue.pending_bytes(), 8 * 1000U);

    // Read, and the rest goes: every line is either written or counted.
    std::string got = pipe.ReadAvailable();
    while (queue.pending()) {
        queue.WriteSome();
        got += pipe.ReadAvailable();
    }
    const OutputQueue::Dropped dropped = queue.TakeDropped();
    EXPECT_EQ(got.size() % 1001, 0U);
    EXPECT_EQ(got.size() / 1001 + dropped.pieces, added);
    EXPECT_EQ(dropped.bytes, dropped.pieces * 1001);
    EXPECT_FALSE(queue.dropped());
}

// A reader that went away, found by a write or by the wait before one.
TEST(OutputQueue, AReaderThatWentAwayIsTold) {
    {
        SCOPED_TRACE("found by a write");
        StreamPipe pipe;
        OutputQueue queue(pipe.write_end(), 1024);
        pipe.CloseReadEnd();
        const BrokenPipeFails fails;
        queue.Add("lost\n");
        queue.WriteSome();
        EXPECT_EQ(queue.state(), OutputQueue::State::kBroken);
    }
    {
        SCOPED_TRACE("found by the wait, before anything was written");
        StreamPipe pipe;
        OutputQueue queue(pipe.write_end(), 1024);
        pipe.CloseReadEnd();
        platform::Watch watched{queue.source()};
        ASSERT_EQ(platform::Wait(std::span(&watched, 1), 1000), 1);
        queue.Found(watched);
        EXPECT_EQ(queue.state(), OutputQueue::State::kBroken);
    }
}

LoadProgress Halfway() {
    return {512, 1024, 512 * 1024, 1024 * 1024};
}

// The line never reaches the terminal's last column, however narrow, and
// gives up the bar's width before the speed and the time left.
TEST(ProgressLine, FitsEveryWidth) {
    for (const int columns : {200, 80, 60, 50, 40, 30, 20, 10, 1}) {
        SCOPED_TRACE(columns);
        const std::string line = cli::ProgressLine::Compose(Halfway(), 2.0, columns);
        EXPECT_LE(static_cast<int>(line.size()), std::max(columns - 1, 0)) << line;
    }
    EXPECT_EQ(cli::ProgressLine::Compose(Halfway(), 2.0, 80),
              "[############------------] 512.0 KiB of 1.0 MiB  256.0 KiB/s  0:02 left");
    EXPECT_EQ(cli::ProgressLine::Compose(Halfway(), 2.0, 50),
              "[######-------] 512.0 KiB of 1.0 MiB  256.0 KiB/s");
    EXPECT_EQ(cli::ProgressLine::Compose(Halfway(), 2.0, 40),
              "[########--------] 512.0 KiB of 1.0 MiB");
    EXPECT_EQ(cli::ProgressLine::Compose(Halfway(), 2.0, 20), "512.0 KiB of 1.0 Mi");
}

// Drawn into a pipe as a terminal would get it: with TERM=dumb no escape
// sequence, and a shorter line covers a longer one with spaces.
TEST(ProgressLine, DrawsWithOrWithoutControlSequences) {
    for (const bool plain : {false, true}) {
        SCOPED_TRACE(plain ? "plain" : "with control sequences");
        StreamPipe pipe;
        OutputQueue queue(pipe.write_end(), 65536);
        int columns = 80;
        cli::ProgressLine line(queue, true, plain, [&columns] { return columns; });
        const auto start = cli::ProgressLine::Clock::now();
        const LoadProgress begun{0, 1024, 0, 1024 * 1024};
        const std::size_t wide = cli::ProgressLine::Compose(begun, 0, 80).size();
        line.Update(begun, start);
        columns = 40;  // the terminal narrowed
        line.Update(Halfway(), start + std::chrono::seconds(2));
        line.Clear();
        queue.WriteSome();
        const std::string drawn = pipe.ReadAvailable();
        EXPECT_EQ(drawn.find('\x1b') == std::string::npos, plain) << drawn;
        EXPECT_EQ(drawn.find('\n'), std::string::npos) << drawn;
        const std::string narrow = "\r[########--------] 512.0 KiB of 1.0 MiB";
        ASSERT_NE(drawn.find(narrow), std::string::npos) << drawn;
        if (plain) {
            const std::string after = drawn.substr(drawn.find(narrow) + narrow.size());
            EXPECT_EQ(after.find_first_not_of(' '), wide - (narrow.size() - 1)) << drawn;
        }
    }
}

TEST(PrintableText, ControlsAndBytesOfAnotherEncodingAreShownEscaped) {
    const struct {
        std::string bytes;
        std::size_t most;
        std::string shown;
    } cases[] = {
        {"PASS", 100, "PASS"},
        {"caf\xC3\xA9", 100, "caf\xC3\xA9"},
        {"caf\xE9", 100, "caf\\xE9"},
        {"\x1b[2Jwiped\r\n", 100, "\\x1B[2Jwiped\\x0D\\x0A"},
        {"\xC2\x9B"
         "31m",
         100, "\\xC2\\x9B31m"},  // a C1 control, as UTF-8
        {"abcdef", 3, "abc..."},
        {"\xC3\xA9\xC3\xA9", 3, "\xC3\xA9..."},  // a character is not cut in two
    };
    for (const auto& c : cases) {
        EXPECT_EQ(cli::Printable(c.bytes, c.most), c.shown) << c.bytes;
    }
    for (const char* bad : {"\xC0\xAF", "\xED\xA0\x80", "\xF4\x90\x80\x80", "\xE2\x82", "\xFF"}) {
        EXPECT_FALSE(cli::IsUtf8(bad)) << cli::Printable(bad, 10);
    }
    EXPECT_TRUE(cli::IsUtf8("\xF0\x9F\x8E\xAE ok"));
}

}  // namespace
}  // namespace quorvel::test
