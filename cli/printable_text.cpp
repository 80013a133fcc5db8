#include "printable_text.h"

#include <cstdint>
#include <cstdio>

namespace quorvel::cli {
namespace {

// The length of the well-formed UTF-8 sequence at the start of `rest`, 0
// when there is none.
std::size_t SequenceLength(std::string_view rest) {
    const auto byte = [&rest](std::size_t i) { return static_cast<std::uint8_t>(rest[i]); };
    const std::uint8_t lead = byte(0);
    if (lead < 0x80) {
        return 1;
    }
    std::size_t length = 0;
    std::uint8_t low = 0x80;   // the second byte's range, which rules out
    std::uint8_t high = 0xBF;  // overlong forms, surrogates and > U+10FFFF
    if (lead >= 0xC2 && lead <= 0xDF) {
        length = 2;
    } else if (lead >= 0xE0 && lead <= 0xEF) {
        length = 3;
        low = lead == 0xE0 ? 0xA0 : 0x80;
        high = lead == 0xED ? 0x9F : 0xBF;
    } else if (lead >= 0xF0 && lead <= 0xF4) {
        length = 4;
        low = lead == 0xF0 ? 0x90 : 0x80;
        high = lead == 0xF4 ? 0x8F : 0xBF;
    } else {
        return 0;
    }
    if (rest.size() < length || byte(1) < low || byte(1) > high) {
        return 0;
    }
    for (std::size_t i = 2; i < length; ++i) {
        if (byte(i) < 0x80 || byte(i) > 0xBF) {
            return 0;
        }
    }
    return length;
}

}  // namespace

bool IsUtf8(std::string_view bytes) {
    while (!bytes.empty()) {
        const std::size_t length = SequenceLength(bytes);
        if (length == 0) {
            return false;
        }
        bytes.remove_prefix(length);
    }
    return true;
}

std::string Printable(std::string_view bytes, std::size_t most) {
    const bool utf8 = IsUtf8(bytes);
    const bool cut = bytes.size() > most;
    std::string shown;
    std::size_t at = 0;
    while (at < bytes.size() && at < most) {
        const auto c = static_cast<std::uint8_t>(bytes[at]);
        const std::size_t length = utf8 ? SequenceLength(bytes.substr(at)) : 1;
        // C1 controls (U+0080 to U+009F) are escapes to some terminals too.
        const bool c1 = utf8 && c == 0xC2 && static_cast<std::uint8_t>(bytes[at + 1]) < 0xA0;
        if (c < 0x20 || c == 0x7F || (c >= 0x80 && !utf8) || c1) {
            for (std::size_t i = 0; i < (c1 ? 2 : 1); ++i) {
                char escaped[8];
                std::snprintf(escaped, sizeof escaped, "\\x%02X",
                              static_cast<std::uint8_t>(bytes[at + i]));
                shown += escaped;
            }
            at += c1 ? 2 : 1;
        } else if (c >= 0x80 && at + length > most) {
            break;  // a character is not cut in two
        } else {
            shown.append(bytes.substr(at, length));
            at += length;
        }
    }
    if (cut) {
        shown += "...";
    }
    return shown;
}

}  // namespace quorvel::cli
