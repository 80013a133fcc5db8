// The argument block of a run: the "host:" path of the program file and the
// words of the argument text, each ended by a zero byte, in 256 bytes.
#pragma once

#include <array>
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "link/packet.h"

namespace quorvel {

struct ArgBlock {
    std::array<std::uint8_t, kArgBlockSize> bytes{};
    std::int32_t argc = 1;
    bool irx = false;  // the file's name ends in ".irx", in any letter case
};

// The argument text is joined to the path with nothing in between, so an
// argument text meant to add arguments begins with a space; every space in it
// ends a string and adds one to the count. Nothing when "host:", the path, the
// argument text and the final terminator do not fit in the block: a run is
// never cut short or written past the block.
std::optional<ArgBlock> BuildArgBlock(const std::string& path, const std::string& args);

// The block of a run from a command line: "host:" and the path, then each
// word as a string of its own, as a program's argv. Nothing when they do not
// fit in the block.
std::optional<ArgBlock> BuildArgvBlock(const std::string& path,
                                       const std::vector<std::string>& words);

// True when the file's name ends in ".irx", in any letter case: an IOP
// module rather than an EE program.
bool IsIrxPath(const std::string& path);

}  // namespace quorvel
