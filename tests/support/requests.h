// Request packets as the target's loader sends them.
#pragma once

#include <algorithm>
#include <array>
#include <cstdint>
#include <cstring>
#include <string>
#include <vector>

#include "link/packet.h"

namespace quorvel::test {

using Bytes = std::vector<std::uint8_t>;

// Lays out the header, then each word big-endian, then, with `with_path`, a path field of fixed
// size. OpenRequest has one word, so its path starts at kHeaderSize + 4.
inline Bytes Packet(std::uint32_t code, std::initializer_list<std::uint32_t> words,
                    const std::string& path = {}, bool with_path = false) {
    // The size is settled first because the header carries it, in 16 bits. The zero fill also pads
    // a path shorter than its field.
    Bytes out(kHeaderSize + 4 * words.size() + (with_path ? kPathField : 0), 0);
    PutHeader(out.data(), code, static_cast<std::uint16_t>(out.size()));
    std::size_t at = kHeaderSize;
    for (std::uint32_t w : words) {
        PutBe32(out.data() + at, w);
        at += 4;
    }
    if (with_path) {
        // A path of kPathField bytes or more fills the field and leaves no ending zero.
        std::memcpy(out.data() + at, path.data(), std::min(path.size(), kPathField));
    }
    return out;
}

inline Bytes OpenRequest(const std::string& path, std::uint32_t flags) {
    return Packet(code::kOpen, {flags}, path, true);
}
inline Bytes CloseRequest(std::int32_t fd) {
    return Packet(code::kClose, {static_cast<std::uint32_t>(fd)});
}
inline Bytes ReadRequest(std::int32_t fd, std::uint32_t count) {
    return Packet(code::kRead, {static_cast<std::uint32_t>(fd), count});
}
inline Bytes WriteRequest(std::int32_t fd, const Bytes& data) {
    Bytes out = Packet(code::kWrite,
                       {static_cast<std::uint32_t>(fd), static_cast<std::uint32_t>(data.size())});
    // The data is added after the header was filled in, so the header's length leaves it out: for
    // 10 bytes of data it says kHeaderSize + 8, and the second word says 10.
    out.insert(out.end(), data.begin(), data.end());
    return out;
}
inline Bytes LseekRequest(std::int32_t fd, std::int32_t offset, std::int32_t origin) {
    return Packet(code::kLseek, {static_cast<std::uint32_t>(fd), static_cast<std::uint32_t>(offset),
                                 static_cast<std::uint32_t>(origin)});
}
inline Bytes DopenRequest(const std::string& path) {
    return Packet(code::kDopen, {0}, path, true);
}
inline Bytes DreadRequest() {
    return Packet(code::kDread, {0});
}
inline Bytes DcloseRequest() {
    return Packet(code::kDclose, {0});
}

// An argument block: the strings one after the other, each ended by a zero.
inline std::array<std::uint8_t, kArgBlockSize> ArgBlock(
    std::initializer_list<std::string> strings) {
    std::array<std::uint8_t, kArgBlockSize> block{};
    std::size_t at = 0;
    for (const std::string& s : strings) {
        // The caller keeps the strings, with one zero for each, within kArgBlockSize.
        std::memcpy(block.data() + at, s.data(), s.size());
        at += s.size() + 1;
    }
    return block;
}

// Needs a reply of at least 10 bytes; the cast brings back negative results.
inline std::int32_t Result(const Bytes& reply) {
    return static_cast<std::int32_t>(GetBe32(reply.data() + 6));
}

}  // namespace quorvel::test
