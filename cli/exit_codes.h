// What quorvel-cli's exit status means; --help and README list the same.
#pragma once

#include "platform/ctrl_events.h"

namespace quorvel::cli {

inline constexpr int kExitDone = 0;
// Something failed on the target's side: --fail-on matched, a command could
// not be sent, a dump was not written.
inline constexpr int kExitTargetFailed = 1;
inline constexpr int kExitUsage = 2;
inline constexpr int kExitUnreachable = 3;
inline constexpr int kExitLogPortTaken = 4;
// Standard output could not be written: a full disk, a closed descriptor,
// an I/O error.
inline constexpr int kExitOutputFailed = 5;
// Another front end sharing the link took the target from this command's
// run: its run, reset or shut-down came after this run was sent.
inline constexpr int kExitTargetTaken = 6;
inline constexpr int kExitTimeout = 124;
// A Ctrl event ended the session, files closed and output written: the
// status a shell shows for a program the matching signal killed. A reader of
// standard output that went away counts as SIGPIPE.
inline constexpr int ExitBySignal(platform::CtrlEvent event) {
    return platform::ExitStatusFor(event);
}
inline constexpr int kExitHangUp = ExitBySignal(platform::CtrlEvent::kHungUp);            // 129
inline constexpr int kExitInterrupted = ExitBySignal(platform::CtrlEvent::kInterrupted);  // 130
inline constexpr int kExitBrokenPipe = platform::kExitBrokenPipe;                         // 141
inline constexpr int kExitTerminated = ExitBySignal(platform::CtrlEvent::kTerminated);    // 143

}  // namespace quorvel::cli
