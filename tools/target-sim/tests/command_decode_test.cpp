// Command datagrams written out byte by byte, as the host must send them.
#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

#include "command_decode.h"

namespace quorvel::sim {
namespace {

using Bytes = std::vector<std::uint8_t>;

// Puts the parts end to end with nothing between them, so a case reads as its header and numbers
// followed by a padded field.
Bytes Join(std::initializer_list<Bytes> parts) {
    Bytes out;
    for (const Bytes& part : parts) {
        out.insert(out.end(), part.begin(), part.end());
    }
    return out;
}

// A fixed-width field holding `text`, zero-padded.
Bytes Field(const std::string& text, std::size_t width = 256) {
    Bytes field(text.begin(), text.end());
    // Also cuts text longer than the width. Text of exactly the width gets no zero byte, which the
    // 256-character path case depends on.
    field.resize(width, 0);
    return field;
}

// The length is given because a plain literal would stop at the first NUL. The strings with their
// NULs take 16 + 3 + 7 = 26 bytes, and the 27th is the literal's own terminator, which blends into
// the padding.
const std::string kArgs{"host:/tmp/a.elf\0-v\0--fast\0", 27};

// A null describe skips the check of the description; args is compared in every case, so it stays
// empty for commands without arguments.
struct DecodeCase {
    const char* label;
    Bytes datagram;
    const char* describe;
    std::vector<std::string> args;
};

// Each datagram starts with a four-byte code and a two-byte total length, both high byte first. An
// exec is 6 + 4 + 256 = 266 bytes, hence 0x01, 0x0A; a memory dump has two numbers, 6 + 8 + 256 =
// 270, hence 0x01, 0x0E. The argc of 2 over three strings shows that argc limits the arguments
// returned.
TEST(CommandDecode, WellFormedCommandsDecodeToTheirFields) {
    const std::vector<DecodeCase> cases = {
        {"reset", {0xBA, 0xBE, 0x02, 0x01, 0x00, 0x06}, "reset", {}},
        {"power off", {0xBA, 0xBE, 0x02, 0x04, 0x00, 0x06}, "power-off", {}},
        {"start VU1", {0xBA, 0xBE, 0x02, 0x08, 0x00, 0x0A, 0, 0, 0, 1}, "start-vu 1", {}},
        {"stop VU0", {0xBA, 0xBE, 0x02, 0x09, 0x00, 0x0A, 0, 0, 0, 0}, "stop-vu 0", {}},
        {"exec EE, two args",
         Join({{0xBA, 0xBE, 0x02, 0x03, 0x01, 0x0A, 0, 0, 0, 3}, Field(kArgs)}),
         "exec-ee argc=3 host:/tmp/a.elf -v --fast",
         {"host:/tmp/a.elf", "-v", "--fast"}},
        {"exec EE, argc below the strings held",
         Join({{0xBA, 0xBE, 0x02, 0x03, 0x01, 0x0A, 0, 0, 0, 2}, Field(kArgs)}),
         "exec-ee argc=2 host:/tmp/a.elf -v",
         {"host:/tmp/a.elf", "-v"}},
        {"exec IOP always says 1",
         Join({{0xBA, 0xBE, 0x02, 0x02, 0x01, 0x0A, 0, 0, 0, 1}, Field(kArgs)}),
         "exec-iop argc=1 host:/tmp/a.elf",
         {"host:/tmp/a.elf"}},
        {"dump memory",
         Join({{0xBA, 0xBE, 0x02, 0x07, 0x01, 0x0E, 0x00, 0x10, 0x00, 0x00, 0, 0, 0x10, 0x00},
               Field("host:c:\\dump.bin")}),
         "dump-mem address=0x100000 size=4096 host:c:\\dump.bin",
         {}},
        {"dump registers",
         Join({{0xBA, 0xBE, 0x02, 0x0A, 0x01, 0x0A, 0, 0, 0, 3}, Field("host:/tmp/r.bin")}),
         "dump-regs set=3 host:/tmp/r.bin",
         {}},
        {"dump path of 256 characters, no terminator",
         Join({{0xBA, 0xBE, 0x02, 0x0A, 0x01, 0x0A, 0, 0, 0, 0}, Field(std::string(256, 'p'))}),
         nullptr,
         {}},
    };
    for (const DecodeCase& c : cases) {
        // Adds the label to any failure in this pass, since all cases share the same lines.
        SCOPED_TRACE(c.label);
        const ReceivedCommand command = DecodeCommand(c.datagram.data(), c.datagram.size());
        EXPECT_TRUE(command.complete);
        // The streamed part is evaluated only on failure, when the list has a first entry to show.
        EXPECT_TRUE(command.problems.empty()) << command.problems.front();
        EXPECT_EQ(command.bytes, c.datagram);
        EXPECT_EQ(command.length, c.datagram.size());
        EXPECT_EQ(command.args, c.args);
        if (c.describe != nullptr) {
            EXPECT_EQ(DescribeCommand(command), c.describe);
        }
    }
    // The loop does not compare paths, so the unterminated one is checked here: all 256 characters
    // must come back, ending at the field's width and not at a NUL.
    const Bytes long_path =
        Join({{0xBA, 0xBE, 0x02, 0x0A, 0x01, 0x0A, 0, 0, 0, 0}, Field(std::string(256, 'p'))});
    EXPECT_EQ(DecodeCommand(long_path.data(), long_path.size()).path, std::string(256, 'p'));
}

// The address bytes all differ, so a swapped order cannot pass: read low byte first, 0x12345678
// would be 0x78563412. The size has its top bit set, which a signed reading would turn negative.
TEST(CommandDecode, DumpMemoryFieldsKeepTheirByteOrder) {
    const Bytes datagram =
        Join({{0xBA, 0xBE, 0x02, 0x07, 0x01, 0x0E, 0x12, 0x34, 0x56, 0x78, 0x80, 0x00, 0x00, 0x01},
              Field("host:/d")});
    const ReceivedCommand command = DecodeCommand(datagram.data(), datagram.size());
    EXPECT_EQ(command.code, 0xBABE0207u);
    EXPECT_EQ(command.address, 0x12345678u);
    EXPECT_EQ(command.size, 0x80000001u);
    EXPECT_EQ(command.path, "host:/d");
}

// complete is separate from being well formed: a datagram can have a problem and still hold all
// its fields, and the simulator acts on such a command.
struct ProblemCase {
    const char* label;
    Bytes datagram;
    const char* problem;  // a piece of one of the messages
    bool complete;
};

// Each row aims at one message. The overlong reset states its true length, 7, so it is the
// expected size that disagrees; in "length field lies" the field says 10 for 6 bytes. The short
// exec states 0x64, its real 10 + 90 = 100 bytes, but lacks part of its argument block and so is
// not complete.
TEST(CommandDecode, MalformedDatagramsAreNamed) {
    const std::vector<ProblemCase> cases = {
        {"runt", {0xBA, 0xBE, 0x02}, "shorter than the 6-byte header", false},
        {"length field lies", {0xBA, 0xBE, 0x02, 0x01, 0x00, 0x0A}, "header length 10", true},
        {"datagram too long",
         {0xBA, 0xBE, 0x02, 0x01, 0x00, 0x07, 0x00},
         "reset datagram of 7 bytes, expected 6",
         true},
        {"unknown code",
         {0xBA, 0xBE, 0x02, 0x05, 0x00, 0x06},
         "unknown command code 0xBABE0205",
         false},
        {"VU unit 2", {0xBA, 0xBE, 0x02, 0x08, 0x00, 0x0A, 0, 0, 0, 2}, "VU unit 2", true},
        {"block without NUL",
         Join({{0xBA, 0xBE, 0x02, 0x03, 0x01, 0x0A, 0, 0, 0, 1}, Bytes(256, 'x')}), "no NUL byte",
         true},
        {"argc beyond the strings",
         Join({{0xBA, 0xBE, 0x02, 0x03, 0x01, 0x0A, 0, 0, 0, 4}, Field(kArgs)}),
         "argc 4 but the argument block holds 3 string(s)", true},
        {"IRX argc 2", Join({{0xBA, 0xBE, 0x02, 0x02, 0x01, 0x0A, 0, 0, 0, 2}, Field(kArgs)}),
         "exec-iop argc 2, expected 1", true},
        {"exec cut short",
         Join({{0xBA, 0xBE, 0x02, 0x03, 0x00, 0x64, 0, 0, 0, 1}, Field("host:/a", 90)}),
         "exec-ee datagram of 100 bytes, expected 266", false},
    };
    for (const ProblemCase& c : cases) {
        SCOPED_TRACE(c.label);
        const ReceivedCommand command = DecodeCommand(c.datagram.data(), c.datagram.size());
        // An ASSERT, because front() below needs an entry. If it fails, the test ends and later
        // rows do not run.
        ASSERT_FALSE(command.problems.empty());
        // A datagram may break several rules, so the expected text may be in any message and the
        // order is left open.
        const bool named = std::any_of(
            command.problems.begin(), command.problems.end(),
            [&](const std::string& p) { return p.find(c.problem) != std::string::npos; });
        EXPECT_TRUE(named) << command.problems.front();
        EXPECT_EQ(command.complete, c.complete);
    }
}

}  // namespace
}  // namespace quorvel::sim
