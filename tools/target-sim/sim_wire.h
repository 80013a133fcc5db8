// The loader's view of the wire: codes, fixed sizes and byte order. Kept apart
// from the host's packet header on purpose, so that a mistake there shows up
// as a disagreement in the tests instead of being mirrored here.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>

namespace quorvel::sim {

namespace wire {
inline constexpr std::size_t kHeader = 6;
inline constexpr std::size_t kPath = 256;
inline constexpr std::size_t kArgBlock = 256;

inline constexpr std::uint32_t kReset = 0xBABE0201;
inline constexpr std::uint32_t kExecIop = 0xBABE0202;
inline constexpr std::uint32_t kExecEe = 0xBABE0203;
inline constexpr std::uint32_t kPowerOff = 0xBABE0204;
inline constexpr std::uint32_t kDumpMem = 0xBABE0207;
inline constexpr std::uint32_t kStartVu = 0xBABE0208;
inline constexpr std::uint32_t kStopVu = 0xBABE0209;
inline constexpr std::uint32_t kDumpRegs = 0xBABE020A;

inline constexpr std::uint32_t kOpen = 0xBABE0111;
inline constexpr std::uint32_t kClose = 0xBABE0121;
inline constexpr std::uint32_t kRead = 0xBABE0131;
inline constexpr std::uint32_t kWrite = 0xBABE0141;
inline constexpr std::uint32_t kLseek = 0xBABE0151;
inline constexpr std::uint32_t kDopen = 0xBABE0161;
inline constexpr std::uint32_t kDclose = 0xBABE0171;
inline constexpr std::uint32_t kDread = 0xBABE0181;

inline constexpr std::size_t kReplySize = 10;
inline constexpr std::size_t kReadReplySize = 14;
inline constexpr std::size_t kDreadReplySize = 306;

// Open flags the loader asks for.
inline constexpr std::uint32_t kOpenRead = 0x0001;
inline constexpr std::uint32_t kOpenWriteCreateTruncate = 0x0602;
}  // namespace wire

inline void StoreBe32(std::uint8_t* p, std::uint32_t v) {
    p[0] = static_cast<std::uint8_t>(v >> 24);
    p[1] = static_cast<std::uint8_t>(v >> 16);
    p[2] = static_cast<std::uint8_t>(v >> 8);
    p[3] = static_cast<std::uint8_t>(v);
}

inline void StoreBe16(std::uint8_t* p, std::uint16_t v) {
    p[0] = static_cast<std::uint8_t>(v >> 8);
    p[1] = static_cast<std::uint8_t>(v);
}

inline std::uint32_t LoadBe32(const std::uint8_t* p) {
    return (std::uint32_t{p[0]} << 24) | (std::uint32_t{p[1]} << 16) | (std::uint32_t{p[2]} << 8) |
           std::uint32_t{p[3]};
}

inline std::uint16_t LoadBe16(const std::uint8_t* p) {
    return static_cast<std::uint16_t>((p[0] << 8) | p[1]);
}

inline std::uint32_t LoadLe32(const std::uint8_t* p) {
    return std::uint32_t{p[0]} | (std::uint32_t{p[1]} << 8) | (std::uint32_t{p[2]} << 16) |
           (std::uint32_t{p[3]} << 24);
}

// Text of a fixed-width field: up to its first NUL, or the whole field.
inline std::string FieldText(const std::uint8_t* p, std::size_t width) {
    std::size_t n = 0;
    while (n < width && p[n] != 0) {
        ++n;
    }
    return std::string(reinterpret_cast<const char*>(p), n);
}

}  // namespace quorvel::sim
