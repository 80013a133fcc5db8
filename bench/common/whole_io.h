// Blocking reads and writes of a whole buffer, for the benchmarks' plain
// servers and loaders: what a minimal program on the other end does.
#pragma once

#include <cstddef>
#include <cstdint>

namespace quorvel::bench {

// False once the peer has closed or the socket failed.
bool ReadAll(int fd, std::uint8_t* data, std::size_t count);
bool WriteAll(int fd, const std::uint8_t* data, std::size_t count);

}  // namespace quorvel::bench
