/*
 * Turns a millisecond count into local clock text through std::localtime, and builds the bracketed
 * form on that.
 */
#include "core/arrival_time.h"

#include <chrono>
#include <cstdio>
#include <ctime>

namespace quorvel {

std::string TimeOfDay(std::int64_t ms_since_epoch) {
    using std::chrono::floor;
    const std::chrono::sys_time<std::chrono::milliseconds> time{
        std::chrono::milliseconds(ms_since_epoch)};
    // floor rounds towards the past, so the remainder stays within 0 to 999 even before the epoch:
    // -1 ms is second -1 plus 999 ms.
    const auto second = floor<std::chrono::seconds>(time);
    const std::time_t seconds = std::chrono::system_clock::to_time_t(second);
    const long ms = static_cast<long>((time - second).count());
    // One thread only: localtime's shared result is not overwritten meanwhile.
    const std::tm* local = std::localtime(&seconds);
    // A time that cannot be converted gives a placeholder as wide as a real one.
    if (local == nullptr) {
        return "--:--:--.---";
    }
    char text[32];
    std::snprintf(text, sizeof text, "%02d:%02d:%02d.%03ld", local->tm_hour, local->tm_min,
                  local->tm_sec, ms);
    return text;
}

std::string TimePrefix(std::int64_t ms_since_epoch) {
    return "[" + TimeOfDay(ms_since_epoch) + "] ";
}

}  // namespace quorvel
