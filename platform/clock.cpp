/*
 * Measures time on the steady clock, so a change to the system's date or time cannot make an
 * interval jump or run backwards.
 */
#include "clock.h"

#include <algorithm>
#include <chrono>
#include <limits>

namespace quorvel::platform {
namespace {
const auto program_start = std::chrono::steady_clock::now();
}

std::int32_t MillisecondsSinceStart() {
    const auto elapsed = std::chrono::steady_clock::now() - program_start;
    return static_cast<std::int32_t>(
        std::chrono::duration_cast<std::chrono::milliseconds>(elapsed).count());
}

int MillisecondsUntil(std::chrono::steady_clock::time_point deadline) {
    // With 0.2 ms left this gives 1, not 0; a deadline already past comes out negative and is
    // clamped to 0.
    const auto left =
        std::chrono::ceil<std::chrono::milliseconds>(deadline - std::chrono::steady_clock::now());
    return static_cast<int>(
        std::clamp<std::int64_t>(left.count(), 0, std::numeric_limits<int>::max()));
}

}  // namespace quorvel::platform
