/*
 * Cuts dotted text into four parts by a lenient scan, and separately puts into words why the
 * strict platform parser refuses a text. AddressRefusal wraps AddressProblem, where the parser
 * alone decides what is accepted; the checks after it only choose the reason.
 */
#include "address_split.h"

#include <vector>

#include "platform/ip_address.h"

namespace quorvel {

std::array<std::string, 4> SplitAddress(const std::string& text) {
    std::array<std::string, 4> parts;
    std::size_t part = 0;
    for (const char c : text.substr(0, kAddressChars)) {
        if (c == '.') {
            // The index moves on before it is compared, so the fourth '.' ends the loop before
            // parts[4] could be touched: "1.2.3.4.5" gives 1, 2, 3 and 4.
            if (++part == parts.size()) {
                break;
            }
        } else if (parts[part].size() < kPartChars) {
            parts[part] += c;
        }
    }
    return parts;
}

std::string AddressProblem(const std::string& text) {
    std::uint32_t parsed = 0;
    if (platform::ParseAddress(text, &parsed)) {
        return "";
    }
    if (text.empty()) {
        return "it is empty";
    }
    // Starting with one part makes n dots give n + 1 parts, empty ones included.
    std::vector<std::string> parts(1);
    for (const char c : text) {
        if (c == '.') {
            parts.emplace_back();
        } else {
            parts.back() += c;
        }
    }
    if (parts.size() != 4) {
        return "it has " + std::to_string(parts.size()) + (parts.size() == 1 ? " part" : " parts") +
               ", and an address is four numbers joined by dots";
    }
    for (std::size_t i = 0; i < parts.size(); ++i) {
        const std::string& part = parts[i];
        const std::string which = "part " + std::to_string(i + 1);
        if (part.empty()) {
            return which + " is empty";
        }
        if (part.find_first_not_of("0123456789") != std::string::npos) {
            return which + " (\"" + part + "\") is not a decimal number";
        }
        if (part.size() > 1 && part[0] == '0') {
            // Older programs read such a part as octal: 010 as 8.
            return which + " (\"" + part + "\") has a leading zero";
        }
        // The part is all digits and not empty by now, and the size is tested first, so std::stoi
        // gets at most three digits and cannot throw.
        if (part.size() > 3 || std::stoi(part) > 255) {
            return which + " (" + part + ") is above 255";
        }
    }
    return "it is not four numbers from 0 to 255";
}

std::string AddressRefusal(const std::string& text, const std::string& from) {
    const std::string problem = AddressProblem(text);
    if (problem.empty()) {
        return "";
    }
    return "\"" + text + "\"" + (from.empty() ? "" : " (" + from + ")") +
           " is not an IPv4 address: " + problem;
}

}  // namespace quorvel
