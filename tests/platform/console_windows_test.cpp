// What only Windows makes of the standard streams: C-library streams that
// turn a line feed into CR LF unless told not to, and consoles that may or
// may not take control sequences.
#include <fcntl.h>
#include <io.h>
#include <windows.h>

#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <string>

#include "platform/console.h"
#include "support/stream_pipe.h"

namespace quorvel::test {
namespace {

// What a line feed written to `stream` turns into on its way through a
// pipe that is put in the stream's place, as a shell's "| more" would.
std::string LineFeedThrough(int stream, bool prepare) {
    std::fflush(stdout);
    std::fflush(stderr);
    int fds[2];
    if (_pipe(fds, 4096, _O_TEXT) != 0) {
        return "no pipe";
    }
    const int saved = _dup(stream);
    _dup2(fds[1], stream);
    _close(fds[1]);
    if (prepare) {
        platform::PrepareStandardStreams();
    }
    const int wrote = _write(stream, "\n", 1);
    // The stream is given back before anything is looked at: a failed
    // expectation prints to standard output.
    _dup2(saved, stream);
    _close(saved);
    char arrived[8];
    _setmode(fds[0], _O_BINARY);
    const int got = wrote == 1 ? _read(fds[0], arrived, sizeof arrived) : -1;
    _close(fds[0]);
    return got < 0 ? "nothing" : std::string(arrived, static_cast<std::size_t>(got));
}

TEST(ConsoleOnWindows, ALineFeedLeavesAsOneByte) {
    for (const int stream : {1, 2}) {
        SCOPED_TRACE(stream == 1 ? "standard output" : "standard error");
        // The C library's own way, which the program must not keep.
        EXPECT_EQ(LineFeedThrough(stream, false), "\r\n");
        EXPECT_EQ(LineFeedThrough(stream, true), "\n");
    }
}

TEST(ConsoleOnWindows, WithoutAConsoleThereAreNoControlSequences) {
    StreamPipe pipe;
    const int null = OpenNullDevice();
    ASSERT_GE(null, 0);
    EXPECT_FALSE(platform::TerminalTakesControls(pipe.write_end()));
    EXPECT_FALSE(platform::TerminalTakesControls(null));
    _close(null);
}

// Run on its own under a terminal of a width it is told, where Wine gives
// the program a console (tests/platform/CMakeLists.txt); elsewhere skipped.
TEST(ConsoleOnWindows, AConsoleTellsItsWidthAndTakesControlSequences) {
    const char* columns = std::getenv("QUORVEL_CONSOLE_COLUMNS");
    if (columns == nullptr) {
        GTEST_SKIP() << "not run under a terminal of a known width";
    }
    ASSERT_TRUE(platform::IsTerminal(2));
    platform::PrepareStandardStreams();
    EXPECT_EQ(GetConsoleOutputCP(), static_cast<UINT>(CP_UTF8)) << "text is shown as UTF-8";
    EXPECT_EQ(platform::TerminalColumns(2), std::atoi(columns));
    EXPECT_TRUE(platform::TerminalTakesControls(2));
    // Once on, the mode stays on: asked again, the console says so.
    EXPECT_TRUE(platform::TerminalTakesControls(2));
}

}  // namespace
}  // namespace quorvel::test
