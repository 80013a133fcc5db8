/*
 * Narrows a view into the caller's datagram, copying nothing.
 */
#include "console_text.h"

namespace quorvel {

std::optional<std::string_view> ConsoleText(std::string_view datagram) {
    // With no zero byte, find gives npos and all is kept.
    std::string_view text = datagram.substr(0, datagram.find('\0'));
    if (text.empty() || text.back() == '.') {
        return std::nullopt;
    }
    text.remove_suffix(1);
    return text;
}

}  // namespace quorvel
