// The ceiling a load through the file service is held against: the target
// asks for a piece, the host answers with it, nothing else, over plain TCP.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>

namespace quorvel::bench {

struct LoopFigures {
    // Piece data moved; 0 on failure.
    double mib_per_second = 0;
    // CPU time of the answering thread for each request it answered.
    double answer_cpu_us_per_request = 0;
};

// Both ends in this process over 127.0.0.1, each in a thread of its own.
LoopFigures LoopbackRequestReply(std::size_t total, std::size_t chunk);

// The answering end alone: listens on `port` on every address, takes one
// connection and answers `count` requests with `chunk` bytes each. False on
// failure or when no one came within `wait_ms`.
bool AnswerRequests(std::uint16_t port, std::size_t chunk, std::size_t count, int wait_ms);

// The asking end alone: connects to `address`:`port` and asks `count` times;
// MiB/s of piece data, 0 on failure.
double AskRequests(const std::string& address, std::uint16_t port, std::size_t chunk,
                   std::size_t count);

}  // namespace quorvel::bench
