// What the command line learns of a PC file before the target is asked to
// open it, on each system alike.
#include <gtest/gtest.h>

#include <cerrno>
#include <filesystem>
#include <string>

#include "platform/file_facts.h"
#include "scratch.h"
#include "support/stream_pipe.h"

namespace quorvel::test {
namespace {

using platform::FileKind;

// Checks how a path is classified, and whether it could be opened or created, without leaving a
// trace on the disk. Each test starts with one regular file and one folder in a scratch folder of
// its own. The calls under test return 0 or an errno value directly and give the kind through a
// pointer, so the tests check both, then compare contents or the whole tree to see that nothing
// changed.
class FileFacts : public testing::Test {
  protected:
    void SetUp() override {
        scratch.Write("file.elf", "program");
        std::filesystem::create_directories(scratch.At("folder"));
    }
    Scratch scratch;
};

TEST_F(FileFacts, KindsOfWhatIsThere) {
    const struct {
        std::string path;
        FileKind kind;
    } cases[] = {
        {scratch.File("file.elf"), FileKind::kRegular},
        {scratch.File("folder"), FileKind::kFolder},
        {kNullDevice, FileKind::kOther},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.path);
        // Seeded with a kind that no case expects, so a call that returns 0 without setting it is
        // caught. It is seeded again before OpenToSee for the same reason.
        FileKind kind = FileKind::kFifo;
        EXPECT_EQ(platform::KindOf(c.path, &kind), 0);
        EXPECT_EQ(kind, c.kind);
        kind = FileKind::kFifo;
        EXPECT_EQ(platform::OpenToSee(c.path, false, &kind), 0);
        EXPECT_EQ(kind, c.kind);
    }
    // The same look with the flag set: the open must succeed and the contents must survive it, so
    // it may not truncate.
    FileKind kind = FileKind::kFolder;
    EXPECT_EQ(platform::OpenToSee(scratch.File("file.elf"), true, &kind), 0);
    EXPECT_EQ(kind, FileKind::kRegular);
    EXPECT_EQ(scratch.Read("file.elf"), "program") << "a look is no write";
}

TEST_F(FileFacts, WhatIsNotThereIsNotFound) {
    // One path lacks only its last name, the other its folder too. Both must give ENOENT, though
    // Windows has separate errors for them.
    for (const char* name : {"missing.elf", "missing/file.elf"}) {
        SCOPED_TRACE(name);
        FileKind kind = FileKind::kRegular;
        EXPECT_EQ(platform::KindOf(scratch.File(name), &kind), ENOENT);
        EXPECT_EQ(platform::OpenToSee(scratch.File(name), false, &kind), ENOENT);
        EXPECT_FALSE(platform::IsSymbolicLink(scratch.File(name)));
    }
}

TEST_F(FileFacts, AFileMadeToSeeIsTakenAwayAgain) {
    // A return of 0 with an unchanged tree means that the new file was removed again.
    const auto before = scratch.Tree();
    EXPECT_EQ(platform::CreateToSee(scratch.File("new.bin")), 0);
    EXPECT_EQ(scratch.Tree(), before);
    // Nothing is made where something is, or where no folder is.
    EXPECT_EQ(platform::CreateToSee(scratch.File("file.elf")), EEXIST);
    EXPECT_EQ(scratch.Read("file.elf"), "program");
    EXPECT_EQ(platform::CreateToSee(scratch.File("missing/new.bin")), ENOENT);
    EXPECT_EQ(scratch.Tree(), before);
}

TEST_F(FileFacts, ALinkToNothingIsALinkThatLeadsNowhere) {
    std::error_code failed;
    // The error_code overload reports a refusal instead of throwing, so a system that doesn't let
    // this user make links skips the test.
    std::filesystem::create_symlink(scratch.At("gone.bin"), scratch.At("link.bin"), failed);
    if (failed) {
        GTEST_SKIP() << "no symbolic link can be made here: " << failed.message();
    }
    FileKind kind = FileKind::kRegular;
    // KindOf follows the link and finds nothing, while IsSymbolicLink looks at the link itself. It
    // takes both answers to tell a dangling link from a missing path.
    EXPECT_EQ(platform::KindOf(scratch.File("link.bin"), &kind), ENOENT);
    EXPECT_TRUE(platform::IsSymbolicLink(scratch.File("link.bin")));
    EXPECT_FALSE(platform::IsSymbolicLink(scratch.File("file.elf")));
    // Nothing is made through it either.
    EXPECT_EQ(platform::CreateToSee(scratch.File("link.bin")), EEXIST);
    // A create that followed the link would have made gone.bin at its far end.
    EXPECT_FALSE(std::filesystem::exists(scratch.At("gone.bin")));
}

}  // namespace
}  // namespace quorvel::test
