#include "clock.h"

#include <chrono>

namespace quorvel::platform {
namespace {
const auto program_start = std::chrono::steady_clock::now();
}

std::int32_t MillisecondsSinceStart() {
    const auto elapsed = std::chrono::steady_clock::now() - program_start;
    return static_cast<std::int32_t>(
        std::chrono::duration_cast<std::chrono::milliseconds>(elapsed).count());
}

}  // namespace quorvel::platform
