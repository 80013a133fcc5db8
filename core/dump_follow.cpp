/*
 * Remembers the link's dump order number and mode at construction, then compares them with the
 * link's current state each time it is asked how that dump ended.
 */
#include "dump_follow.h"

namespace quorvel {

DumpFollow::DumpFollow(const BrevokInterface& link)
    : order_(link.DumpsOrdered()), ordered_(link.Mode()) {}

std::optional<DumpFollow::End> DumpFollow::Ended(const BrevokInterface& link) const {
    for (const CommandState::DumpEnd& end : link.DumpEnds()) {
        // Recorded ends are checked first, as they settle the result whatever was ordered since.
        // Order 0 never matches one.
        if (end.order == order_ && order_ != 0) {
            return end.written ? End::kWritten : End::kFailed;
        }
    }
    // A dump already open stays pending even if a later command has changed the order or mode.
    if (link.OpenDumpOrder() == order_) {
        return std::nullopt;
    }
    // The order holds until the target's next open, unless a command
    // replaced it first.
    if (link.DumpsOrdered() == order_ && link.Mode() == ordered_) {
        return std::nullopt;
    }
    return End::kSuperseded;
}

const char* DumpEndText(DumpFollow::End end) {
    switch (end) {
        case DumpFollow::End::kWritten:
            return "the target wrote the dump";
        case DumpFollow::End::kFailed:
            return "the target could not write the dump";
        case DumpFollow::End::kSuperseded:
            return "another command took the dump's place before the target wrote it";
    }
    return "";
}

}  // namespace quorvel
