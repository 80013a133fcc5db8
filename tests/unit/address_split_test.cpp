#include <gtest/gtest.h>

#include "core/address_split.h"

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

}  // namespace
}  // namespace quorvel
