// The target's bytes where quorvel-cli speaks of them on standard error: no
// control character of the target's reaches the terminal as one.
#pragma once

#include <cstddef>
#include <string>
#include <string_view>

namespace quorvel::cli {

// True when the bytes are well-formed UTF-8 (no overlong forms, no
// surrogates, nothing above U+10FFFF).
bool IsUtf8(std::string_view bytes);

// The text with control characters, and every byte above 0x7F when the text
// is not UTF-8, written as \xNN; cut after `most` bytes of the original with
// "..." when longer.
std::string Printable(std::string_view bytes, std::size_t most);

}  // namespace quorvel::cli
