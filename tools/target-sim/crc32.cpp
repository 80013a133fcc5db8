#include "crc32.h"

#include <array>

namespace quorvel::sim {
namespace {

constexpr std::array<std::uint32_t, 256> MakeTable() {
    std::array<std::uint32_t, 256> table{};
    for (std::uint32_t i = 0; i < 256; ++i) {
        std::uint32_t c = i;
        for (int k = 0; k < 8; ++k) {
            c = (c & 1) ? 0xEDB88320u ^ (c >> 1) : c >> 1;
        }
        table[i] = c;
    }
    return table;
}

constexpr std::array<std::uint32_t, 256> kTable = MakeTable();

}  // namespace

void Crc32::Update(std::span<const std::uint8_t> bytes) {
    for (std::uint8_t b : bytes) {
        state_ = kTable[(state_ ^ b) & 0xFF] ^ (state_ >> 8);
    }
}

}  // namespace quorvel::sim
