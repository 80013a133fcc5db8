#include "line_stamps.h"

#include "core/arrival_time.h"

namespace quorvel::cli {

std::string LineStamps::Stamp(std::string_view text, WallClock::time_point arrived) {
    std::string stamped;
    const std::string prefix = TimePrefix(
        std::chrono::duration_cast<std::chrono::milliseconds>(arrived.time_since_epoch()).count());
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
