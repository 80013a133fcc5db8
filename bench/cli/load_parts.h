// The two ends of a timed load for bench/cli_bench.py, each run in its own
// network namespace: the simulated loader that times its reads, and the
// minimal file server that serves it.
#pragma once

#include <cstddef>
#include <string>

namespace quorvel::bench {

// The simulated target at `address`, its text to `host`, loading in reads
// of `chunk` bytes, until SIGTERM or `seconds` have passed. It prints its
// lines as "[out] TEXT", after each load "[reads] COUNT MEDIAN_US P90_US
// MAX_US ELAPSED_US CPU_NS SLEEPS" (the load's time from its "Loading" line to its
// "Loaded" line, and over the same span the CPU time of every thread of
// the process named by a line "watch PID" on stdin and the sleeps of its
// main thread, -1 when none was named), and "[sim] ready" once it listens.
// Exit status 1 on a protocol error or a failed start.
int RunTimedTarget(const std::string& address, const std::string& host, std::size_t chunk,
                   double seconds);

// The file server connects to the target at `address` and serves one load
// of `path`; prints "REQUESTS CPU_SECONDS WAKE_UPS". Status 1 on failure.
int ServeForTarget(const std::string& address, const std::string& path);

}  // namespace quorvel::bench
