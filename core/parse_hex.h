// Hexadecimal numbers as the front ends read them: the memory-dump window
// leniently, the command line strictly.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace quorvel {

// Upper-cases the text, skips a leading "0X" and reads hexadecimal digits up
// to the first character that is not one. Never fails: no digit gives 0, and
// of a longer number only the last eight digits remain.
std::uint32_t ParseHex(const std::string& text);

// An optional "0x" or "0X", then 1 to 8 hexadecimal digits in either letter
// case, and nothing else; nothing for any other text.
std::optional<std::uint32_t> ParseHexStrict(std::string_view text);

}  // namespace quorvel
