// The register sets the target can dump, by the number the target knows
// each by.
#pragma once

#include <cstdint>

namespace quorvel {

// The number of a register set from the dump window's list entry: the first
// entry ("* ALL *") is 10, entries 1 to 10 their index plus one, later ones
// their index, and no entry (-1) gives 0.
std::int32_t RegisterSetNumber(int entry);

}  // namespace quorvel
