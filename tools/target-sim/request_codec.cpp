/*
 * Builds request packets and takes replies apart, without touching a connection. A packet is a
 * big-endian code and length followed by words, a fixed path field or data. The decoders return a
 * value even when the reply departs from the layout and list each departure as text, so a caller
 * can use the one and report the other. They read at fixed offsets without checking the span's
 * size, so the caller must pass a complete reply of the expected length.
 */
#include "request_codec.h"

#include <algorithm>

#include "format_text.h"
#include "sim_wire.h"

namespace quorvel::sim {
namespace {

// The length covers the whole packet, header included, so 70000 bytes are stated as 65535. Zero
// filling matters to WithPath, which relies on it for padding.
std::vector<std::uint8_t> Packet(std::uint32_t code, std::size_t size) {
    std::vector<std::uint8_t> packet(size, 0);
    StoreBe32(packet.data(), code);
    // A write with a huge payload cannot state its length in 16 bits; the host
    // never reads a request's length, so the field is capped.
    StoreBe16(packet.data() + 4, static_cast<std::uint16_t>(std::min<std::size_t>(size, 0xFFFF)));
    return packet;
}

std::vector<std::uint8_t> WithPath(std::uint32_t code, std::uint32_t word,
                                   const std::string& path) {
    std::vector<std::uint8_t> packet = Packet(code, wire::kHeader + 4 + wire::kPath);
    StoreBe32(packet.data() + 6, word);
    // A longer path is cut to the field's size, and one that fills the field has no terminating
    // zero. A shorter one is followed by the zeros from Packet.
    std::copy_n(path.begin(), std::min(path.size(), wire::kPath), packet.begin() + 10);
    return packet;
}

std::vector<std::uint8_t> WithWords(std::uint32_t code,
                                    std::initializer_list<std::uint32_t> words) {
    // Each word takes four bytes, so the three words of an lseek add 12 to the header.
    std::vector<std::uint8_t> packet = Packet(code, wire::kHeader + 4 * words.size());
    std::size_t at = wire::kHeader;
    for (std::uint32_t word : words) {
        StoreBe32(packet.data() + at, word);
        at += 4;
    }
    return packet;
}

// Reads the first six bytes. Both fields are checked even if the first is wrong, so one reply can
// add two problems.
void CheckHeader(std::uint32_t request_code, std::span<const std::uint8_t> reply,
                 std::size_t expected_length, std::vector<std::string>& problems) {
    const std::uint32_t code = LoadBe32(reply.data());
    const std::uint16_t length = LoadBe16(reply.data() + 4);
    const char* name = RequestName(request_code);
    // A reply carries the code of its request plus one.
    if (code != request_code + 1) {
        problems.push_back(
            FormatText("%s reply code 0x%08X, expected 0x%08X", name, code, request_code + 1));
    }
    if (length != expected_length) {
        problems.push_back(
            FormatText("%s reply length field %u, expected %zu", name, length, expected_length));
    }
}

void CheckTime(const TimeRecord& t, const char* which, std::vector<std::string>& problems) {
    // The month is stored plus one, so January is 2 and December 13. The day is not compared with
    // the month's length, so 31 February passes, and the year byte may hold any value.
    const bool plausible = t[0] == 0 && t[7] == 0 && t[1] < 60 && t[2] < 60 && t[3] < 24 &&
                           t[4] >= 1 && t[4] <= 31 && t[5] >= 2 && t[5] <= 13;
    if (!plausible) {
        problems.push_back(FormatText(
            "dread %s time record %02X %02X %02X %02X %02X %02X %02X %02X is no calendar time",
            which, t[0], t[1], t[2], t[3], t[4], t[5], t[6], t[7]));
    }
}

}  // namespace

namespace request {

std::vector<std::uint8_t> Open(const std::string& path, std::uint32_t flags) {
    return WithPath(wire::kOpen, flags, path);
}

std::vector<std::uint8_t> Close(int fd) {
    return WithWords(wire::kClose, {static_cast<std::uint32_t>(fd)});
}

std::vector<std::uint8_t> Read(int fd, std::uint32_t count) {
    return WithWords(wire::kRead, {static_cast<std::uint32_t>(fd), count});
}

std::vector<std::uint8_t> Write(int fd, std::span<const std::uint8_t> data) {
    // The extra 8 bytes are the descriptor and the byte count, which puts the data at offset 14.
    // The count is a full 32-bit word, so it stays exact where the header's length is capped.
    std::vector<std::uint8_t> packet = Packet(wire::kWrite, wire::kHeader + 8 + data.size());
    StoreBe32(packet.data() + 6, static_cast<std::uint32_t>(fd));
    StoreBe32(packet.data() + 10, static_cast<std::uint32_t>(data.size()));
    std::copy(data.begin(), data.end(), packet.begin() + 14);
    return packet;
}

std::vector<std::uint8_t> Lseek(int fd, int offset, int origin) {
    return WithWords(wire::kLseek,
                     {static_cast<std::uint32_t>(fd), static_cast<std::uint32_t>(offset),
                      static_cast<std::uint32_t>(origin)});
}

std::vector<std::uint8_t> Dopen(const std::string& path) {
    // The word in front of the path, which holds the flags in an open, is 0 here.
    return WithPath(wire::kDopen, 0, path);
}

std::vector<std::uint8_t> Dread(std::uint32_t fd) {
    return WithWords(wire::kDread, {fd});
}

std::vector<std::uint8_t> Dclose(std::uint32_t fd) {
    return WithWords(wire::kDclose, {fd});
}

}  // namespace request

Decoded<int> DecodeResultReply(std::uint32_t request_code, std::span<const std::uint8_t> reply) {
    Decoded<int> out;
    CheckHeader(request_code, reply, wire::kReplySize, out.problems);
    // The cast restores the sign: FFFFFFFF on the wire becomes -1.
    out.value = static_cast<int>(LoadBe32(reply.data() + 6));
    // Only dopen and dclose have a fixed set of results. For the other requests any number passes,
    // negative ones included.
    if (request_code == wire::kDopen && out.value != 0 && out.value != 16) {
        out.problems.push_back(FormatText("dopen result %d, expected 0 or 16", out.value));
    }
    if (request_code == wire::kDclose && out.value != 1) {
        out.problems.push_back(FormatText("dclose result %d, expected 1", out.value));
    }
    return out;
}

Decoded<int> DecodeReadReply(std::span<const std::uint8_t> reply, std::uint32_t asked) {
    Decoded<int> out;
    CheckHeader(wire::kRead, reply, wire::kReadReplySize, out.problems);
    out.value = static_cast<int>(LoadBe32(reply.data() + 6));
    // The count travels twice. If the copies differ, the first one is used and the difference is
    // noted.
    const int again = static_cast<int>(LoadBe32(reply.data() + 10));
    if (again != out.value) {
        out.problems.push_back(FormatText("read reply counts %d and %d differ", out.value, again));
    }
    // Testing the sign first keeps a negative result from turning into a huge unsigned number and
    // being reported as too many bytes.
    if (out.value > 0 && static_cast<std::uint32_t>(out.value) > asked) {
        out.problems.push_back(
            FormatText("read reply announces %d bytes, %u asked", out.value, asked));
    }
    return out;
}

Decoded<DirEntry> DecodeDreadReply(std::span<const std::uint8_t> reply) {
    Decoded<DirEntry> out;
    CheckHeader(wire::kDread, reply, wire::kDreadReplySize, out.problems);
    DirEntry& e = out.value;
    e.result = static_cast<int>(LoadBe32(reply.data() + 6));
    e.mode = LoadBe32(reply.data() + 10);
    e.attr = LoadBe32(reply.data() + 14);
    // Unlike its neighbours this field is little-endian. Read the other way round, a size of 256
    // would come out as 65536.
    e.size = LoadLe32(reply.data() + 18);
    for (std::size_t i = 0; i < e.times.size(); ++i) {
        // The three records start at 22, 30 and 38 and end where the high size word begins, at 46.
        std::copy_n(reply.data() + 22 + 8 * i, 8, e.times[i].begin());
    }
    e.size_high = LoadBe32(reply.data() + 46);
    e.name = FieldText(reply.data() + 50, wire::kPath);
    if (e.result != 0 && e.result != 1) {
        out.problems.push_back(FormatText("dread result %d, expected 0 or 1", e.result));
    }
    // Without an entry the remaining fields have no meaning, so they are copied but not judged.
    if (e.result == 1) {
        if (e.mode != 0x27 && e.mode != 0x17) {
            out.problems.push_back(FormatText("dread mode 0x%X, expected 0x27 or 0x17", e.mode));
        }
        if (e.attr != 0 || e.size_high != 0) {
            out.problems.push_back(
                FormatText("dread attr %u and size-high %u, expected 0", e.attr, e.size_high));
        }
        const char* which[] = {"creation", "access", "write"};
        for (std::size_t i = 0; i < e.times.size(); ++i) {
            CheckTime(e.times[i], which[i], out.problems);
        }
    }
    return out;
}

// An unknown code gives "request" and not null, so the result can go straight into a %s.
const char* RequestName(std::uint32_t request_code) {
    switch (request_code) {
        case wire::kOpen:
            return "open";
        case wire::kClose:
            return "close";
        case wire::kRead:
            return "read";
        case wire::kWrite:
            return "write";
        case wire::kLseek:
            return "lseek";
        case wire::kDopen:
            return "dopen";
        case wire::kDclose:
            return "dclose";
        case wire::kDread:
            return "dread";
        default:
            return "request";
    }
}

}  // namespace quorvel::sim
