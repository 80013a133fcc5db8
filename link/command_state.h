// What the commands leave for the rest of the link and its front ends: what
// the last one ordered, a run parked until the reset sent before it is done, whether a program has run
// since the target's last reset, how the last command went and how the
// ordered dumps ended.
#pragma once

#include <array>
#include <cstdint>

#include "link_mode.h"
#include "packet.h"

namespace quorvel {

struct CommandState {
    // A run that waits for the reset sent before it.
    bool RunPending() const { return pending_elf != 0 || pending_irx != 0; }

    // What the last command ordered the target's next open to be: a dump's
    // file, or nothing in particular.
    std::int32_t mode = kIdle;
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
};

}  // namespace quorvel
