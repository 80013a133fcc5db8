// Wire format shared by every command, request and reply: a 6-byte header
// (code, total length), packed bodies, integers in network byte order.
#pragma once

#include <cstddef>
#include <cstdint>

namespace quorvel {

struct PacketHeader {
    std::uint32_t code;
    std::uint16_t length;  // whole packet, header included
};

inline constexpr std::size_t kHeaderSize = 6;
inline constexpr std::size_t kPathField = 256;
inline constexpr std::size_t kArgBlockSize = 256;

namespace code {
// Commands, host to target, one datagram each.
inline constexpr std::uint32_t kReset = 0xBABE0201;
inline constexpr std::uint32_t kExecIop = 0xBABE0202;
inline constexpr std::uint32_t kExecEe = 0xBABE0203;
inline constexpr std::uint32_t kPowerOff = 0xBABE0204;
inline constexpr std::uint32_t kDumpMem = 0xBABE0207;
inline constexpr std::uint32_t kStartVu = 0xBABE0208;
inline constexpr std::uint32_t kStopVu = 0xBABE0209;
inline constexpr std::uint32_t kDumpRegs = 0xBABE020A;

// Requests, target to host; each reply carries the request's code plus one.
inline constexpr std::uint32_t kOpen = 0xBABE0111;
inline constexpr std::uint32_t kClose = 0xBABE0121;
inline constexpr std::uint32_t kRead = 0xBABE0131;
inline constexpr std::uint32_t kWrite = 0xBABE0141;
inline constexpr std::uint32_t kLseek = 0xBABE0151;
inline constexpr std::uint32_t kDopen = 0xBABE0161;
inline constexpr std::uint32_t kDclose = 0xBABE0171;
inline constexpr std::uint32_t kDread = 0xBABE0181;

constexpr std::uint32_t ReplyTo(std::uint32_t request) {
    return request + 1;
}
}  // namespace code

// Packet lengths the host fills in.
namespace length {
inline constexpr std::uint16_t kHeaderOnly = 6;
inline constexpr std::uint16_t kExec = 266;
inline constexpr std::uint16_t kDumpMem = 270;
inline constexpr std::uint16_t kVu = 10;
inline constexpr std::uint16_t kDumpRegs = 266;
inline constexpr std::uint16_t kReply = 10;
inline constexpr std::uint16_t kReadReply = 14;
inline constexpr std::uint16_t kDreadReply = 306;
}  // namespace length

// Body bytes each request handler reads after the header.
namespace body {
inline constexpr std::size_t kOpen = 260;
inline constexpr std::size_t kClose = 4;
inline constexpr std::size_t kRead = 8;
inline constexpr std::size_t kWrite = 8;
inline constexpr std::size_t kLseek = 12;
inline constexpr std::size_t kDopen = 260;
inline constexpr std::size_t kDclose = 4;
inline constexpr std::size_t kDread = 4;
}  // namespace body

inline void PutBe32(std::uint8_t* p, std::uint32_t v) {
    p[0] = static_cast<std::uint8_t>(v >> 24);
    p[1] = static_cast<std::uint8_t>(v >> 16);
    p[2] = static_cast<std::uint8_t>(v >> 8);
    p[3] = static_cast<std::uint8_t>(v);
}

inline void PutBe16(std::uint8_t* p, std::uint16_t v) {
    p[0] = static_cast<std::uint8_t>(v >> 8);
    p[1] = static_cast<std::uint8_t>(v);
}

inline void PutLe32(std::uint8_t* p, std::uint32_t v) {
    p[0] = static_cast<std::uint8_t>(v);
    p[1] = static_cast<std::uint8_t>(v >> 8);
    p[2] = static_cast<std::uint8_t>(v >> 16);
    p[3] = static_cast<std::uint8_t>(v >> 24);
}

inline std::uint32_t GetBe32(const std::uint8_t* p) {
    return (std::uint32_t{p[0]} << 24) | (std::uint32_t{p[1]} << 16) | (std::uint32_t{p[2]} << 8) |
           std::uint32_t{p[3]};
}

inline std::uint16_t GetBe16(const std::uint8_t* p) {
    return static_cast<std::uint16_t>((p[0] << 8) | p[1]);
}

inline void PutHeader(std::uint8_t* p, std::uint32_t code, std::uint16_t length) {
    PutBe32(p, code);
    PutBe16(p + 4, length);
}

inline PacketHeader GetHeader(const std::uint8_t* p) {
    return {GetBe32(p), GetBe16(p + 4)};
}

}  // namespace quorvel
