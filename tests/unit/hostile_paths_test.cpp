// Paths a hostile target may name that lead somewhere other than a file of
// the PC's: a FIFO whose open would wait, a device, the program's own
// memory and descriptors through the process file system. None is opened.
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <thread>

#include "support/file_fixture.h"

namespace quorvel::test {
namespace {

using namespace std::chrono_literals;
using Clock = std::chrono::steady_clock;

using HostilePaths = FileRequests;

// Opening a FIFO waits for a writer, and a device may act on its open: only
// regular files and directories are served.
TEST_F(HostilePaths, FifosAndDevicesAreRefusedWithoutWaiting) {
    const std::string fifo = dir.File("fifo");
    ASSERT_EQ(mkfifo(fifo.c_str(), 0600), 0);
    std::atomic<bool> done{false};
    std::atomic<bool> rescued{false};
    // Should an open wait after all, the other end is opened so the test
    // fails instead of hanging.
    std::thread rescuer([&] {
        const auto end = Clock::now() + 5s;
        while (!done && Clock::now() < end) {
            std::this_thread::sleep_for(10ms);
        }
        if (!done) {
            rescued = true;
            const int other = open(fifo.c_str(), O_RDWR);
            std::this_thread::sleep_for(100ms);
            close(other);
        }
    });
    const struct {
        std::string path;
        std::uint32_t flags;
    } cases[] = {{fifo, 0x0001}, {fifo, 0x0002}, {"/dev/null", 0x0002}, {"/dev/zero", 0x0001}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.path);
        EXPECT_EQ(Open(c.path, c.flags), -1);
    }
    done = true;
    rescuer.join();
    EXPECT_FALSE(rescued);
    EXPECT_EQ(surface.boxes.size(), std::size(cases));
    EXPECT_EQ(network.request_open, 1);
}

// The process file system reaches the program's own memory and descriptors.
TEST_F(HostilePaths, NothingOnTheProcessFileSystemIsOpened) {
    ASSERT_EQ(symlink("/proc/self/mem", dir.File("innocent.bin").c_str()), 0);
    const std::string own_socket = "/proc/self/fd/" + std::to_string(network.sock_request);
    const struct {
        std::string path;
        std::uint32_t flags;
    } cases[] = {{"/proc/self/mem", 0x0002},
                 {"/proc/self/mem", 0x0001},
                 {"/proc/self/status", 0x0001},
                 {own_socket, 0x0002},
                 {"/proc/self/fd/" + std::to_string(listener.get()), 0x0001},
                 {dir.File("innocent.bin"), 0x0002}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.path);
        EXPECT_EQ(Open(c.path, c.flags), -1);
    }
    EXPECT_TRUE(link.Files().target_fds.empty());

    // Nor is a listing of it: the descriptors' numbers stay private.
    EXPECT_EQ(Result(*Serve(DopenRequest("/proc/self/fd/"), 10)), 16);
    const auto entry = Serve(DreadRequest(), 306);
    ASSERT_TRUE(entry);
    EXPECT_EQ(Result(*entry), 0);
}

// The magic links of /proc lead to what the program holds, which lies on an
// ordinary file system: its standard error redirected to a log, files it has
// open, files that no longer have a path, its working folder and its root.
// None is followed, wherever it sits in the path.
TEST_F(HostilePaths, TheMagicLinksOfProcAreNotFollowed) {
    const Fd log(open(dir.Write("quorvel.log", "the program's log").c_str(), O_WRONLY));
    const Fd deleted(open(dir.Write("gone.bin", "no path left").c_str(), O_RDONLY));
    ASSERT_EQ(unlink(dir.File("gone.bin").c_str()), 0);
    const std::string secret = dir.Write("secret.txt", "reached through a magic link");
    const std::string from_cwd =
        std::filesystem::relative(secret, std::filesystem::current_path()).string();
    ASSERT_EQ(symlink(("/proc/self/fd/" + std::to_string(log.get())).c_str(),
                      dir.File("innocent.log").c_str()),
              0);
    // Standard error as a program started with 2>quorvel.log has it.
    const Fd saved_stderr(dup(2));
    ASSERT_GE(dup2(log.get(), 2), 0);
    const struct {
        std::string path;
        std::uint32_t flags;
    } cases[] = {
        {"/proc/self/fd/2", 0x0001},
        {"/proc/self/fd/2", 0x0002},
        {"/proc/self/fd/" + std::to_string(log.get()), 0x0102},
        {"/proc/" + std::to_string(getpid()) + "/fd/" + std::to_string(log.get()), 0x0001},
        {"/proc/self/fd/" + std::to_string(deleted.get()), 0x0001},
        {"/proc/self/cwd/" + from_cwd, 0x0001},
        {"/proc/self/root" + secret, 0x0001},
        {"/proc/thread-self/root" + secret, 0x0002},
        {dir.File("innocent.log"), 0x0001},
    };
    std::vector<std::int32_t> answers;
    for (const auto& c : cases) {
        answers.push_back(Open(c.path, c.flags));
    }
    dup2(saved_stderr.get(), 2);
    for (std::size_t i = 0; i < std::size(cases); ++i) {
        EXPECT_EQ(answers[i], -1) << cases[i].path;
    }
    EXPECT_TRUE(link.Files().target_fds.empty());
    EXPECT_EQ(dir.Read("quorvel.log"), "the program's log");

    // Nor is the working folder listed through its magic link.
    EXPECT_EQ(Result(*Serve(DopenRequest("/proc/self/cwd/"), 10)), 16);
    const auto entry = Serve(DreadRequest(), 306);
    ASSERT_TRUE(entry);
    EXPECT_EQ(Result(*entry), 0);

    // The same files by their own paths are served as ever.
    const std::int32_t fd = Open(secret, 0x0001);
    EXPECT_GE(fd, 0);
    EXPECT_EQ(Read(fd, 100).second.size(), 28u);
}

}  // namespace
}  // namespace quorvel::test
