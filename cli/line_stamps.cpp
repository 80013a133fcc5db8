#include "line_stamps.h"

#include <cstdio>
#include <ctime>

namespace quorvel::cli {

std::string TimeOfDay(WallClock::time_point time) {
    const std::time_t seconds = WallClock::to_time_t(time);
    const auto since_second =
        time - std::chrono::time_point_cast<std::chrono::seconds>(WallClock::from_time_t(seconds));
    const long ms = static_cast<long>(
        std::chrono::duration_cast<std::chrono::milliseconds>(since_second).count());
    // One thread only: localtime's shared result is not overwritten meanwhile.
    const std::tm* local = std::localtime(&seconds);
    char text[32];
    std::snprintf(text, sizeof text, "%02d:%02d:%02d.%03ld", local->tm_hour, local->tm_min,
                  local->tm_sec, ms);
    return text;
}

std::string LineStamps::Stamp(std::string_view text, WallClock::time_point arrived) {
    std::string stamped;
    const std::string prefix = TimeOfDay(arrived) + ' ';
    for (const char c : text) {
        if (line_begins_) {
            stamped += prefix;
            line_begins_ = false;
        }
        stamped += c;
        line_begins_ = c == '\n';
    }
    return stamped;
}

}  // namespace quorvel::cli
