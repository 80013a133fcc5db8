// CRC-32 as zlib and PNG compute it (reflected polynomial 0xEDB88320, start
// and final XOR 0xFFFFFFFF), so a loaded program can be checked with any
// common tool: "123456789" gives cbf43926.
#pragma once

#include <cstdint>
#include <span>

namespace quorvel::sim {

class Crc32 {
  public:
    void Update(std::span<const std::uint8_t> bytes);
    std::uint32_t Value() const { return ~state_; }

  private:
    std::uint32_t state_ = 0xFFFFFFFFu;
};

}  // namespace quorvel::sim
