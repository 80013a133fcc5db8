// printf-style formatting into a std::string, for short messages and lines.
#pragma once

#include <cstdio>
#include <string>

namespace quorvel::sim {

template <typename... Values>
std::string FormatText(const char* format, Values... values) {
    const int size = std::snprintf(nullptr, 0, format, values...);
    if (size <= 0) {
        return {};
    }
    std::string text(static_cast<std::size_t>(size) + 1, '\0');
    std::snprintf(text.data(), text.size(), format, values...);
    text.resize(static_cast<std::size_t>(size));
    return text;
}

}  // namespace quorvel::sim
