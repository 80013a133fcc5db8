// The console's answers for streams that are no terminal, and reading a
// stream, on each system alike.
#include <gtest/gtest.h>

#include <string>

#include "platform/console.h"
#include "support/stream_pipe.h"

namespace quorvel::test {
namespace {

// Windows' C library calls NUL a terminal, as any character device; no one
// types at it, and a program whose input or output it is asks no question
// and draws no progress line.
TEST(Console, NeitherAPipeNorTheNullDeviceIsATerminal) {
    StreamPipe pipe;
    const int null = OpenNullDevice();
    ASSERT_GE(null, 0);
    for (const auto& [name, stream] :
         {std::pair{"the pipe's reading end", pipe.read_end()},
          std::pair{"the pipe's writing end", pipe.write_end()}, std::pair{kNullDevice, null}}) {
        SCOPED_TRACE(name);
        EXPECT_FALSE(platform::IsTerminal(stream));
        EXPECT_EQ(platform::TerminalColumns(stream), std::nullopt);
    }
    CloseStream(null);
}

TEST(Console, AStreamIsReadAsWrittenThenEnds) {
    StreamPipe pipe;
    pipe.Write("y\r\nno\n");
    char chunk[64];
    const long got = platform::ReadStream(pipe.read_end(), chunk, sizeof chunk);
    ASSERT_EQ(got, 6);
    EXPECT_EQ(std::string(chunk, 6), "y\r\nno\n");
    // A writer that went away is the end of the input, not a failure.
    pipe.CloseWriteEnd();
    EXPECT_EQ(platform::ReadStream(pipe.read_end(), chunk, sizeof chunk), 0);
}

}  // namespace
}  // namespace quorvel::test
