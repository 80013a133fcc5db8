// The target's file requests where POSIX alone can show them: the umask a
// created file follows, descriptors of the program's own beside the link's
// sockets, symbolic links that lead to nothing, and the files a link closes
// as it goes.
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <filesystem>

#include "link/file_service.h"
#include "support/file_fixture.h"

namespace quorvel::test {
namespace {

// The files a target still holds go with the link they came through.
TEST(FileService, ClosesWhatTheTargetStillHoldsWhenItGoes) {
    TempDir dir;
    int fd = -1;
    {
        FileService files;
        std::string error;
        fd = files.Open(dir.Write("held.bin", "held"), 0x0001, &error);
        ASSERT_GE(fd, 0) << error;
        files.target_fds.insert(fd);
    }
    errno = 0;
    EXPECT_EQ(fcntl(fd, F_GETFD), -1);
    EXPECT_EQ(errno, EBADF);
}

// A file the target creates, a dump among them, gets what any program's new
// file gets: 0666 less the user's umask.
TEST_F(FileRequests, CreatedFilesFollowTheUmask) {
    const struct {
        mode_t umask;
        mode_t mode;
        std::int32_t ordered;
    } cases[] = {
        {022, 0644, kIdle}, {002, 0664, kIdle},           {077, 0600, kIdle},
        {0, 0666, kIdle},   {022, 0644, kMemDumpOrdered}, {027, 0640, kRegDumpOrdered},
    };
    int number = 0;
    for (const auto& c : cases) {
        SCOPED_TRACE(number);
        const std::string path = dir.File("made" + std::to_string(number++));
        link.Commands().mode = c.ordered;
        const mode_t saved = umask(c.umask);
        const std::int32_t fd = Open(path, 0x0602);
        umask(saved);
        ASSERT_GE(fd, 0);
        struct stat info {};
        ASSERT_EQ(stat(path.c_str(), &info), 0);
        EXPECT_EQ(info.st_mode & 07777, c.mode);
        EXPECT_EQ(Simple(CloseRequest(fd)), 0);
    }
}

// Only descriptors the target opened itself are the target's to use: the
// program's own sockets and files stay out of its reach, and stay open.
// None of these can block a read, so a missing check fails the test
// instead of hanging it.
TEST_F(FileRequests, ForeignDescriptorsAreRefused) {
    ASSERT_EQ(fcntl(network.sock_command, F_SETFL, O_NONBLOCK), 0);
    const Fd own_file(open(dir.Write("own.bin", "own").c_str(), O_RDWR));
    int pipe_ends[2];
    ASSERT_EQ(pipe(pipe_ends), 0);
    const Fd pipe_in(pipe_ends[0]);
    close(pipe_ends[1]);
    for (const int fd : {network.sock_Log, network.sock_request, network.sock_command,
                         own_file.get(), pipe_in.get()}) {
        SCOPED_TRACE(fd);
        EXPECT_EQ(Read(fd, 16).first, -1);
        EXPECT_EQ(Simple(WriteRequest(fd, {'x'})), -1);
        EXPECT_EQ(Simple(LseekRequest(fd, 0, 0)), -1);
        EXPECT_EQ(Simple(CloseRequest(fd)), -1);
        EXPECT_NE(fcntl(fd, F_GETFD), -1);
    }
    const std::int32_t fd = Open(dir.Write("c.bin", "c"), 0x0001);
    EXPECT_EQ(Simple(CloseRequest(fd)), 0);
    EXPECT_EQ(Simple(CloseRequest(fd)), -1);  // closed once, not twice
}

// A link that leads to nothing would have a created file made wherever it
// points, which the user may never have meant to hand the target. Such an
// open is refused and says what the path is; no question asks about a file
// that is not there, and nothing is made. A link to a file that is there is
// followed as ever.
TEST_F(FileRequests, NoFileIsCreatedThroughALinkToNothing) {
    const struct {
        std::string name;
        std::int32_t ordered;
        std::uint32_t flags;
    } cases[] = {
        {"memory-dump", kMemDumpOrdered, 0x0602},
        {"register-dump", kRegDumpOrdered, 0x0002},
        {"target-create", kIdle, 0x0602},
        {"target-create-to-append", kIdle, 0x0302},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const std::string pointed = dir.File(c.name + ".missing");
        ASSERT_EQ(symlink(pointed.c_str(), dir.File(c.name).c_str()), 0);
        surface.boxes.clear();
        link.Commands().mode = c.ordered;
        EXPECT_EQ(Open(dir.File(c.name), c.flags), -1);
        ASSERT_EQ(surface.boxes.size(), 1u);
        EXPECT_FALSE(surface.boxes[0].question);
        EXPECT_EQ(surface.boxes[0].caption,
                  "Symbolic link to a file that does not exist; no file is created through it\n");
        EXPECT_FALSE(std::filesystem::exists(pointed));
        EXPECT_TRUE(link.Files().target_fds.empty());
    }

    dir.Write("there.bin", "old");
    ASSERT_EQ(symlink(dir.File("there.bin").c_str(), dir.File("live").c_str()), 0);
    surface.boxes.clear();
    surface.answers = {true};
    link.Commands().mode = kMemDumpOrdered;
    const std::int32_t fd = Open(dir.File("live"), 0x0602);
    ASSERT_GE(fd, 0);
    ASSERT_EQ(surface.boxes.size(), 1u);
    EXPECT_TRUE(surface.boxes[0].question);
    EXPECT_EQ(Simple(WriteRequest(fd, {'n', 'e', 'w'})), 3);
    EXPECT_EQ(Simple(CloseRequest(fd)), 0);
    EXPECT_EQ(dir.Read("there.bin"), "new");
}

}  // namespace
}  // namespace quorvel::test
