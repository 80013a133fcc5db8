// The program's own small files read and replaced whole, on each system
// alike: what a reader may find, and what a failed replace leaves.
#include <gtest/gtest.h>

#include <filesystem>
#include <string>

#include "platform/whole_file.h"
#include "scratch.h"

namespace quorvel::test {
namespace {

using platform::WholeRead;

// Everything in the folder but `file`: what a replace may have left beside it.
int OthersIn(const Scratch& scratch, const std::string& folder, const std::string& file) {
    int others = 0;
    for (const auto& entry : std::filesystem::directory_iterator(scratch.At(folder))) {
        others += entry.path().filename() != Scratch::PathOf(file) ? 1 : 0;
    }
    return others;
}

TEST(WholeFile, AMissingFileOrFolderIsNoFailure) {
    Scratch scratch;
    scratch.Write("a file", "x");
    for (const char* name : {"missing", "missing folder/file", "a file/below it"}) {
        SCOPED_TRACE(name);
        std::string data = "untouched";
        std::string error;
        const WholeRead read = platform::ReadWholeFile(scratch.File(name), &data, &error);
        // POSIX says ENOTDIR below a file, which a store takes as missing too;
        // Windows says its path is not found.
        EXPECT_EQ(read, WholeRead::kMissing) << error;
    }
}

TEST(WholeFile, AFolderCannotBeRead) {
    Scratch scratch;
    std::filesystem::create_directories(scratch.At("folder"));
    std::string data;
    std::string error;
    EXPECT_EQ(platform::ReadWholeFile(scratch.File("folder"), &data, &error), WholeRead::kFailed);
    EXPECT_NE(error.find(scratch.File("folder")), std::string::npos) << error;
}

TEST(WholeFile, AReplaceIsReadBackWholeAndLeavesNothingBeside) {
    Scratch scratch;
    const std::string file = scratch.File("settings.ini");
    // Bytes as they are: no line end is translated either way.
    const std::string first = "[KEY]\r\nA=1\n";
    const std::string larger(100000, 'z');
    for (const std::string& data : {first, larger, std::string()}) {
        std::string error;
        ASSERT_TRUE(platform::ReplaceWholeFile(file, data, &error)) << error;
        std::string read;
        ASSERT_EQ(platform::ReadWholeFile(file, &read, &error), WholeRead::kRead) << error;
        EXPECT_EQ(read, data);
        EXPECT_EQ(OthersIn(scratch, "", "settings.ini"), 0);
    }
}

TEST(WholeFile, AReplaceThatFailsLeavesAllAsItWas) {
    Scratch scratch;
    // Into a folder that does not exist, and over a folder in the file's place.
    std::filesystem::create_directories(scratch.At("taken/settings.ini"));
    for (const char* name : {"missing/settings.ini", "taken/settings.ini"}) {
        SCOPED_TRACE(name);
        const auto before = scratch.Tree();
        std::string error;
        EXPECT_FALSE(platform::ReplaceWholeFile(scratch.File(name), "new", &error));
        EXPECT_NE(error.find(scratch.File(name)), std::string::npos) << error;
        EXPECT_EQ(scratch.Tree(), before);
    }
}

}  // namespace
}  // namespace quorvel::test
