// The memory-dump window reads its start address and size as hexadecimal.
#pragma once

#include <cstdint>
#include <string>

namespace quorvel {

// Upper-cases the text, skips a leading "0X" and reads hexadecimal digits up
// to the first character that is not one. Never fails: no digit gives 0, and
// of a longer number only the last eight digits remain.
std::uint32_t ParseHex(const std::string& text);

}  // namespace quorvel
