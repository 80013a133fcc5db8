// What quorvel-cli's exit status means; --help and README list the same.
#pragma once

#include <csignal>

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
// A signal ended the session, files closed and output written: 128 and the
// signal's number, the status a shell shows for a program the signal
// killed. A reader of standard output that went away counts as SIGPIPE.
inline constexpr int ExitBySignal(int signal) {
    return 128 + signal;
}
inline constexpr int kExitHangUp = ExitBySignal(SIGHUP);       // 129
inline constexpr int kExitInterrupted = ExitBySignal(SIGINT);  // 130
inline constexpr int kExitBrokenPipe = ExitBySignal(SIGPIPE);  // 141
inline constexpr int kExitTerminated = ExitBySignal(SIGTERM);  // 143

}  // namespace quorvel::cli
