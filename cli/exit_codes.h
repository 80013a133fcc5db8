// What quorvel-cli's exit status means; --help and README list the same.
#pragma once

namespace quorvel::cli {

inline constexpr int kExitDone = 0;
// Something failed on the target's side: --fail-on matched, a command could
// not be sent, a dump was not written.
inline constexpr int kExitTargetFailed = 1;
inline constexpr int kExitUsage = 2;
inline constexpr int kExitUnreachable = 3;
inline constexpr int kExitLogPortTaken = 4;
inline constexpr int kExitTimeout = 124;
inline constexpr int kExitInterrupted = 130;

}  // namespace quorvel::cli
