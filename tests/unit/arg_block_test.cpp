/*
 * Checks how BuildArgBlock turns a program's path and its argument text into one block of
 * zero-ended strings, with their count and a flag for an .irx path. The table of cases lists the
 * strings expected, and Strings lays them out on its own, so the whole block is compared, its zero
 * tail included. A separate test covers the size limit, where a block that is exactly full is
 * built and a longer one gives no value.
 */
#include <gtest/gtest.h>

#include <vector>

#include "core/arg_block.h"

namespace quorvel {
namespace {

// The strings one after the other, each ended by a zero byte, the rest of
// the block zero.
std::array<std::uint8_t, kArgBlockSize> Strings(const std::vector<std::string>& strings) {
    std::array<std::uint8_t, kArgBlockSize> block{};
    std::size_t at = 0;
    for (const std::string& s : strings) {
        std::copy(s.begin(), s.end(), block.begin() + static_cast<std::ptrdiff_t>(at));
        // The step past the zero also serves an empty string: "a", "", "b" become 'a', 0, 0, 'b'.
        at += s.size() + 1;
    }
    return block;
}

struct BlockCase {
    // Also becomes part of the test's name, so it must be unique and hold only letters, digits and
    // underscores.
    const char* name;
    std::string path;
    std::string args;
    std::vector<std::string> strings;
    // Counts the path's string too, so it is 1 when there are no arguments.
    std::int32_t argc;
    bool irx;
};

void PrintTo(const BlockCase& c, std::ostream* os) {
    *os << c.name;
}

class ArgBlockTest : public ::testing::TestWithParam<BlockCase> {};

TEST_P(ArgBlockTest, HoldsThePathAndTheWords) {
    const BlockCase& c = GetParam();
    const std::optional<ArgBlock> block = BuildArgBlock(c.path, c.args);
    // Stops here on an empty result, since the lines below dereference it.
    ASSERT_TRUE(block.has_value());
    EXPECT_EQ(block->bytes, Strings(c.strings));
    EXPECT_EQ(block->argc, c.argc);
    EXPECT_EQ(block->irx, c.irx);
}

// Each space of the arguments ends a string, so " a  b" gives an empty string between its two
// spaces, and a trailing space gives an empty last one.
INSTANTIATE_TEST_SUITE_P(
    Runs, ArgBlockTest,
    ::testing::Values(
        BlockCase{"EmptyArguments", "/ps2/demo.elf", "", {"host:/ps2/demo.elf"}, 1, false},
        BlockCase{"LeadingSpaceTwoWords",
                  "/ps2/demo.elf",
                  " one two",
                  {"host:/ps2/demo.elf", "one", "two"},
                  3,
                  false},
        // Without a leading space the first word joins the path's string.
        BlockCase{"NoLeadingSpace",
                  "/ps2/demo.elf",
                  "one two",
                  {"host:/ps2/demo.elfone", "two"},
                  2,
                  false},
        BlockCase{"TwoSpacesInARow",
                  "/ps2/demo.elf",
                  " a  b",
                  {"host:/ps2/demo.elf", "a", "", "b"},
                  4,
                  false},
        BlockCase{
            "TrailingSpace", "/ps2/demo.elf", " a ", {"host:/ps2/demo.elf", "a", ""}, 3, false},
        // Spaces in the path are the path's own.
        BlockCase{
            "SpaceInPath", "/my games/demo.elf", " x", {"host:/my games/demo.elf", "x"}, 2, false},
        BlockCase{"IrxInCapitals", "/ps2/PAD.IRX", "", {"host:/ps2/PAD.IRX"}, 1, true},
        BlockCase{"IrxMixedCase", "/ps2/pad.Irx", " -v", {"host:/ps2/pad.Irx", "-v"}, 2, true},
        BlockCase{"IrxInTheMiddle", "/ps2/pad.irx.bak", "", {"host:/ps2/pad.irx.bak"}, 1, false},
        BlockCase{"IrxFolder", "/ps2/mods.irx/pad", "", {"host:/ps2/mods.irx/pad"}, 1, false},
        BlockCase{"NoDot", "/ps2/pad", "", {"host:/ps2/pad"}, 1, false},
        BlockCase{"Utf8Path", "/ps2/d\xc3\xa9mo.elf", "", {"host:/ps2/d\xc3\xa9mo.elf"}, 1, false}),
    [](const auto& info) { return std::string(info.param.name); });

TEST(ArgBlockLimitTest, FillsTheBlockExactlyButNeverOverruns) {
    // "host:" + path + args + the final terminator: 5 + 200 + 50 + 1 = 256.
    const std::string path = "/" + std::string(199, 'p');
    // The leading space becomes the zero at byte 205, after "host:" and the path; the 49 letters
    // take bytes 206 to 254.
    const std::string args = " " + std::string(49, 'a');
    const std::optional<ArgBlock> full = BuildArgBlock(path, args);
    ASSERT_TRUE(full.has_value());
    EXPECT_EQ(full->bytes[255], 0);
    EXPECT_EQ(full->bytes[254], 'a');
    EXPECT_EQ(full->argc, 2);

    // One more character on either side needs 257 bytes, so the block is refused rather than cut
    // short.
    EXPECT_FALSE(BuildArgBlock(path, args + "a").has_value());
    EXPECT_FALSE(BuildArgBlock(path + "p", args).has_value());
    EXPECT_FALSE(BuildArgBlock(std::string(300, 'p'), "").has_value());
    // Spaces take room as well, a byte each, though they leave only empty strings.
    EXPECT_FALSE(BuildArgBlock("/a.elf", std::string(300, ' ')).has_value());
}

}  // namespace
}  // namespace quorvel
