// Request packets and reply layouts checked against bytes written out by hand.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "crc32.h"
#include "request_codec.h"

namespace quorvel::sim {
namespace {

using Bytes = std::vector<std::uint8_t>;

struct PacketCase {
    const char* label;
    Bytes packet;
    Bytes expected;
};

// The length field counts the whole packet, header included: 10 for close, 18 (0x12) for lseek,
// and 14 + 3 = 17 (0x11) for the write. Numbers are big-endian, and a negative offset is sent in
// two's complement.
TEST(RequestCodec, FixedSizeRequestsMatchTheirLayout) {
    const std::vector<PacketCase> cases = {
        {"close fd 3", request::Close(3), {0xBA, 0xBE, 0x01, 0x21, 0x00, 0x0A, 0, 0, 0, 3}},
        {"read 4096 from fd 5",
         request::Read(5, 4096),
         {0xBA, 0xBE, 0x01, 0x31, 0x00, 0x0E, 0, 0, 0, 5, 0, 0, 0x10, 0x00}},
        {"lseek fd 4 to -2 from the end",
         request::Lseek(4, -2, 2),
         {0xBA, 0xBE, 0x01, 0x51, 0x00, 0x12, 0, 0, 0, 4, 0xFF, 0xFF, 0xFF, 0xFE, 0, 0, 0, 2}},
        {"dread", request::Dread(7), {0xBA, 0xBE, 0x01, 0x81, 0x00, 0x0A, 0, 0, 0, 7}},
        {"dclose", request::Dclose(7), {0xBA, 0xBE, 0x01, 0x71, 0x00, 0x0A, 0, 0, 0, 7}},
        {"write 3 bytes",
         request::Write(6, Bytes{'a', 'b', 'c'}),
         {0xBA, 0xBE, 0x01, 0x41, 0x00, 0x11, 0, 0, 0, 6, 0, 0, 0, 3, 'a', 'b', 'c'}},
    };
    for (const PacketCase& c : cases) {
        // The cases share one expectation line, so the label is what tells a failing case from the
        // others.
        SCOPED_TRACE(c.label);
        EXPECT_EQ(c.packet, c.expected);
    }
}

// The size is 6 header bytes, a 4-byte word and the 256-byte path: 266, or 0x010A in the length
// field. Open puts its flags in the word, Dopen a zero.
TEST(RequestCodec, PathRequestsCarryA256ByteField) {
    const Bytes open = request::Open("/tmp/x.elf", 0x0602);
    const Bytes dopen = request::Dopen("/tmp/");
    // The sizes are asserted because the iterator ranges below would run past the end of a shorter
    // packet.
    ASSERT_EQ(open.size(), 266u);
    ASSERT_EQ(dopen.size(), 266u);
    EXPECT_EQ(Bytes(open.begin(), open.begin() + 10),
              (Bytes{0xBA, 0xBE, 0x01, 0x11, 0x01, 0x0A, 0x00, 0x00, 0x06, 0x02}));
    // The explicit length of 11 keeps the zero byte in the expected string, so the end of the path
    // is checked along with its ten characters.
    EXPECT_EQ(std::string(open.begin() + 10, open.begin() + 21), std::string("/tmp/x.elf\0", 11));
    EXPECT_EQ(Bytes(dopen.begin(), dopen.begin() + 10),
              (Bytes{0xBA, 0xBE, 0x01, 0x61, 0x01, 0x0A, 0, 0, 0, 0}));
    EXPECT_EQ(dopen.back(), 0);
}

// 70000 data bytes make a packet of 70014, too large for 16 bits, so the length field stays at
// 0xFFFF. The count word still carries the true size, 0x00011170 = 70000.
TEST(RequestCodec, HugeWriteCapsItsLengthField) {
    const Bytes packet = request::Write(1, Bytes(70000, 0x55));
    ASSERT_EQ(packet.size(), 70014u);
    EXPECT_EQ(packet[4], 0xFF);
    EXPECT_EQ(packet[5], 0xFF);
    EXPECT_EQ(Bytes(packet.begin() + 10, packet.begin() + 14), (Bytes{0x00, 0x01, 0x11, 0x70}));
}

// The reply holds the result at offset 6, the mode at 10, the size at 18, three 8-byte times from
// 22 and the name from 50, in 306 bytes (0x0132). The size alone is little-endian here: E8 03 00
// 00 is 1000.
TEST(RequestCodec, DreadReplyDecodesTheLittleEndianSize) {
    Bytes reply = {0xBA, 0xBE, 0x01, 0x82, 0x01, 0x32, 0, 0,    0,    1,    0,
                   0,    0,    0x17, 0,    0,    0,    0, 0xE8, 0x03, 0x00, 0x00};
    const Bytes write_time = {0x00, 0x05, 0x1E, 0x0E, 0x0F, 0x04, 0xD4, 0x00};
    for (int i = 0; i < 3; ++i) {
        reply.insert(reply.end(), write_time.begin(), write_time.end());
    }
    reply.insert(reply.end(), {0, 0, 0, 0});
    const std::string name = "notes.txt";
    reply.insert(reply.end(), name.begin(), name.end());
    reply.resize(306, 0);

    const Decoded<DirEntry> decoded = DecodeDreadReply(reply);
    // The streamed text is evaluated only when the check fails, so front() is not called on an
    // empty list.
    EXPECT_TRUE(decoded.problems.empty()) << decoded.problems.front();
    EXPECT_EQ(decoded.value.result, 1);
    EXPECT_EQ(decoded.value.mode, 0x17u);
    EXPECT_EQ(decoded.value.size, 1000u);
    EXPECT_EQ(decoded.value.name, name);
    EXPECT_EQ(Bytes(decoded.value.times[2].begin(), decoded.value.times[2].end()), write_time);

    // The same size in network byte order is the classic host mistake.
    reply[18] = 0x00;
    reply[20] = 0x03;
    reply[21] = 0xE8;
    EXPECT_NE(DecodeDreadReply(reply).value.size, 1000u);
}

// The value is expected even where a problem is named, since the decoder reports a bad head and
// still decodes the result.
struct ReplyCase {
    const char* label;
    Bytes reply;
    const char* problem;  // nullptr: well-formed
    int value;
};

// The decoder is given the request's code and expects that code plus one, so 0xBABE0111 must be
// answered by 0xBABE0112.
TEST(RequestCodec, ResultRepliesAreCheckedForCodeAndLength) {
    const std::vector<ReplyCase> cases = {
        {"good open", {0xBA, 0xBE, 0x01, 0x12, 0x00, 0x0A, 0, 0, 0, 3}, nullptr, 3},
        {"failed open", {0xBA, 0xBE, 0x01, 0x12, 0x00, 0x0A, 0xFF, 0xFF, 0xFF, 0xFF}, nullptr, -1},
        {"request code echoed",
         {0xBA, 0xBE, 0x01, 0x11, 0x00, 0x0A, 0, 0, 0, 3},
         "open reply code 0xBABE0111, expected 0xBABE0112",
         3},
        {"length 6", {0xBA, 0xBE, 0x01, 0x12, 0x00, 0x06, 0, 0, 0, 3}, "length field 6", 3},
    };
    for (const ReplyCase& c : cases) {
        SCOPED_TRACE(c.label);
        const Decoded<int> decoded = DecodeResultReply(0xBABE0111, c.reply);
        EXPECT_EQ(decoded.value, c.value);
        if (c.problem == nullptr) {
            EXPECT_TRUE(decoded.problems.empty()) << decoded.problems.front();
        } else {
            // Exactly one problem is allowed, so a wrong code must not also count as a wrong
            // length. The assertion protects the index that follows.
            ASSERT_EQ(decoded.problems.size(), 1u);
            EXPECT_NE(decoded.problems[0].find(c.problem), std::string::npos)
                << decoded.problems[0];
        }
    }
}

// The second argument is the number of bytes asked for. Five bytes fit an ask of 8 but exceed an
// ask of 4, and a count of 4 beside a result of 5 is a problem of its own.
TEST(RequestCodec, ReadReplyCountsMustAgreeAndStayWithinTheAsk) {
    const Bytes good = {0xBA, 0xBE, 0x01, 0x32, 0x00, 0x0E, 0, 0, 0, 5, 0, 0, 0, 5};
    EXPECT_TRUE(DecodeReadReply(good, 8).problems.empty());
    EXPECT_EQ(DecodeReadReply(good, 8).value, 5);
    const Bytes differing = {0xBA, 0xBE, 0x01, 0x32, 0x00, 0x0E, 0, 0, 0, 5, 0, 0, 0, 4};
    EXPECT_EQ(DecodeReadReply(differing, 8).problems.size(), 1u);
    EXPECT_EQ(DecodeReadReply(good, 4).problems.size(), 1u);
}

TEST(Crc32, MatchesTheStandardCheckValue) {
    Crc32 crc;
    const std::string text = "123456789";
    crc.Update(Bytes(text.begin(), text.end()));
    EXPECT_EQ(crc.Value(), 0xCBF43926u);
}

TEST(Crc32, PiecesOfAnyLengthAddUpToTheWhole) {
    Bytes data(1000);
    for (std::size_t i = 0; i < data.size(); ++i) {
        // Since 31 is odd, the pattern takes 256 steps to repeat, so bytes handled out of order
        // would change the sum.
        data[i] = static_cast<std::uint8_t>(i * 31 + 7);
    }
    // Cuts off the eight-byte stride, so the tail loop and the wide loop
    // take turns mid-stream; the value is zlib's for the same bytes.
    for (const std::size_t cut : {0u, 1u, 7u, 8u, 13u, 999u, 1000u}) {
        Crc32 crc;
        // Cuts at 0 and 1000 make one of the pieces empty, and an empty update must leave the
        // checksum as it was.
        crc.Update(std::span(data).first(cut));
        crc.Update(std::span(data).subspan(cut));
        EXPECT_EQ(crc.Value(), 0x8902161Eu) << "cut at " << cut;
    }
}

}  // namespace
}  // namespace quorvel::sim
