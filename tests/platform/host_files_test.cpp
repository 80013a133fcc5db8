// The target's file operations on the PC: opened through the served file
// system, whole or confined to a folder, then read, written, sought and
// closed through the descriptors of hostfile.h, on each system alike.
#include <gtest/gtest.h>

#include <cerrno>
#include <cstring>
#include <filesystem>
#include <optional>

#include "platform/hostfile.h"
#include "platform/hostfs.h"
#include "scratch.h"

namespace quorvel::test {
namespace {

// Takes files through their whole life as the target would: opened by name through HostFs, then
// read, written, sought and closed by descriptor. Every parameterized test runs once over the
// whole file system and once confined to the scratch folder, and must see the same results both
// times. Path hides the difference in naming, and Open passes the result on to HostFs. The Scratch
// helper prepares files and reads them back by its own route, so the outcome on disk is checked
// apart from the descriptor that produced it.
class HostFiles : public testing::TestWithParam<bool> {
  protected:
    // Without the parameter, fs stays as constructed and serves the whole file system. A failed
    // ASSERT here keeps the test body from running with the wrong one.
    void SetUp() override {
        if (GetParam()) {
            std::string error;
            std::optional<platform::HostFs> confined =
                platform::HostFs::Confined(scratch.File(""), &error);
            ASSERT_TRUE(confined) << error;
            fs = std::move(*confined);
        }
    }

    // How the target names `name`: below the served folder, or in full.
    std::string Path(const std::string& name) const {
        return GetParam() ? name : scratch.File(name);
    }
    // Gives a descriptor of 0 or more, or -1 with the reason in errno.
    int Open(const std::string& name, int flags) const { return fs.Open(Path(name), flags); }

    // Everything from the descriptor's position on, or nothing when a read fails.
    static std::optional<std::string> ReadRest(int fd) {
        std::string all;
        // Deliberately small, so that longer contents take several reads: 21 bytes come as three
        // chunks of 7, and a fourth read returns 0 for the end. This also shows that the position
        // moves on by what was read.
        char chunk[7];
        long got = 0;
        while ((got = platform::ReadFile(fd, chunk, sizeof chunk)) > 0) {
            all.append(chunk, static_cast<std::size_t>(got));
        }
        return got < 0 ? std::nullopt : std::optional<std::string>(all);
    }

