// The register sets the target can dump: the short name the command line
// takes, the window's list entry and the number the target knows each by.
#pragma once

#include <array>
#include <cstdint>
#include <string_view>

namespace quorvel {

struct RegisterSet {
    std::string_view name;   // the command line's word for it
    std::string_view label;  // its entry in the register dump window's list
    std::int32_t number;     // what the dump command carries
};

// In the window's order. The loader's numbering is not one number per
// entry: "* ALL *" and "IPU" both send 10, "VU0" and "VU1" both send 11.
inline constexpr std::array<RegisterSet, 12> kRegisterSets = {{
    {"all", "* ALL *", 10},
    {"dma", "DMA ", 2},
    {"intc", "Interrupt Controller", 3},
    {"timer", "Timer", 4},
    {"gs", "GS", 5},
    {"sif", "SIF", 6},
    {"fifo", "FIFO", 7},
    {"gif", "GIF", 8},
    {"vif0", "VIFO", 9},
    {"ipu", "IPU", 10},
    {"vu0", "VU0", 11},
    {"vu1", "VU1", 11},
}};

// The number of the window's list entry; no entry (-1) gives 0.
std::int32_t RegisterSetNumber(int entry);

// The set of that name, letter case aside; nothing for another word.
const RegisterSet* FindRegisterSet(std::string_view name);

// The first set in the list that sends the same number as `set`, when that
// is another set: the one whose dump `set` really asks for.
const RegisterSet* SameNumberAs(const RegisterSet& set);

}  // namespace quorvel
