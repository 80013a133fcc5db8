// Target text for the console benchmarks: numbered 80-byte lines sent as
// datagrams from the target's address, paced as a program printing in a loop.
#pragma once

#include <atomic>
#include <cstdint>

namespace quorvel::bench {

enum class LineLook {
    kPlain,
    // Four colour and weight escapes in each line, as homebrew programs print.
    kColoured,
};

// Sends `count` lines to the port at `rate` a second, then sets `done`.
void SendLines(std::uint16_t port, int rate, long count, std::atomic<bool>* done, LineLook look);

}  // namespace quorvel::bench
