// The ceiling a load through Quorvel is held against: a minimal file
// server, written as a C programmer would write it for this one job. It
// connects to the target, asks it to run a program and answers its file
// requests from the PC's files with blocking calls, one reply in one send,
// nothing else: no event loop, no front ends, no progress.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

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

// The connection and the run command of ServeOneLoad: the connected socket,
// -1 when either failed. Its blocking calls give up after `limit_ms`.
int ConnectAndRun(const std::string& address, std::uint16_t request_port,
                  std::uint16_t command_port, const std::string& path, int limit_ms);

// The server's answer to one request at a time, for a caller that waits for
// the socket in a loop of its own: the same calls, in the same order.
class RequestAnswerer {
  public:
    enum class Answered {
        kOne,         // more are to come
        kFileClosed,  // the load is over
        kFailed,      // the connection failed or said what the server cannot answer
    };

    explicit RequestAnswerer(int socket);
    // Reads one whole request, blocking until it is there, and answers it.
    Answered AnswerOne();
    std::size_t requests() const { return requests_; }

  private:
    int socket_;
    std::vector<std::uint8_t> reply_;
    std::size_t requests_ = 0;
};

}  // namespace quorvel::bench
