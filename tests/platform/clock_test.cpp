#include <gtest/gtest.h>

#include <chrono>
#include <limits>

#include "platform/clock.h"

namespace quorvel {
namespace {

using std::chrono::milliseconds;
using std::chrono::steady_clock;

TEST(MillisecondsUntilTest, IsAPollTimeoutThatNeitherGoesNegativeNorWraps) {
    const auto now = steady_clock::now();
    EXPECT_EQ(platform::MillisecondsUntil(now - milliseconds(5)), 0);
    EXPECT_EQ(platform::MillisecondsUntil(now), 0);
    // Thirty days is more milliseconds than an int holds: poll() would
    // otherwise be told to wait for ever, or not at all.
    EXPECT_EQ(platform::MillisecondsUntil(now + std::chrono::days(30)),
              std::numeric_limits<int>::max());
}

TEST(MillisecondsUntilTest, RoundsUpSoAWaitDoesNotEndShortOfTheDeadline) {
    const auto deadline = steady_clock::now() + std::chrono::microseconds(250'500);
    const int ms = platform::MillisecondsUntil(deadline);
    EXPECT_LE(ms, 251);
    // However long the test took to get here, a wait of `ms` from now does
    // not end before the deadline.
    EXPECT_GE(steady_clock::now() + milliseconds(ms), deadline);
}

}  // namespace
}  // namespace quorvel
