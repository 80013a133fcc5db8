// A file the target holds and another program holds at once: each reads
// what the other wrote, and a rebuilt program replaces the one the target
// is loading, as it does on Linux. On Windows that takes the right share
// modes.
#include <gtest/gtest.h>

#include <cerrno>
#include <cstring>
#include <filesystem>
#include <fstream>

#include "platform/hostfile.h"
#include "platform/hostfs.h"
#include "scratch.h"

namespace quorvel::test {
namespace {

std::string ReadSome(int fd) {
    char text[64];
    const long got = platform::ReadFile(fd, text, sizeof text);
    return std::string(text, got > 0 ? static_cast<std::size_t>(got) : 0);
}

TEST(SharedFiles, TheTargetReadsAFileAnotherProgramIsWriting) {
    Scratch scratch;
    std::ofstream writer(scratch.At("log.txt"), std::ios::binary);
    writer << "first" << std::flush;
    const platform::HostFs fs;
    const int fd = fs.Open(scratch.File("log.txt"), platform::kOpenReadOnly);
    ASSERT_GE(fd, 0) << std::strerror(errno);
    EXPECT_EQ(ReadSome(fd), "first");
    writer << " second" << std::flush;
    EXPECT_EQ(ReadSome(fd), " second");
    EXPECT_EQ(platform::CloseFile(fd), 0);
}

TEST(SharedFiles, OthersReadWhatTheTargetIsWriting) {
    Scratch scratch;
    const platform::HostFs fs;
    const int flags =
        platform::OpenWriteOnly() | platform::OpenCreate() | platform::OpenExclusive();
    const int fd = fs.Open(scratch.File("dump.bin"), flags);
    ASSERT_GE(fd, 0) << std::strerror(errno);
    EXPECT_EQ(platform::WriteAll(fd, "dump", 4), 4);
    EXPECT_EQ(scratch.Read("dump.bin"), "dump");
    const int again = fs.Open(scratch.File("dump.bin"), platform::kOpenReadOnly);
    EXPECT_EQ(ReadSome(again), "dump");
    EXPECT_EQ(platform::CloseFile(again), 0);
    EXPECT_EQ(platform::CloseFile(fd), 0);
}

// A build moves the program the target is loading out of the way and puts
// the new one in its place; Windows lets a file that is open be renamed or
// deleted only when every handle on it shares the right to.
TEST(SharedFiles, AFileTheTargetReadsCanBeMovedAsideAndDeleted) {
    Scratch scratch;
    scratch.Write("app.elf", "old");
    scratch.Write("app.new", "new");
    const platform::HostFs fs;
    const int fd = fs.Open(scratch.File("app.elf"), platform::kOpenReadOnly);
    ASSERT_GE(fd, 0) << std::strerror(errno);
    std::error_code error;
    std::filesystem::rename(scratch.At("app.elf"), scratch.At("app.old"), error);
    EXPECT_FALSE(error) << error.message();
    std::filesystem::rename(scratch.At("app.new"), scratch.At("app.elf"), error);
    EXPECT_FALSE(error) << error.message();
    EXPECT_TRUE(std::filesystem::remove(scratch.At("app.old"), error)) << error.message();
    EXPECT_EQ(ReadSome(fd), "old") << "what the target holds changed under it";
    EXPECT_EQ(platform::CloseFile(fd), 0);
    EXPECT_EQ(scratch.Read("app.elf"), "new");
}

}  // namespace
}  // namespace quorvel::test
