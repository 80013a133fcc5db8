#include "crc32.h"

#include <array>

namespace quorvel::sim {
namespace {

using Tables = std::array<std::array<std::uint32_t, 256>, 8>;

// Eight tables let the loop take eight bytes a step ("slicing by eight"): a
// byte at a time kept the simulated target busy longer than the host it
// stands in for, so benchmarks measured the checksum instead of the link.
constexpr Tables MakeTables() {
    Tables tables{};
    for (std::uint32_t i = 0; i < 256; ++i) {
        std::uint32_t c = i;
        for (int k = 0; k < 8; ++k) {
            c = (c & 1) ? 0xEDB88320u ^ (c >> 1) : c >> 1;
        }
        tables[0][i] = c;
    }
    for (std::size_t t = 1; t < tables.size(); ++t) {
        for (std::uint32_t i = 0; i < 256; ++i) {
            const std::uint32_t prev = tables[t - 1][i];
            tables[t][i] = tables[0][prev & 0xFF] ^ (prev >> 8);
        }
    }
    return tables;
}

constexpr Tables kTables = MakeTables();

std::uint32_t Byte(std::uint32_t state, std::uint8_t b) {
    return kTables[0][(state ^ b) & 0xFF] ^ (state >> 8);
}

}  // namespace

void Crc32::Update(std::span<const std::uint8_t> bytes) {
    const std::uint8_t* p = bytes.data();
    std::size_t left = bytes.size();
    std::uint32_t c = state_;
    for (; left >= 8; p += 8, left -= 8) {
        const std::uint32_t low = c ^ (p[0] | p[1] << 8 | p[2] << 16 | std::uint32_t{p[3]} << 24);
        c = kTables[7][low & 0xFF] ^ kTables[6][(low >> 8) & 0xFF] ^
            kTables[5][(low >> 16) & 0xFF] ^ kTables[4][low >> 24] ^ kTables[3][p[4]] ^
            kTables[2][p[5]] ^ kTables[1][p[6]] ^ kTables[0][p[7]];
    }
    for (; left > 0; ++p, --left) {
        c = Byte(c, *p);
    }
    state_ = c;
}

}  // namespace quorvel::sim
