// The ceiling a load through Quorvel is held against: a minimal file
// server, written as a C programmer would write it for this one job. It
// connects to the target, asks it to run a program and answers its file
// requests from the PC's files with blocking calls, one reply in one send,
// nothing else: no event loop, no front ends, no progress.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>

namespace quorvel::bench {

struct ServedLoad {
    // Requests answered; 0 on failure.
    std::size_t requests = 0;
    // CPU time and voluntary context switches (sleeps) of the serving thread
    // from the run command to the last reply.
    double cpu_seconds = 0;
    long wake_ups = 0;
};

// Connects to the target's request port at `address`, sends it the command
// to run "host:`path`" and serves its requests until it closes the file it
// loads, for `limit_ms` at most.
ServedLoad ServeOneLoad(const std::string& address, std::uint16_t request_port,
                        std::uint16_t command_port, const std::string& path, int limit_ms);

}  // namespace quorvel::bench
