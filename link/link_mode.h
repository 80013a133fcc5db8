#pragma once

#include <cstdint>

namespace quorvel {

// The operation last ordered; a dump order decides how the next file the
// target opens is treated.
enum LinkMode : std::int32_t {
    kIdle = 0,
    kProgramStarted = 1,
    kResetting = 2,
    kShutDown = 3,
    kMemDumpOrdered = 4,
    kRegDumpOrdered = 5,
    kVuStarted = 6,
    kVuStopped = 7,
};

}  // namespace quorvel
