#include "ip_address.h"

#include <array>
#include <cstring>

namespace quorvel::platform {

bool ParseAddress(const std::string& text, std::uint32_t* address) {
    std::array<unsigned char, 4> bytes{};
    std::size_t at = 0;
    for (std::size_t part = 0; part < bytes.size(); ++part) {
        if (part > 0) {
            if (at >= text.size() || text[at] != '.') {
                return false;
            }
            ++at;
        }
        const std::size_t begin = at;
        unsigned value = 0;
        while (at < text.size() && at - begin < 3 && text[at] >= '0' && text[at] <= '9') {
            value = value * 10 + static_cast<unsigned>(text[at] - '0');
            ++at;
        }
        const std::size_t digits = at - begin;
        if (digits == 0 || value > 255 || (digits > 1 && text[begin] == '0')) {
            return false;
        }
        bytes[part] = static_cast<unsigned char>(value);
    }
    if (at != text.size()) {
        return false;
    }
    // The bytes in the order they are written are the order on the wire.
    std::memcpy(address, bytes.data(), bytes.size());
    return true;
}

std::string AddressText(std::uint32_t address) {
    std::array<unsigned char, 4> bytes{};
    std::memcpy(bytes.data(), &address, bytes.size());
    std::string text;
    for (std::size_t part = 0; part < bytes.size(); ++part) {
        if (part > 0) {
            text += '.';
        }
        text += std::to_string(bytes[part]);
    }
    return text;
}

}  // namespace quorvel::platform
