#include <gtest/gtest.h>

#include "core/address_split.h"
#include "platform/ip_address.h"

namespace quorvel {
namespace {

struct SplitCase {
    const char* stored;
    std::array<std::string, 4> parts;
};

void PrintTo(const SplitCase& c, std::ostream* os) {
    *os << '"' << c.stored << '"';
}

class SplitAddressTest : public ::testing::TestWithParam<SplitCase> {};

TEST_P(SplitAddressTest, GivesFourPartsOfAtMostThreeCharacters) {
    const std::array<std::string, 4> parts = SplitAddress(GetParam().stored);
    EXPECT_EQ(parts, GetParam().parts);
    for (const std::string& part : parts) {
        EXPECT_LE(part.size(), kPartChars);
    }
}

INSTANTIATE_TEST_SUITE_P(
    Addresses, SplitAddressTest,
    ::testing::Values(SplitCase{"192.168.0.10", {"192", "168", "0", "10"}},
                      SplitCase{"1.2.3.4", {"1", "2", "3", "4"}},
                      // A text ending in '.' gives an empty last part.
                      SplitCase{"10.0.0.", {"10", "0", "0", ""}}, SplitCase{"", {"", "", "", ""}},
                      SplitCase{"...", {"", "", "", ""}}, SplitCase{"10.0", {"10", "0", "", ""}},
                      // Extra characters of a part are dropped, up to its '.'.
                      SplitCase{"1234.5678.9.0", {"123", "567", "9", "0"}},
                      // A fourth '.' ends the address.
                      SplitCase{"1.2.3.4.5.6", {"1", "2", "3", "4"}},
                      SplitCase{"1.2.3.4.", {"1", "2", "3", "4"}},
                      // Only the first 15 characters count: the rest never
                      // reaches the link either.
                      SplitCase{"11111111111111111111", {"111", "", "", ""}},
                      SplitCase{"1.2.3.4444444444444444444", {"1", "2", "3", "444"}},
                      SplitCase{"123456789012345.6", {"123", "", "", ""}},
                      // '%' is a character like any other, never a format.
                      SplitCase{"%s.%d.%n.%%%", {"%s", "%d", "%n", "%%%"}},
                      SplitCase{"a b.c\td.e.f", {"a b", "c\td", "e", "f"}}));

// The classic parser took each of the refused forms for some address, and
// the program showed the text while it connected elsewhere.
TEST(StrictAddress, TakesFourPlainDecimalNumbersAndNothingElse) {
    const struct {
        const char* text;
        const char* problem;  // null: taken
    } cases[] = {
        {"192.168.0.10", nullptr},
        {"0.0.0.0", nullptr},
        {"255.255.255.255", nullptr},
        {"10.230.7.2", nullptr},
        {"012.230.7.2", "part 1 (\"012\") has a leading zero"},
        {"10.230.7.00", "part 4 (\"00\") has a leading zero"},
        {"10.230.1794", "it has 3 parts"},
        {"010", "it has 1 part"},
        {"10.0.0.256", "part 4 (256) is above 255"},
        {"10.0.0.1000", "part 4 (1000) is above 255"},
        {"0x0a.0.0.1", "part 1 (\"0x0a\") is not a decimal number"},
        {"10.0.0.-1", "part 4 (\"-1\") is not a decimal number"},
        {"10.0.0.+1", "part 4 (\"+1\") is not a decimal number"},
        {" 10.0.0.1", "part 1 (\" 10\") is not a decimal number"},
        {"10.0.0.1 ", "part 4 (\"1 \") is not a decimal number"},
        {"10..0.1", "part 2 is empty"},
        {"10.0.0.", "part 4 is empty"},
        {"10.0.0.1.", "it has 5 parts"},
        {"", "it is empty"},
        {"console.local", "it has 2 parts"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.text);
        std::uint32_t address = 0;
        const std::string problem = AddressProblem(c.text);
        if (c.problem == nullptr) {
            EXPECT_TRUE(platform::ParseAddress(c.text, &address));
            EXPECT_EQ(platform::AddressText(address), c.text);
            EXPECT_EQ(problem, "");
        } else {
            EXPECT_FALSE(platform::ParseAddress(c.text, &address));
            EXPECT_NE(problem.find(c.problem), std::string::npos) << problem;
        }
    }
}

TEST(StrictAddress, IsInNetworkByteOrder) {
    std::uint32_t address = 0;
    // A zero byte ends the text for the classic parser, not here.
    EXPECT_FALSE(platform::ParseAddress(std::string("10.0.0.1\0x", 10), &address));
    ASSERT_TRUE(platform::ParseAddress("10.230.7.2", &address));
    const auto* bytes = reinterpret_cast<const unsigned char*>(&address);
    EXPECT_EQ(bytes[0], 10);
    EXPECT_EQ(bytes[1], 230);
    EXPECT_EQ(bytes[2], 7);
    EXPECT_EQ(bytes[3], 2);
}

}  // namespace
}  // namespace quorvel
