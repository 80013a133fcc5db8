// A watch of one file in a throw-away folder, and what it tells while the
// test waits on it as a session does.
#pragma once

#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <fstream>
#include <memory>
#include <string>
#include <vector>

#include "file_watch.h"
#include "platform/waiting.h"
#include "support/temp_dir.h"

namespace quorvel::test {

inline constexpr cli::WatchTiming kTiming{std::chrono::milliseconds(100),
                                          std::chrono::milliseconds(600)};

// What the watch tells within `span`, sleeping on its source and its
// settling as a session does.
inline std::vector<cli::FileWatch::Change> Collect(cli::FileWatch& watch,
                                                   cli::FileWatch::Clock::duration span) {
    using Change = cli::FileWatch::Change;
    using Clock = cli::FileWatch::Clock;
    std::vector<Change> told;
    const Clock::time_point end = Clock::now() + span;
    for (Clock::time_point now = Clock::now(); now < end; now = Clock::now()) {
        Clock::time_point wake = end;
        if (const std::optional<Clock::time_point> due = watch.Due()) {
            wake = std::min(wake, std::max(*due, now));
        }
        platform::Watch events{watch.source(), true, false};
        const auto wait = std::chrono::ceil<std::chrono::milliseconds>(wake - now);
        platform::Wait(std::span(&events, 1), static_cast<int>(wait.count()));
        watch.Take(Clock::now());
        if (const Change change = watch.Next(Clock::now()); change != Change::kNone) {
            told.push_back(change);
        }
    }
    return told;
}

// Written through a stream of its own and closed, as a linker does.
inline void WriteFile(const std::string& path, const std::string& content) {
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    ASSERT_TRUE(out << content) << path;
    out.close();
    ASSERT_FALSE(out.fail()) << path;
}

class CliFileWatch : public ::testing::Test {
  protected:
    void SetUp() override {
        WriteFile(program, "old");
        std::string error;
        watch = cli::FileWatch::Open(program, &error, kTiming);
        ASSERT_NE(watch, nullptr) << error;
    }

    TempDir dir;
    const std::string program = dir.File("demo.elf");
    std::unique_ptr<cli::FileWatch> watch;
};

}  // namespace quorvel::test
