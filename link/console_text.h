// What the console shows of one datagram of the target's text.
#pragma once

#include <optional>
#include <string_view>

namespace quorvel {

// The text up to its first zero byte, without its last character: the
// loader ends progress texts with '.', which stay off the console (nothing
// then), and anything else with its own line feed, which the console adds
// anyway. Nothing for an empty text.
std::optional<std::string_view> ConsoleText(std::string_view datagram);

}  // namespace quorvel
