/*
 * Cuts a dotted address into four strings in one pass, without checking for digits: "1234.5" gives
 * "123", "5" and two empty parts.
 */
#include "address_split.h"

namespace quorvel {

std::array<std::string, 4> SplitAddress(const std::string& text) {
    std::array<std::string, 4> parts;
    std::size_t part = 0;
    for (const char c : text.substr(0, kAddressChars)) {
        if (c == '.') {
            if (++part == parts.size()) {
                break;
            }
        } else if (parts[part].size() < kPartChars) {
            parts[part] += c;
        }
    }
    return parts;
}

}  // namespace quorvel
