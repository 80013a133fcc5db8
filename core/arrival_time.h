// When a line of the target's output arrived, as both front ends write it:
// the window's gutter and saved logs, and quorvel-cli's --timestamps.
#pragma once

#include <cstdint>
#include <string>

namespace quorvel {

// "12:34:56.789": the local time of day, to the millisecond, of a moment
// given in ms since the epoch.
std::string TimeOfDay(std::int64_t ms_since_epoch);

// "[12:34:56.789] ": the time where it leads a line of text. The brackets
// keep it apart from a line that begins with numbers, or a time, of its own.
std::string TimePrefix(std::int64_t ms_since_epoch);

}  // namespace quorvel