    Scratch scratch;
    platform::HostFs fs;
};

// These are combined with |, and the tests add the others to kWrite rather than using them alone.
const int kWrite = platform::OpenWriteOnly();
const int kAppend = platform::OpenAppend();
const int kCreate = platform::OpenCreate();
const int kTruncate = platform::OpenTruncate();
const int kExclusive = platform::OpenExclusive();

// Windows' run-time library turns "\n" into "\r\n" and stops reading at a
// Ctrl-Z in text mode: the target's files are bytes.
TEST_P(HostFiles, BytesPassUntranslated) {
    // The length is given because the text holds a zero byte: without it the string would end
    // after 15 of the 21 bytes. The carriage return, lone line feed, Ctrl-Z and zero are each
    // followed by more text, so a read that stops early or a translated byte shows in the
    // comparison.
    const std::string bytes("line\r\nnext\nend\x1a\0after", 21);
    const int out = Open("data.bin", kWrite | kCreate | kExclusive);
    ASSERT_GE(out, 0) << std::strerror(errno);
    EXPECT_EQ(platform::WriteAll(out, bytes.data(), bytes.size()), static_cast<long>(bytes.size()));
    EXPECT_EQ(platform::CloseFile(out), 0);
    EXPECT_EQ(scratch.Read("data.bin"), bytes);

    const int in = Open("data.bin", platform::kOpenReadOnly);
    ASSERT_GE(in, 0) << std::strerror(errno);
    EXPECT_EQ(ReadRest(in), bytes);
    // Origin 2 is the end of the file, so the offset returned is the file's size, which must be
    // the 21 bytes written.
    EXPECT_EQ(platform::SeekFile(in, 0, 2), static_cast<std::int64_t>(bytes.size()));
    EXPECT_EQ(platform::CloseFile(in), 0);
}

TEST_P(HostFiles, EachOpenFlagDoesWhatItSays) {
    // Every open that succeeds is followed by a seek to the start and a write of "XY", and `after`
    // is what the file then holds. Over "abcdef" this gives "XYcdef" if the contents were kept,
    // "XY" if they were truncated and "abcdefXY" if the write was appended.
    const struct {
        const char* what;
        int flags;
        bool exists;
        std::optional<std::string> after;  // nothing: the open fails
        int error;
    } cases[] = {
        {"write over the start", kWrite, true, "XYcdef", 0},
        {"truncate", kWrite | kTruncate, true, "XY", 0},
        {"append, after a seek to the start too", kWrite | kAppend, true, "abcdefXY", 0},
        {"create a missing file", kWrite | kCreate, false, "XY", 0},
        {"create where a file is", kWrite | kCreate, true, "XYcdef", 0},
        {"create and truncate", kWrite | kCreate | kTruncate, true, "XY", 0},
        {"create exclusively where none is", kWrite | kCreate | kExclusive, false, "XY", 0},
        {"create exclusively where a file is", kWrite | kCreate | kExclusive, true, std::nullopt,
         EEXIST},
        {"write where none is", kWrite, false, std::nullopt, ENOENT},
        {"truncate where none is", kWrite | kTruncate, false, std::nullopt, ENOENT},
        {"read where none is", platform::kOpenReadOnly, false, std::nullopt, ENOENT},
    };
    int n = 0;
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        // A fresh name for each case, so no file left by an earlier one can decide the outcome.
        const std::string name = "file-" + std::to_string(n++);
        if (c.exists) {
            scratch.Write(name, "abcdef");
        }
        // Cleared so that an error left by an earlier case can't pass for this one's.
        errno = 0;
        const int fd = Open(name, c.flags);
        if (!c.after) {
            EXPECT_EQ(fd, -1);
            EXPECT_EQ(errno, c.error) << std::strerror(errno);
            // A refused open must leave the disk as it was: an existing file keeps its contents
            // and a missing one is not made.
            EXPECT_EQ(std::filesystem::exists(scratch.At(name)), c.exists);
            EXPECT_EQ(scratch.Read(name), c.exists ? "abcdef" : "");
            continue;
        }
        ASSERT_GE(fd, 0) << std::strerror(errno);
        // The seek makes no difference to a plain open, which starts at 0 anyway. For the append
        // case it shows that the write goes to the end even when the position is at the start.
        EXPECT_EQ(platform::SeekFile(fd, 0, 0), 0);
        EXPECT_EQ(platform::WriteAll(fd, "XY", 2), 2);
        EXPECT_EQ(platform::CloseFile(fd), 0);
        EXPECT_EQ(scratch.Read(name), *c.after);
    }
}

// There is no read-write access: each descriptor does the one it was opened for.
TEST_P(HostFiles, ReadOnlyAndWriteOnlyDescriptorsDoNothingElse) {
    scratch.Write("file", "abcdef");
    const int in = Open("file", platform::kOpenReadOnly);
    ASSERT_GE(in, 0) << std::strerror(errno);
    EXPECT_EQ(platform::WriteFile(in, "XY", 2), -1);
    // Reading everything after the refused write also shows that the attempt did not move the
    // position.
    EXPECT_EQ(ReadRest(in), "abcdef");
    EXPECT_EQ(platform::CloseFile(in), 0);

    const int out = Open("file", kWrite);
    ASSERT_GE(out, 0) << std::strerror(errno);
    char byte = 0;
    EXPECT_EQ(platform::ReadFile(out, &byte, 1), -1);
    EXPECT_EQ(platform::CloseFile(out), 0);
    EXPECT_EQ(scratch.Read("file"), "abcdef");
}

TEST_P(HostFiles, SeeksFromEachOriginAndTellsWhereTheNextWriteGoes) {
    scratch.Write("file", "abcdef");
    const int fd = Open("file", kWrite);
    ASSERT_GE(fd, 0) << std::strerror(errno);
    // Origins are 0 for the start, 1 for the current position and 2 for the end. In the 6-byte
    // file the steps land on 2, then 2 + 1 = 3, then 6 - 1 = 5. Origin 3 does not exist, and a
    // position before the start is refused.
    EXPECT_EQ(platform::SeekFile(fd, 2, 0), 2);
    EXPECT_EQ(platform::SeekFile(fd, 1, 1), 3);
    EXPECT_EQ(platform::SeekFile(fd, -1, 2), 5);
    EXPECT_EQ(platform::WritePosition(fd), 5);
    EXPECT_EQ(platform::SeekFile(fd, 0, 3), -1);
    EXPECT_EQ(errno, EINVAL);
    EXPECT_EQ(platform::SeekFile(fd, -10, 0), -1);
    EXPECT_EQ(platform::WritePosition(fd), 5) << "a failed seek moved the position";
    // Going past the end is allowed and does not by itself lengthen the file: the append part
    // below still finds its end at 6.
    EXPECT_EQ(platform::SeekFile(fd, 100, 0), 100);
    EXPECT_EQ(platform::CloseFile(fd), 0);

    // Appending, the next write goes to the end wherever the position is.
    const int append = Open("file", kWrite | kAppend);
    ASSERT_GE(append, 0) << std::strerror(errno);
    EXPECT_EQ(platform::SeekFile(append, 0, 0), 0);
    // The position was just set to 0, yet the answer is 6, because an appending write lands at the
    // end. Two bytes later it is 8.
    EXPECT_EQ(platform::WritePosition(append), 6);
    EXPECT_EQ(platform::WriteAll(append, "XY", 2), 2);
    EXPECT_EQ(platform::WritePosition(append), 8);
    EXPECT_EQ(platform::CloseFile(append), 0);
    EXPECT_EQ(scratch.Read("file"), "abcdefXY");
}

TEST_P(HostFiles, FoldersOpenForReadingOnly) {
    std::filesystem::create_directories(scratch.At("folder"));
    scratch.Write("file", "abcdef");
    const int folder = Open("folder", platform::kOpenReadOnly);
    // A folder can be opened, but its descriptor gives no bytes: reading from it fails rather than
    // reporting an empty file.
    ASSERT_GE(folder, 0) << std::strerror(errno);
    char byte = 0;
    EXPECT_EQ(platform::ReadFile(folder, &byte, 1), -1);
    EXPECT_EQ(platform::CloseFile(folder), 0);
    const int slash = Open("folder/", platform::kOpenReadOnly);
    EXPECT_GE(slash, 0) << std::strerror(errno);
    platform::CloseFile(slash);

    EXPECT_EQ(Open("folder", kWrite), -1);
    EXPECT_EQ(errno, EISDIR);
    // A trailing separator asks for a folder, so it neither opens an existing file nor creates a
    // new one. Only the failure is checked for these three, not the error number.
    EXPECT_EQ(Open("folder/", kWrite | kCreate), -1);
    EXPECT_EQ(Open("file/", platform::kOpenReadOnly), -1);
    EXPECT_EQ(Open("missing/", kWrite | kCreate), -1);
    EXPECT_FALSE(std::filesystem::exists(scratch.At("missing")));
}

TEST_P(HostFiles, TellsFilesFoldersAndMissingPathsApart) {
    std::filesystem::create_directories(scratch.At("folder"));
    scratch.Write("file", "abcdef");
    // DirectoryOrMissing is false only where something other than a folder is present.
    // "folder/missing" has a parent that exists but is itself absent, so it counts as missing.
    const struct {
        std::string name;
        bool exists;
        bool directory_or_missing;
    } cases[] = {
        {"file", true, false},    {"folder", true, true},          {"folder/", true, true},
        {"missing", false, true}, {"folder/missing", false, true},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(fs.Exists(Path(c.name)), c.exists);
        EXPECT_EQ(fs.DirectoryOrMissing(Path(c.name)), c.directory_or_missing);
        // A path with nothing there is not a dangling link; that takes a link whose target is
        // gone.
        EXPECT_FALSE(fs.DanglingLink(Path(c.name)));
    }
    // Passed without Path, which for an empty name would give the scratch folder itself in the
    // whole file system.
    EXPECT_FALSE(fs.Exists(""));
}

// Windows names files in UTF-16: the target's UTF-8 names reach it whole.
TEST_P(HostFiles, NamesAreUtf8) {
    const std::string name = "\u00fcn\u00efcode-\u65e5\u672c.txt";
    scratch.Write(name, "wide");
    const int in = Open(name, platform::kOpenReadOnly);
    ASSERT_GE(in, 0) << std::strerror(errno);
    EXPECT_EQ(ReadRest(in), "wide");
    EXPECT_EQ(platform::CloseFile(in), 0);
    EXPECT_TRUE(fs.Exists(Path(name)));

    // The other direction: here the name is first given to Open, and the standard library then
    // looks for it. A name garbled on the way would have made a different file, and the check
    // would fail.
    const std::string made = "\u65b0\u3057\u3044.bin";
    const int out = Open(made, kWrite | kCreate | kExclusive);
    ASSERT_GE(out, 0) << std::strerror(errno);
    EXPECT_EQ(platform::CloseFile(out), 0);
    EXPECT_TRUE(std::filesystem::exists(scratch.At(made)));
}

// The link refuses the target's opens when descriptors run short, which
// only works when the lowest free number comes first.
TEST_P(HostFiles, DescriptorsComeLowestFirstAndCloseOnce) {
    // The numbers are compared with each other and not with fixed values, since the process may
    // already hold descriptors of its own.
    scratch.Write("file", "abcdef");
    const int first = Open("file", platform::kOpenReadOnly);
    const int second = Open("file", platform::kOpenReadOnly);
    ASSERT_GE(first, 0);
    ASSERT_GT(second, first);
    EXPECT_EQ(platform::CloseFile(first), 0);
    // The second close has to come before the next open. Once the number is given out again,
    // closing it would close the new file instead of failing.
    EXPECT_EQ(platform::CloseFile(first), -1);
    char byte = 0;
    EXPECT_EQ(platform::ReadFile(first, &byte, 1), -1);
    const int third = Open("file", platform::kOpenReadOnly);
    EXPECT_EQ(third, first);
    EXPECT_EQ(platform::CloseFile(third), 0);
    EXPECT_EQ(platform::CloseFile(second), 0);
    // The limit is a count and descriptors start at 0, so it must be greater than any number in
    // use.
    EXPECT_GT(platform::DescriptorLimit(), second);
}

// Bool() supplies false and true, and the function turns them into readable suffixes for the test
// names.
INSTANTIATE_TEST_SUITE_P(WholeOrServedFolder, HostFiles, testing::Bool(),
                         [](const testing::TestParamInfo<bool>& info) {
                             return info.param ? "ServedFolder" : "WholeFileSystem";
                         });

// Only the beginning of the message is compared, as the rest may differ between systems. The
// second check rules out one text given for every error.
TEST(ErrorText, IsTheSystemsOwnMessage) {
    EXPECT_NE(platform::ErrorText(ENOENT).find("No such file"), std::string::npos)
        << platform::ErrorText(ENOENT);
    EXPECT_NE(platform::ErrorText(EACCES), platform::ErrorText(ENOENT));
}

}  // namespace
}  // namespace quorvel::test
