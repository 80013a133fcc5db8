// The link online with a raw target peer that misbehaves: it goes away and
// comes back, and the link's clock is the test's to step or to speed up.
#pragma once

#include <chrono>
#include <string>
#include <vector>

#include "file_fixture.h"
#include "platform/hostfile.h"

namespace quorvel::test {

// True while `fd`, one the target opened, is open: its position can be
// asked of no other.
inline bool FileOpen(int fd) {
    return platform::SeekFile(fd, 0, 1) >= 0;
}

inline int CountLines(const std::vector<std::string>& lines, const std::string& prefix) {
    int count = 0;
    for (const std::string& line : lines) {
        count += line.rfind(prefix, 0) == 0 ? 1 : 0;
    }
    return count;
}

class HostileTarget : public FileRequests {
  protected:
    // The target goes away after a while and the link comes back on its own.
    void DropAndReconnect() {
        now_ += kShortConnectionMs;
        request = Fd();
        link.Poll();
        ASSERT_FALSE(surface.online);
        for (int tick = 0; tick < 3; ++tick) {
            link.Poll();
        }
        ASSERT_TRUE(surface.online);
        request = Accept(listener, 1000);
        ASSERT_TRUE(request);
    }

    // The link's clock, stepped by hand.
    void SteppedClock() {
        now_ = link.clock();
        link.clock = [this] { return now_; };
    }

    // After a reset: the back-off ends and the link is online again.
    void ComeBackAfterReset() {
        PassBackoff();
        for (int tick = 0; tick < 3; ++tick) {
            link.Poll();
        }
        ASSERT_TRUE(surface.online);
        request = Accept(listener, 1000);
        ASSERT_TRUE(request);
    }

    std::int32_t now_ = 1000;

    // The link's clock, ten times as fast as the real one: its five-second
    // deadline passes in half a real second.
    void RunClockTenTimesAsFast() {
        const auto start = std::chrono::steady_clock::now();
        link.clock = [start] {
            return static_cast<std::int32_t>(std::chrono::duration_cast<std::chrono::milliseconds>(
                                                 std::chrono::steady_clock::now() - start)
                                                 .count() *
                                             10);
        };
    }
};

}  // namespace quorvel::test
