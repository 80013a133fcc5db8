#pragma once

#include <cstdint>
#include <optional>

#include "platform/net.h"

namespace quorvel {

// What the poll loop waits for between its steps: a step is due at once,
// or when a socket is ready or a time on the link's clock comes. A driver
// sleeps until then instead of stepping every millisecond.
struct PollWait {
    bool step_now = false;
    platform::SocketHandle log = platform::kNoSocket;         // readable: target text
    platform::SocketHandle request = platform::kNoSocket;     // readable: a request
    platform::SocketHandle replying = platform::kNoSocket;    // writable: a reply goes on
    platform::SocketHandle connecting = platform::kNoSocket;  // writable: a connect ends
    std::optional<std::int32_t> deadline;
};

}  // namespace quorvel
