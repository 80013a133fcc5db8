// A hostile target against the limits POSIX lets a test lower: descriptors
// that run short, and a disk that fills up part-way.
#include <signal.h>
#include <sys/resource.h>

#include <thread>

#include "support/hostile_target_fixture.h"

namespace quorvel::test {
namespace {

// Lowers a resource limit for one test and puts it back afterwards.
class LimitGuard {
  public:
    LimitGuard(int resource, rlim_t soft) : resource_(resource) {
        getrlimit(resource_, &saved_);
        rlimit lowered = saved_;
        lowered.rlim_cur = soft;
        setrlimit(resource_, &lowered);
    }
    ~LimitGuard() { setrlimit(resource_, &saved_); }
    LimitGuard(const LimitGuard&) = delete;
    LimitGuard& operator=(const LimitGuard&) = delete;

  private:
    int resource_;
    rlimit saved_{};
};

// With a low descriptor limit, thousands of opens over several connections
// leave the program enough descriptors to reconnect and serve.
TEST_F(HostileTarget, ThousandsOfOpensAndDropsLeaveTheProgramItsDescriptors) {
    SteppedClock();
    const LimitGuard limit(RLIMIT_NOFILE, 256);
    const std::string path = dir.Write("f.bin", "0123456789");
    const std::int32_t first = Open(path, 0x0001);
    ASSERT_GE(first, 0);
    int refused = 0;
    for (int connection = 0; connection < 8; ++connection) {
        for (int i = 0; i < 400; ++i) {
            const std::int32_t fd = Open(path, 0x0001);
            ASSERT_NE(fd, -99) << "no reply on connection " << connection;
            refused += fd < 0 ? 1 : 0;
        }
        ASSERT_NO_FATAL_FAILURE(DropAndReconnect());
    }
    EXPECT_GT(refused, 0);
    EXPECT_LE(link.Files().target_fds.size(), 256u - kDescriptorReserve);
    EXPECT_EQ(CountLines(surface.lines, "[ERROR] Quorvel is running short of file descriptors"), 1);
    EXPECT_TRUE(surface.boxes.empty());
    EXPECT_EQ(Read(first, 4).second, (Bytes{'0', '1', '2', '3'}));

    link.Reset();
    EXPECT_TRUE(link.Files().target_fds.empty());
    ASSERT_NO_FATAL_FAILURE(ComeBackAfterReset());
    EXPECT_GE(Open(path, 0x0001), 0);
}

// A disk that fills up part-way, inside a piece of the body or where one
// ends: the reply says how much was written, as a single write would, and
// the stream stays in step. A disk with no room at all answers -1, not 0: a
// target that repeats a short write until all is written would loop for ever.
TEST_F(HostileTarget, AWriteThatFailsAnswersWhatWasWrittenOrMinusOne) {
    const auto old_handler = signal(SIGXFSZ, SIG_IGN);
    const struct {
        rlim_t room;
        std::int32_t answer;
    } cases[] = {{100000, 100000}, {131072, 131072}, {0, -1}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.room);
        const std::string name = "full" + std::to_string(c.room) + ".bin";
        const std::int32_t fd = Open(dir.File(name), 0x0602);
        ASSERT_GE(fd, 0);
        const Bytes data(200000, 'w');
        std::int32_t answered = 0;
        {
            const LimitGuard limit(RLIMIT_FSIZE, c.room);
            std::thread target([&] { SendAll(request, WriteRequest(fd, data)); });
            EXPECT_TRUE(ServeWhenReady());
            target.join();
            const auto reply = ReceiveExactly(request, 10, 2000);
            ASSERT_TRUE(reply);
            answered = Result(*reply);
        }
        EXPECT_EQ(answered, c.answer);
        EXPECT_EQ(dir.Read(name), std::string(c.room, 'w'));
        EXPECT_EQ(Simple(LseekRequest(fd, 0, 1)), static_cast<std::int32_t>(c.room));
    }
    signal(SIGXFSZ, old_handler);
}

// A dump is written only when every write of it took all its bytes; a disk
// that fills up part-way makes it a failed dump, said so, not a successful one.
TEST_F(HostileTarget, ADumpCutShortIsAFailedDump) {
    const auto old_handler = signal(SIGXFSZ, SIG_IGN);
    const struct {
        std::int32_t ordered;
        rlim_t room;
        std::vector<std::size_t> writes;
        std::string line;
    } cases[] = {
        {kMemDumpOrdered,
         1000,
         {600, 600},
         "[ERROR] Memory Dump failed: the file took 1000 of the 1200 bytes the target sent."},
        {kMemDumpOrdered,
         1000,
         {1000, 10, 10},
         "[ERROR] Memory Dump failed: the file took 1000 of the 1020 bytes the target sent."},
        {kRegDumpOrdered,
         5,
         {8},
         "[ERROR] Register Dump failed: the file took 5 of the 8 bytes the target sent."},
        {kMemDumpOrdered, 1000, {600, 400}, "Memory Dump successful..."},
        {kRegDumpOrdered, 1000, {8, 0}, "Register Dump successful..."},
    };
    int failed = 0;
    int written = 0;
    for (const auto& c : cases) {
        SCOPED_TRACE(c.line);
        link.Commands().mode = c.ordered;
        const std::string name = "dump" + std::to_string(failed + written) + ".bin";
        const std::int32_t fd = Open(dir.File(name), 0x0602);
        ASSERT_GE(fd, 0);
        {
            const LimitGuard limit(RLIMIT_FSIZE, c.room);
            for (const std::size_t size : c.writes) {
                Simple(WriteRequest(fd, Bytes(size, 'd')));
            }
        }
        EXPECT_EQ(Simple(CloseRequest(fd)), 0);
        EXPECT_EQ(surface.lines.back(), c.line);
        (c.line.rfind("[ERROR]", 0) == 0 ? failed : written) += 1;
        EXPECT_EQ(link.DumpsFailed(), failed);
        EXPECT_EQ(link.DumpsWritten(), written);
    }
    signal(SIGXFSZ, old_handler);
}

}  // namespace
}  // namespace quorvel::test
