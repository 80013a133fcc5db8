// quorvel-cli's output queue on a stream only Windows has: the null device
// opened for reading alone, as a closed standard output's stand-in may be.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <io.h>

#include <cerrno>

#include "output_queue.h"

namespace quorvel::test {
namespace {

using cli::OutputQueue;

// Windows refuses such a write as access denied, where POSIX finds the
// descriptor bad for writing; either way the queue fails and keeps why.
TEST(OutputQueueOnWindows, AStreamOpenForReadingOnlyFailsAndSaysWhy) {
    const int stand_in = _open("NUL", _O_RDONLY | _O_BINARY);
    ASSERT_GE(stand_in, 0);
    OutputQueue queue(stand_in, 1024);
    queue.Add("nowhere\n");
    queue.WriteSome();
    EXPECT_EQ(queue.state(), OutputQueue::State::kFailed);
    EXPECT_EQ(queue.error(), EACCES);
    _close(stand_in);
}

}  // namespace
}  // namespace quorvel::test
