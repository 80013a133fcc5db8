// The files of memory and register dumps: whether an existing one is
// replaced or added to, asked or as the order or the setting says.
#include <optional>
#include <string>

#include "support/file_fixture.h"

namespace quorvel::test {
namespace {

using DumpRequests = FileRequests;

struct OverwriteCase {
    bool yes;
    std::string after;
};

class MemoryDump : public FileRequests, public ::testing::WithParamInterface<OverwriteCase> {};

TEST_P(MemoryDump, ExistingFileIsReplacedOrAppendedAsAnswered) {
    const std::string path = dir.Write("mem.bin", "old");
    link.Commands().mode = kMemDumpOrdered;
    surface.answers = {GetParam().yes};
    const std::int32_t fd = Open(path, 0x0602);
    ASSERT_GE(fd, 0);
    ASSERT_EQ(surface.boxes.size(), 1u);
    EXPECT_TRUE(surface.boxes[0].question);
    EXPECT_EQ(surface.boxes[0].caption, "File Already Exists, Overwrite?");
    EXPECT_EQ(surface.boxes[0].text,
              "Do you want to overwrite the exisiting file?\n\n" + path +
                  "\n\nData will be added to existing file if you click 'No'");
    EXPECT_EQ(Simple(WriteRequest(fd, {'n', 'e', 'w'})), 3);
    EXPECT_EQ(Simple(CloseRequest(fd)), 0);
    EXPECT_EQ(dir.Read("mem.bin"), GetParam().after);
    EXPECT_EQ(surface.lines.back(), "Memory Dump successful...");
}

INSTANTIATE_TEST_SUITE_P(Answers, MemoryDump,
                         ::testing::Values(OverwriteCase{true, "new"},
                                           OverwriteCase{false, "oldnew"}));

TEST_F(DumpRequests, MemoryDumpToANewFileAsksNothing) {
    link.Commands().mode = kMemDumpOrdered;
    const std::int32_t fd = Open(dir.File("fresh.bin"), 0x0602);
    ASSERT_GE(fd, 0);
    EXPECT_TRUE(surface.boxes.empty());
}

TEST_F(DumpRequests, RegisterDumpReplacesItsFileWithoutAsking) {
    const std::string path = dir.Write("regs.bin", "previous content");
    link.Commands().mode = kRegDumpOrdered;
    const std::int32_t fd = Open(path, 0x0002);
    ASSERT_GE(fd, 0);
    EXPECT_EQ(Simple(WriteRequest(fd, {'r'})), 1);
    EXPECT_EQ(Simple(CloseRequest(fd)), 0);
    EXPECT_EQ(dir.Read("regs.bin"), "r");
    EXPECT_TRUE(surface.boxes.empty());
    EXPECT_EQ(surface.lines.back(), "Register Dump successful...");
}

// The command line's --append holds for a register dump too: it adds to
// the file instead of replacing it, still without a question.
TEST_F(DumpRequests, RegisterDumpAddsToItsFileWhenAskedTo) {
    const std::string path = dir.Write("regs.bin", "previous content");
    link.SetAppendRegisterDump(true);
    link.Commands().mode = kRegDumpOrdered;
    const std::int32_t fd = Open(path, 0x0602);
    ASSERT_GE(fd, 0);
    EXPECT_EQ(Simple(WriteRequest(fd, {'r'})), 1);
    EXPECT_EQ(Simple(CloseRequest(fd)), 0);
    EXPECT_EQ(dir.Read("regs.bin"), "previous contentr");
    EXPECT_TRUE(surface.boxes.empty());
}

// An answer given with a dump order holds for that order alone: the next
// order without one, whether the first was written or was superseded before
// the target opened it, is the window's again: a memory dump asks its user,
// a register dump follows its setting.
struct OrderAnswerCase {
    const char* name;
    bool registers;
    bool first_written;
};

class DumpOrderAnswer : public FileRequests, public ::testing::WithParamInterface<OrderAnswerCase> {
  protected:
    void Order(const std::string& path, std::optional<bool> replace) {
        if (GetParam().registers) {
            link.DumpRegs(path, 0, replace);
        } else {
            link.DumpMem(path, 0, 3, replace);
        }
    }
    void TargetWrites(const std::string& path) {
        const std::int32_t fd = Open(path, 0x0202);
        ASSERT_GE(fd, 0);
        EXPECT_EQ(Simple(WriteRequest(fd, {'n', 'e', 'w'})), 3);
        EXPECT_EQ(Simple(CloseRequest(fd)), 0);
    }
};

TEST_P(DumpOrderAnswer, HoldsForItsOwnOrderAlone) {
    const OrderAnswerCase& c = GetParam();
    // The window adds: the answer given with the first order replaces.
    link.SetAppendRegisterDump(true);
    surface.answers = {false};
    const std::string first = dir.Write("first.bin", "old");
    const std::string second = dir.Write("second.bin", "old");
    Order(first, true);
    if (c.first_written) {
        ASSERT_NO_FATAL_FAILURE(TargetWrites(first));
        EXPECT_EQ(dir.Read("first.bin"), "new");
        EXPECT_TRUE(surface.boxes.empty()) << "asked though the order gave its answer";
    }
    Order(second, std::nullopt);
    ASSERT_NO_FATAL_FAILURE(TargetWrites(second));
    EXPECT_EQ(dir.Read("second.bin"), "oldnew") << "the first order's answer held for the next";
    EXPECT_EQ(surface.boxes.size(), c.registers ? 0u : 1u);
    EXPECT_TRUE(link.AppendRegisterDump()) << "an order's answer changed the window's setting";
}

INSTANTIATE_TEST_SUITE_P(
    Orders, DumpOrderAnswer,
    ::testing::Values(OrderAnswerCase{"memory_after_a_written_one", false, true},
                      OrderAnswerCase{"memory_in_the_place_of_one", false, false},
                      OrderAnswerCase{"registers_after_written_ones", true, true},
                      OrderAnswerCase{"registers_in_the_place_of_ones", true, false}),
    [](const auto& info) { return std::string(info.param.name); });

// A dump whose order never reached the target governs none of its opens: a
// file it then opens only to read is neither replaced nor created.
class UnsentDump : public FileRequests, public ::testing::WithParamInterface<bool> {};

TEST_P(UnsentDump, LeavesTheTargetsNextOpenAlone) {
    const bool registers = GetParam();
    const std::string program = dir.Write("boot.elf", "the program");
    network.CloseCommand();
    if (registers) {
        link.DumpRegs(dir.File("regs.txt"), 0, true);
    } else {
        link.DumpMem(dir.File("mem.bin"), 0, 3, true);
    }
    ASSERT_LT(link.LastCommandResult(), 0);
    const std::int32_t fd = Open(program, 0x0001);
    ASSERT_GE(fd, 0);
    EXPECT_EQ(Read(fd, 100).first, 11);
    EXPECT_EQ(dir.Read("boot.elf"), "the program");
}

INSTANTIATE_TEST_SUITE_P(Kinds, UnsentDump, ::testing::Values(false, true),
                         [](const auto& info) { return info.param ? "registers" : "memory"; });

}  // namespace
}  // namespace quorvel::test
