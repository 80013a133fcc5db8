// What a pipe's own end can tell of the pipe: Windows gives anonymous pipes
// no readiness to wait on, so the wait and the output stream ask.
#pragma once

#include <windows.h>

#include <optional>

namespace quorvel::platform {

struct PipeState {
    bool other_end_gone = false;
    // The room the pipe reports for writing from this end. A reader waiting
    // in a read takes its size from it, so 0 does not always mean full.
    unsigned long write_room = 0;
};

// Nothing when `pipe` is no pipe or the system does not tell.
std::optional<PipeState> StateOfPipe(HANDLE pipe);

}  // namespace quorvel::platform
