#include <gtest/gtest.h>

#include "core/parse_hex.h"
#include "core/register_sets.h"

namespace quorvel {
namespace {

TEST(ParseHexTest, ReadsDigitsUpToTheFirstOtherCharacter) {
    const struct {
        const char* text;
        std::uint32_t value;
    } cases[] = {
        {"ff", 255},
        {"FF", 255},
        {"", 0},
        {"0x", 0},
        {"0X1f", 31},
        {"12G4", 18},
        {" 1", 0},
        {"-1", 0},
        {"123456789", 0x23456789},  // only the last eight digits remain
        {"0x100000", 0x100000},
        {"1000", 0x1000},
        {"fFfFfFfF", 0xFFFFFFFF},
        {"0x0x12", 0},  // only one prefix is skipped
        {"00ff", 255},
        {"x12", 0},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(ParseHex(c.text), c.value) << '"' << c.text << '"';
    }
}

TEST(RegisterSetNumberTest, FollowsTheListOrder) {
    // "* ALL *" and "IPU" both send 10, "VU0" and "VU1" both 11, no entry 0.
    const std::int32_t expected[] = {0, 10, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 11};
    for (int entry = -1; entry <= 11; ++entry) {
        EXPECT_EQ(RegisterSetNumber(entry), expected[entry + 1]) << "entry " << entry;
    }
}

}  // namespace
}  // namespace quorvel
