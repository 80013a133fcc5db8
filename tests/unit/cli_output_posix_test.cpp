// quorvel-cli's output queue on streams only POSIX has: a pipe's own
// descriptor left as the shell gave it, a full disk, a closed stream's
// stand-in.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <unistd.h>

#include <cerrno>
#include <string>

#include "output_queue.h"
#include "support/stream_pipe.h"

namespace quorvel::test {
namespace {

using cli::OutputQueue;

// The shell and every other program holding the pipe share its descriptor:
// the queue never writes without waiting by changing its flags.
TEST(OutputQueueOnPosix, APipesOwnDescriptorStaysBlocking) {
    StreamPipe pipe;
    OutputQueue queue(pipe.write_end(), 8 * 1000);
    for (int i = 0; i < 200; ++i) {  // more than the pipe holds
        queue.Add(std::string(1000, 'x') + "\n");
        queue.WriteSome();
    }
    EXPECT_TRUE(queue.dropped());
    EXPECT_EQ(fcntl(pipe.write_end(), F_GETFL) & O_NONBLOCK, 0);
}

TEST(OutputQueueOnPosix, EachWayAStreamFailsIsTold) {
    {
        SCOPED_TRACE("a full disk");
        const int full = open("/dev/full", O_WRONLY | O_CLOEXEC);
        ASSERT_GE(full, 0);
        OutputQueue queue(full, 1024);
        queue.Add("no room\n");
        queue.WriteSome();
        EXPECT_EQ(queue.state(), OutputQueue::State::kFailed);
        EXPECT_EQ(queue.error(), ENOSPC);
        close(full);
    }
    {
        SCOPED_TRACE("a closed stream's stand-in, open for reading only");
        const int stand_in = open("/dev/null", O_RDONLY | O_CLOEXEC);
        ASSERT_GE(stand_in, 0);
        OutputQueue queue(stand_in, 1024);
        queue.Add("nowhere\n");
        queue.WriteSome();
        EXPECT_EQ(queue.state(), OutputQueue::State::kFailed);
        EXPECT_EQ(queue.error(), EBADF);
        close(stand_in);
    }
}

}  // namespace
}  // namespace quorvel::test
