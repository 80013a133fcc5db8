#pragma once

#include <chrono>
#include <cstdint>

namespace quorvel::platform {

// Milliseconds since the program started.
std::int32_t MillisecondsSinceStart();

// Milliseconds from now until `deadline` as a wait's timeout: rounded up, so
// a wait does not end just short of the deadline and spin, and never below 0.
int MillisecondsUntil(std::chrono::steady_clock::time_point deadline);

}  // namespace quorvel::platform
