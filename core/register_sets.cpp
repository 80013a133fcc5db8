/*
 * Looks up the fixed table of register sets by list position, by name or by shared number.
 */
#include "register_sets.h"

#include <algorithm>
#include <cctype>

namespace quorvel {

std::int32_t RegisterSetNumber(int entry) {
    if (entry < 0 || entry >= static_cast<int>(kRegisterSets.size())) {
        return 0;
    }
    return kRegisterSets[static_cast<std::size_t>(entry)].number;
}

// Only the given name is lowered, so the table's names must stay lower-case. Lengths must match
// too: "vu" does not find "vu0".
const RegisterSet* FindRegisterSet(std::string_view name) {
    const auto same = [name](const RegisterSet& set) {
        return std::equal(
            set.name.begin(), set.name.end(), name.begin(), name.end(),
            [](char a, char b) { return a == std::tolower(static_cast<unsigned char>(b)); });
    };
    const auto found = std::find_if(kRegisterSets.begin(), kRegisterSets.end(), same);
    return found == kRegisterSets.end() ? nullptr : &*found;
}

// Compares addresses, so `set` must be the table's own entry, not a copy. "vu1" gives "vu0"; "vu0"
// gives nothing.
const RegisterSet* SameNumberAs(const RegisterSet& set) {
    const auto first =
        std::find_if(kRegisterSets.begin(), kRegisterSets.end(),
                     [&set](const RegisterSet& other) { return other.number == set.number; });
    return &*first == &set ? nullptr : &*first;
}

}  // namespace quorvel
