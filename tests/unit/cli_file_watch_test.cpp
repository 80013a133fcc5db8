// The watch behind run --watch, on a real folder: each way a build leaves
// a new file is told once, after the file has been quiet; a file that goes
// away is told once and its return is told again.
#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <filesystem>
#include <functional>
#include <thread>
#include <vector>

#include "file_watch_fixture.h"

namespace quorvel::test {
namespace {

using namespace std::chrono_literals;
using cli::FileWatch;
using Change = FileWatch::Change;
using Clock = FileWatch::Clock;

TEST_F(CliFileWatch, EachWayOfReplacingTheFileIsToldOnce) {
    const std::string temporary = dir.File("demo.elf.tmp");
    const struct {
        const char* name;
        std::function<void()> act;
        std::vector<Change> told;
    } cases[] = {
        {"written in place and closed", [&] { WriteFile(program, "new"); }, {Change::kRewritten}},
        {"a new file renamed over it",
         [&] {
             WriteFile(temporary, "renamed");
             std::filesystem::rename(temporary, program);
         },
         {Change::kRewritten}},
        {"written in a burst of steps",
         [&] {
             for (int step = 0; step < 5; ++step) {
                 WriteFile(program, std::string(1000 * (step + 1), 'x'));
                 std::this_thread::sleep_for(30ms);
             }
         },
         {Change::kRewritten}},
        {"removed and made again at once, as a linker does",
         [&] {
             ASSERT_TRUE(std::filesystem::remove(program));
             WriteFile(program, "relinked");
         },
         {Change::kRewritten}},
        {"only read", [&] { ASSERT_FALSE(dir.Read("demo.elf").empty()); }, {}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        c.act();
        EXPECT_EQ(Collect(*watch, 400ms), c.told);
    }
}

TEST_F(CliFileWatch, AFileThatGoesAwayIsToldOnceAndAgainWhenItComesBack) {
    ASSERT_TRUE(std::filesystem::remove(program));
    EXPECT_EQ(Collect(*watch, 400ms), std::vector{Change::kGone});
    // Made and removed again while it is away: still away, and said so
    // already.
    WriteFile(program, "brief");
    ASSERT_TRUE(std::filesystem::remove(program));
    EXPECT_EQ(Collect(*watch, 400ms), std::vector<Change>{});
    WriteFile(program, "back");
    EXPECT_EQ(Collect(*watch, 400ms), std::vector{Change::kRewritten});
}

// The quiet is not waited for without end: a file written without pause
// is told while it is still being written, once for each bounded wait.
TEST_F(CliFileWatch, AFileWrittenWithoutPauseIsToldWithinTheLongestWait) {
    std::vector<Change> told;
    std::thread writer([&] {
        for (int step = 0; step < 30; ++step) {
            WriteFile(program, std::to_string(step));
            std::this_thread::sleep_for(50ms);
        }
    });
    const Clock::time_point began = Clock::now();
    while (told.empty() && Clock::now() - began < 1400ms) {
        told = Collect(*watch, 50ms);
    }
    const Clock::duration took = Clock::now() - began;
    writer.join();
    EXPECT_EQ(told, std::vector{Change::kRewritten});
    EXPECT_LT(took, 1000ms) << "told only after the writes stopped";
}

TEST_F(CliFileWatch, AFolderThatGoesAwayEndsTheWatchWithOneWord) {
    const std::string folder = dir.File("build");
    std::filesystem::create_directory(folder);
    const std::string inside = folder + "/demo.elf";
    WriteFile(inside, "x");
    std::string error;
    const std::unique_ptr<FileWatch> nested = FileWatch::Open(inside, &error, kTiming);
    ASSERT_NE(nested, nullptr) << error;
    std::filesystem::remove_all(folder);
    const std::vector<Change> told = Collect(*nested, 400ms);
    // The file's removal may come first; the folder's loss is told once.
    EXPECT_EQ(std::count(told.begin(), told.end(), Change::kLost), 1);
    EXPECT_EQ(told.back(), Change::kLost);
    EXPECT_EQ(nested->Due(), std::nullopt);
}

TEST(CliFileWatchOpen, AFolderThatCannotBeWatchedIsSaid) {
    std::string error;
    EXPECT_EQ(FileWatch::Open("/nonexistent-quorvel-folder/demo.elf", &error), nullptr);
    EXPECT_NE(error.find("/nonexistent-quorvel-folder"), std::string::npos) << error;
}

}  // namespace
}  // namespace quorvel::test
