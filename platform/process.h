// Which process this is, in the form the system's peer checks give.
#pragma once

#include <cstdint>

namespace quorvel::platform {

using ProcessId = std::int64_t;

ProcessId ThisProcess();

}  // namespace quorvel::platform
