/*
 * Computes each byte or line from the arguments alone and keeps no state, so pieces may be asked
 * for in any order.
 */
#include "dump_content.h"

#include <cstdio>

namespace quorvel::sim {

void FillMemory(std::uint32_t address, std::uint32_t offset, std::span<std::uint8_t> out) {
    for (std::size_t i = 0; i < out.size(); ++i) {
        // Addresses from 0x1FE on give FE, FF, 00, 01.
        out[i] = static_cast<std::uint8_t>((address + offset + i) & 0xFF);
    }
}

std::string RegisterDump(std::uint32_t set) {
    std::string text;
    for (std::uint32_t k = 0; k < 32; ++k) {
        char line[64];
        std::snprintf(line, sizeof line, "REGSET %u R%u %08x\n", set, k, (set << 16) | k);
        text += line;
    }
    return text;
}

}  // namespace quorvel::sim
