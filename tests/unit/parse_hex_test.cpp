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

// The command line takes a number only when the whole text is one: what the
// window reads as 0 or as a shorter number is refused there.
TEST(ParseHexTest, StrictReadingTakesWholeNumbersOnly) {
    const struct {
        const char* text;
        std::optional<std::uint32_t> value;
    } cases[] = {
        {"ff", 255},
        {"0x100000", 0x100000},
        {"0XaBcD", 0xABCD},
        {"FFFFFFFF", 0xFFFFFFFF},
        {"0x00000001", 1},
        {"0", 0},
        {"", std::nullopt},
        {"0x", std::nullopt},
        {"0xZZ", std::nullopt},
        {"zz", std::nullopt},
        {"-5", std::nullopt},
        {"0x1G", std::nullopt},
        {"12G4", std::nullopt},
        {" 1", std::nullopt},
        {"1 ", std::nullopt},
        {"123456789", std::nullopt},  // nine digits do not fit
        {"0x0x12", std::nullopt},
        {"x12", std::nullopt},
        {"+1", std::nullopt},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(ParseHexStrict(c.text), c.value) << '"' << c.text << '"';
    }
    EXPECT_EQ(ParseHexStrict(std::string_view("12\0", 3)), std::nullopt);
}

TEST(RegisterSetNumberTest, FollowsTheListOrder) {
    // "* ALL *" and "IPU" both send 10, "VU0" and "VU1" both 11, no entry 0.
    const std::int32_t expected[] = {0, 10, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 11};
    for (int entry = -1; entry <= 11; ++entry) {
        EXPECT_EQ(RegisterSetNumber(entry), expected[entry + 1]) << "entry " << entry;
    }
    EXPECT_EQ(RegisterSetNumber(12), 0);
}

// The command line's names send what the window's entries send, and a name
// that sends another set's number says whose.
TEST(RegisterSetNumberTest, NamesSendTheNumbersOfTheWindowsEntries) {
    const struct {
        const char* name;
        std::int32_t number;
        const char* same_as;  // nullptr: no earlier set sends this number
    } cases[] = {
        {"all", 10, nullptr}, {"ALL", 10, nullptr}, {"dma", 2, nullptr},
        {"vif0", 9, nullptr}, {"ipu", 10, "all"},   {"vu0", 11, nullptr},
        {"Vu1", 11, "vu0"},   {"intc", 3, nullptr}, {"timer", 4, nullptr},
    };
    for (const auto& c : cases) {
        const RegisterSet* set = FindRegisterSet(c.name);
        ASSERT_NE(set, nullptr) << c.name;
        EXPECT_EQ(set->number, c.number) << c.name;
        const RegisterSet* same = SameNumberAs(*set);
        EXPECT_EQ(same ? same->name : std::string_view(), c.same_as ? c.same_as : "") << c.name;
    }
    for (const char* word : {"", "al", "alll", "vif", "10", "IPU "}) {
        EXPECT_EQ(FindRegisterSet(word), nullptr) << '"' << word << '"';
    }
}

}  // namespace
}  // namespace quorvel
