// What the commands leave for the rest of the link and its front ends: what
// the last one ordered, a run parked until the reset sent before it is done, whether a program has
// run since the target's last reset, how the last command went and how the ordered dumps ended.
#pragma once

#include <array>
#include <cstdint>
#include <optional>

#include "link_mode.h"
#include "packet.h"

namespace quorvel {

struct CommandState {
    // A run that waits for the reset sent before it.
    bool RunPending() const { return pending_elf != 0 || pending_irx != 0; }

    // What the last command ordered the target's next open to be: a dump's
    // file, or nothing in particular.
    std::int32_t mode = kIdle;
    // Whether that dump replaces an existing file, when whoever ordered it
    // said so with the order. It goes with the order: the next command, or
    // the open it was for, takes it away, so it never answers for another.
    std::optional<bool> replace;
    void Order(std::int32_t what, std::optional<bool> replace_existing = std::nullopt) {
        mode = what;
        replace = replace_existing;
    }
    std::uint8_t program_started = 1;
    std::uint8_t pending_elf = 0;
    std::uint8_t pending_irx = 0;
    std::array<std::uint8_t, kArgBlockSize> pending_path{};
    std::int32_t pending_argc = 0;
    // The result of the last command sent: its byte count, or -1.
    std::int32_t last_command_result = 0;
    // Files of ordered dumps that the target has written and closed: whole,
    // or cut short (a write that did not take all its bytes, a failed close).
    int dumps_written = 0;
    int dumps_failed = 0;
    // Commands that took the target from whatever ran on it: resets,
    // shut-downs and runs sent without a reset first. Front ends that share
    // the link tell from it whose run the target has.
    std::uint32_t target_taken = 0;
    // Dump orders so far; each dump is known by its number, so several front
    // ends that order dumps each learn how their own ended.
    std::uint32_t dumps_ordered = 0;
    // How the latest dump orders that came to an end ended: the file written
    // whole, or not (not opened, cut short, not closed). A few are kept, so
    // a front end that looks late still finds its own.
    struct DumpEnd {
        std::uint32_t order = 0;
        bool written = false;
    };
    std::array<DumpEnd, 8> dump_ends{};
    std::size_t next_dump_end = 0;
    void NoteDumpEnd(std::uint32_t order, bool written) {
        dump_ends[next_dump_end] = {order, written};
        next_dump_end = (next_dump_end + 1) % dump_ends.size();
    }
};

}  // namespace quorvel
