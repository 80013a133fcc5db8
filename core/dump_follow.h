// How a dump a front end ordered came to an end. Several front ends share
// one link, and the link carries a dump order over to the target's next
// open only: a later command (another dump, a run, a reset) takes its place.
// Each order has a number, so every front end learns the end of its own
// dump and never counts another's as its own.
#pragma once

#include <cstdint>
#include <optional>

#include "link/brevok.h"

namespace quorvel {

class DumpFollow {
  public:
    enum class End {
        kWritten,     // the target wrote the file whole and closed it
        kFailed,      // the file could not be opened, was cut short or not closed
        kSuperseded,  // another command took the order's place before the target opened it
    };

    // Right after the front end's dump command, so it follows that order.
    explicit DumpFollow(const BrevokInterface& link);

    std::uint32_t order() const { return order_; }
    // How it ended, or nothing while the target may still write it.
    std::optional<End> Ended(const BrevokInterface& link) const;

  private:
    std::uint32_t order_;
    std::int32_t ordered_;  // the link's mode the order set
};

// What a front end says of a dump that did not end written.
const char* DumpEndText(DumpFollow::End end);

}  // namespace quorvel
