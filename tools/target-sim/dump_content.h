// What the simulated target writes into dump files. Both contents are
// deterministic so a test can predict every byte.
#pragma once

#include <cstdint>
#include <span>
#include <string>

namespace quorvel::sim {

// Memory "contents": the byte at address a is a & 0xFF, so byte i of a dump
// from `address` is (address + i) & 0xFF. Fills `out` with the dump's bytes
// from `offset` on.
void FillMemory(std::uint32_t address, std::uint32_t offset, std::span<std::uint8_t> out);

// A register set as text: 32 lines "REGSET <set> R<k> <hex>\n", k = 0..31, the
// value being (set << 16) | k in 8 lower-case hex digits.
std::string RegisterDump(std::uint32_t set);

}  // namespace quorvel::sim
