#pragma once

#include <cstdint>

namespace quorvel::platform {

// Milliseconds since the program started.
std::int32_t MillisecondsSinceStart();

}  // namespace quorvel::platform
