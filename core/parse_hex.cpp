/*
 * Turns hexadecimal text into a 32-bit number, four bits a digit, in two ways that differ in what
 * they do with bad text. One stops and keeps what it has, the other gives no number at all.
 */
#include "parse_hex.h"

#include <algorithm>
#include <cctype>
#include <string_view>

namespace quorvel {
namespace {

// Upper-case only: the text is upper-cased before the look-up.
constexpr std::string_view kDigits = "0123456789ABCDEF";

}  // namespace

std::uint32_t ParseHex(const std::string& text) {
    std::string upper = text;
    std::transform(upper.begin(), upper.end(), upper.begin(),
                   [](unsigned char c) { return static_cast<char>(std::toupper(c)); });
    std::string_view rest = upper;
    // On a text shorter than two characters substr gives what there is, so no length check is
    // needed.
    if (rest.substr(0, 2) == "0X") {
        rest.remove_prefix(2);
    }
    std::uint32_t result = 0;
    for (const char c : rest) {
        const std::size_t digit = kDigits.find(c);
        if (digit == std::string_view::npos) {
            break;
        }
        // The shift pushes the oldest digit out at the top: "123456789" gives 0x23456789.
        result = result << 4 | static_cast<std::uint32_t>(digit);
    }
    return result;
}

std::optional<std::uint32_t> ParseHexStrict(std::string_view text) {
    if (text.size() >= 2 && text[0] == '0' && (text[1] == 'x' || text[1] == 'X')) {
        text.remove_prefix(2);
    }
    // With at most eight digits the shift below loses nothing. Leading zeros count, so "000000001"
    // is refused.
    if (text.empty() || text.size() > 8) {
        return std::nullopt;
    }
    std::uint32_t result = 0;
    for (const char c : text) {
        const std::size_t digit =
            kDigits.find(static_cast<char>(std::toupper(static_cast<unsigned char>(c))));
        if (digit == std::string_view::npos) {
            return std::nullopt;
        }
        result = result << 4 | static_cast<std::uint32_t>(digit);
    }
    return result;
}

}  // namespace quorvel
