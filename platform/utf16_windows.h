// Windows names its files in UTF-16; the target and the rest of the program
// speak UTF-8.
#pragma once

#include <optional>
#include <string>

namespace quorvel::platform {

// Nothing when `text` is not UTF-8: no Windows name can be made from it.
std::optional<std::wstring> Utf16(const std::string& text);
// A lone surrogate, which Windows allows in names, becomes U+FFFD.
std::string Utf8(const std::wstring& text);

}  // namespace quorvel::platform
