/*
 * Decodes a command datagram in two stages: the 6-byte header picks a row of a table of known
 * commands, then the fields behind it are read according to the code. Departures are collected as
 * text in the command's problems and do not stop the decoding unless there is nothing left to
 * decode by. The field readers take no size, so they depend on the length check made before they
 * are called. The description for logs works from the decoded result alone.
 */
#include "command_decode.h"

#include <algorithm>
#include <array>
#include <cstring>

#include "format_text.h"
#include "sim_wire.h"

namespace quorvel::sim {
namespace {

// The length counts the whole datagram with its header. For dump-mem, 270 is 6 bytes of header, 4
// of address, 4 of size and 256 for the path.
struct CommandShape {
    std::uint32_t code;
    const char* name;
    std::size_t length;
};

constexpr std::array<CommandShape, 8> kShapes{{
    {wire::kReset, "reset", 6},
    {wire::kExecIop, "exec-iop", 266},
    {wire::kExecEe, "exec-ee", 266},
    {wire::kPowerOff, "power-off", 6},
    {wire::kDumpMem, "dump-mem", 270},
    {wire::kStartVu, "start-vu", 10},
    {wire::kStopVu, "stop-vu", 10},
    {wire::kDumpRegs, "dump-regs", 266},
}};

// Needs a datagram of full length, as it reads at fixed offsets: the count at byte 6, the argument
// block from byte 10.
void DecodeExec(const std::uint8_t* data, ReceivedCommand& command) {
    command.argc = LoadBe32(data + 6);
    const std::uint8_t* block = data + 10;
    if (std::memchr(block, 0, wire::kArgBlock) == nullptr) {
        command.problems.push_back("argument block holds no NUL byte");
    }
    std::vector<std::string> strings = BlockStrings(block, wire::kArgBlock);
    if (command.code == wire::kExecIop && command.argc != 1) {
        command.problems.push_back(FormatText("exec-iop argc %u, expected 1", command.argc));
    }
    if (command.code == wire::kExecEe && command.argc == 0) {
        command.problems.push_back("exec-ee argc 0 names no program");
    }
    if (strings.size() < command.argc) {
        command.problems.push_back(FormatText("argc %u but the argument block holds %zu string(s)",
                                              command.argc, strings.size()));
    }
    // The smaller number is used so that the list is cut but never grown: a huge argc from the
    // datagram would otherwise fill memory with empty strings. With argc 1 and the strings "a" and
    // "b", just "a" is kept.
    strings.resize(std::min<std::size_t>(strings.size(), command.argc));
    command.args = std::move(strings);
}

void DecodeVu(const std::uint8_t* data, ReceivedCommand& command) {
    command.vu = LoadBe32(data + 6);
    if (command.vu > 1) {
        command.problems.push_back(FormatText("VU unit %u, expected 0 or 1", command.vu));
    }
}

void DecodeBody(const std::uint8_t* data, ReceivedCommand& command) {
    switch (command.code) {
        case wire::kExecIop:
        case wire::kExecEe:
            DecodeExec(data, command);
            break;
        case wire::kDumpMem:
            command.address = LoadBe32(data + 6);
            command.size = LoadBe32(data + 10);
            command.path = FieldText(data + 14, wire::kPath);
            break;
        case wire::kStartVu:
        case wire::kStopVu:
            DecodeVu(data, command);
            break;
        case wire::kDumpRegs:
            command.regs = LoadBe32(data + 6);
            command.path = FieldText(data + 10, wire::kPath);
            break;
        // Reset and power-off carry nothing behind the header.
        default:
            break;
    }
}

}  // namespace

std::vector<std::string> BlockStrings(const std::uint8_t* block, std::size_t size) {
    std::vector<std::string> strings;
    std::size_t at = 0;
    // For the bytes "ab", NUL, "c", NUL, NUL the first string has length 2 and moves the position
    // to 3, the second moves it to 5, and the NUL found there ends the list. The size bound ends
    // it when the block is full to its last byte.
    while (at < size && block[at] != 0) {
        const auto* end = static_cast<const std::uint8_t*>(std::memchr(block + at, 0, size - at));
        if (end == nullptr) {
            break;  // an unterminated tail is no string
        }
        const std::size_t n = static_cast<std::size_t>(end - (block + at));
        strings.emplace_back(reinterpret_cast<const char*>(block + at), n);
        at += n + 1;
    }
    return strings;
}

ReceivedCommand DecodeCommand(const std::uint8_t* data, std::size_t size) {
    ReceivedCommand command;
    // The raw bytes are kept before any check, so even a runt can be recorded and described.
    command.bytes.assign(data, data + size);
    if (size < wire::kHeader) {
        command.name = "runt";
        command.problems.push_back(
            FormatText("datagram of %zu bytes is shorter than the 6-byte header", size));
        return command;
    }
    command.code = LoadBe32(data);
    command.length = LoadBe16(data + 4);
    // A wrong length field is noted and then ignored: from here on the number of bytes received
    // decides.
    if (command.length != size) {
        command.problems.push_back(FormatText(
            "header length %u differs from the datagram's %zu bytes", command.length, size));
    }
    const auto* shape = std::find_if(kShapes.begin(), kShapes.end(),
                                     [&](const CommandShape& s) { return s.code == command.code; });
    if (shape == kShapes.end()) {
        command.name = "unknown";
        command.problems.push_back(FormatText("unknown command code 0x%08X", command.code));
        return command;
    }
    command.name = shape->name;
    if (size != shape->length) {
        command.problems.push_back(
            FormatText("%s datagram of %zu bytes, expected %zu", shape->name, size, shape->length));
    }
    // Too long is a problem but still complete, so an exec-ee of 300 bytes is decoded from its
    // first 266. One that is too short keeps its zero and empty fields, because reading them would
    // run past the data.
    command.complete = size >= shape->length;
    if (command.complete) {
        DecodeBody(data, command);
    }
    return command;
}

std::string DescribeCommand(const ReceivedCommand& command) {
    // Runts and unknown codes are not complete either, so they must be handled before the
    // truncation test, which would otherwise claim them.
    if (command.name == "runt") {
        return FormatText("runt datagram of %zu bytes", command.bytes.size());
    }
    if (command.name == "unknown") {
        return FormatText("unknown code=0x%08X length=%u", command.code, command.length);
    }
    if (!command.complete) {
        return command.name + FormatText(" (truncated, %zu bytes)", command.bytes.size());
    }
    std::string text = command.name;
    switch (command.code) {
        case wire::kExecIop:
        case wire::kExecEe:
            text += FormatText(" argc=%u", command.argc);
            for (const std::string& arg : command.args) {
                text += " " + arg;
            }
            break;
        case wire::kDumpMem:
            text +=
                FormatText(" address=0x%X size=%u ", command.address, command.size) + command.path;
            break;
        case wire::kStartVu:
        case wire::kStopVu:
            text += FormatText(" %u", command.vu);
            break;
        case wire::kDumpRegs:
            text += FormatText(" set=%u ", command.regs) + command.path;
            break;
        default:
            break;
    }
    return text;
}

}  // namespace quorvel::sim
