// A program load through the link core driven one poll step per 1 ms tick,
// as a front end on a fixed timer drives it: the rate the command line is
// measured against.
#pragma once

#include <cstddef>
#include <string>

namespace quorvel::bench {

// The simulated loader on 127.0.0.1 reads `path` (`size` bytes) `chunk`
// bytes at a time; MiB/s from its "Loading" line to its "Loaded" line, or 0
// when the load failed or took longer than two minutes.
double TickedLoad(const std::string& path, std::size_t size, std::size_t chunk);

}  // namespace quorvel::bench
