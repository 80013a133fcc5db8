// The commands' packets, byte for byte, and what each does to the link.
#include <cstring>
#include <functional>

#include "link/packet.h"
#include "support/link_fixture.h"
#include "support/requests.h"

namespace quorvel::test {
namespace {

// Drives the link's command methods and compares each datagram the peer receives with literal
// bytes, along with the mode, log lines and channel state left behind. A parameterised suite sends
// one command per row with the reset before runs switched off, so a run goes out at once. The
// single tests then cover what a row cannot: an overlong path, the teardown on a reset, runs
// parked until a later Poll finds the link online, and dumps ordered with no channel open. Apart
// from those last dumps, GoOnline has to come before any command.
Bytes Concat(Bytes head, const std::uint8_t* tail, std::size_t size) {
    head.insert(head.end(), tail, tail + size);
    return head;
}

// The field starts as all zeros and the path is copied over its front, so a shorter path is
// zero-padded: the 18 characters of host:/tmp/dump.bin leave 238 zeros. The copy is capped at the
// field's size, so a longer path is cut and has no terminator.
Bytes PathField(const std::string& path) {
    Bytes field(kPathField, 0);
    std::memcpy(field.data(), path.data(), std::min(path.size(), kPathField));
    return field;
}

// One row of the table: send is run once on an online link, and the other fields are what must
// follow from it. The log is compared whole, so an empty lines means the command must log nothing.
struct CommandCase {
    std::string name;
    std::function<void(BrevokInterface&)> send;
    Bytes packet;
    std::int32_t mode;
    std::vector<std::string> lines;
};

// GoogleTest finds this by argument-dependent lookup, so it has to stay in the namespace of
// CommandCase. Without it a failing row would be printed as raw bytes.
void PrintTo(const CommandCase& c, std::ostream* os) {
    *os << c.name;
}

// At namespace scope so that the table's captureless lambdas and its expected packets read the
// same bytes.
const auto kBlock = ArgBlock({"host:/games/demo.elf", "-v", "fast"});
const Bytes kDumpPath = PathField("host:/tmp/dump.bin");

class CommandPackets : public LinkFixture, public ::testing::WithParamInterface<CommandCase> {};

TEST_P(CommandPackets, GoOutByteForByte) {
    GoOnline();
    // With this setting on, the two run commands would send a reset first and park the run, and
    // the datagram read below would be the reset.
    link.ApplySettings({.reset_for_elf_irx = false});
    GetParam().send(link);
    const auto datagram = ReceiveDatagram(commands, 1000);
    ASSERT_TRUE(datagram);
    EXPECT_EQ(*datagram, GetParam().packet);
    EXPECT_EQ(link.Commands().mode, GetParam().mode);
    EXPECT_EQ(surface.lines, GetParam().lines);
}

// In every packet bytes 4 and 5 hold the total length, high byte first: 0x0006 is a bare header,
// 0x000A adds one four-byte argument, 0x010A is 10 + 256 = 266 and 0x010E is 14 + 256 = 270.
// Arguments are high byte first too. The IOP run is given 3 arguments but must send a count of 1.
INSTANTIATE_TEST_SUITE_P(All, CommandPackets,
                         ::testing::Values(
                             CommandCase{"reset",
                                         [](BrevokInterface& l) { l.Reset(); },
                                         {0xBA, 0xBE, 0x02, 0x01, 0x00, 0x06},
                                         kResetting,
                                         {"Resetting PS2 Console..."}},
                             CommandCase{"power_off",
                                         [](BrevokInterface& l) { l.PowerOff(); },
                                         {0xBA, 0xBE, 0x02, 0x04, 0x00, 0x06},
                                         kShutDown,
                                         {"Shutting down PS2..."}},
                             CommandCase{"exec_ee",
                                         [](BrevokInterface& l) { l.ExecEe(kBlock.data(), 3); },
                                         Concat({0xBA, 0xBE, 0x02, 0x03, 0x01, 0x0A, 0, 0, 0, 3},
                                                kBlock.data(), 256),
                                         kProgramStarted,
                                         {"Executing Elf: host:/games/demo.elf..."}},
                             CommandCase{"exec_iop_count_is_always_one",
                                         [](BrevokInterface& l) { l.ExecIop(kBlock.data(), 3); },
                                         Concat({0xBA, 0xBE, 0x02, 0x02, 0x01, 0x0A, 0, 0, 0, 1},
                                                kBlock.data(), 256),
                                         kProgramStarted,
                                         {"Executing IRX: host:/games/demo.elf..."}},
                             CommandCase{
                                 "dump_mem",
                                 [](BrevokInterface& l) {
                                     // Address and count differ in their bytes, so swapping them
                                     // would show: 0x100000 travels as 00 10 00 00 and 4096 as 00
                                     // 00 10 00.
                                     l.DumpMem("host:/tmp/dump.bin", 0x100000, 4096);
                                 },
                                 Concat({0xBA, 0xBE, 0x02, 0x07, 0x01, 0x0E, 0x00, 0x10, 0x00, 0x00,
                                         0, 0, 0x10, 0x00},
                                        kDumpPath.data(), 256),
                                 kMemDumpOrdered,
                                 {"Dumping mem...",
                                  "...dumping 4096 bytes of memory from address 0x100000 to file: "
                                  "host:/tmp/dump.bin"}},
                             CommandCase{"dump_mem_large_count_logs_negative",
                                         [](BrevokInterface& l) {
                                             // The count is the smallest 32-bit value: it travels
                                             // as 80 00 00 00 but is logged as signed decimal,
                                             // while the address, whose top bit is also set, is
                                             // logged as unsigned hex.
                                             l.DumpMem("host:/tmp/dump.bin", 0xABCDEF01,
                                                       static_cast<std::int32_t>(0x80000000));
                                         },
                                         Concat({0xBA, 0xBE, 0x02, 0x07, 0x01, 0x0E, 0xAB, 0xCD,
                                                 0xEF, 0x01, 0x80, 0, 0, 0},
                                                kDumpPath.data(), 256),
                                         kMemDumpOrdered,
                                         {"Dumping mem...",
                                          "...dumping -2147483648 bytes of memory from address "
                                          "0xABCDEF01 to file: "
                                          "host:/tmp/dump.bin"}},
                             CommandCase{
                                 "dump_regs",
                                 [](BrevokInterface& l) { l.DumpRegs("host:/tmp/dump.bin", 10); },
                                 Concat({0xBA, 0xBE, 0x02, 0x0A, 0x01, 0x0A, 0, 0, 0, 10},
                                        kDumpPath.data(), 256),
                                 kRegDumpOrdered,
                                 {}},
                             CommandCase{"start_vu0",
                                         [](BrevokInterface& l) { l.SetVu(true, 0); },
                                         {0xBA, 0xBE, 0x02, 0x08, 0x00, 0x0A, 0, 0, 0, 0},
                                         kVuStarted,
                                         {"Starting VU0..."}},
                             CommandCase{"stop_vu1",
                                         [](BrevokInterface& l) { l.SetVu(false, 1); },
                                         {0xBA, 0xBE, 0x02, 0x09, 0x00, 0x0A, 0, 0, 0, 1},
                                         kVuStopped,
                                         {"Stopping VU1..."}}),
                         [](const auto& info) { return info.param.name; });

// A path that fills the field travels as its first 256 characters, with no
// terminator; the peer reads the field by its size.
TEST_F(LinkFixture, LongDumpPathFillsTheFieldWithoutTerminator) {
    GoOnline();
    // 306 characters, 50 more than the field holds.
    const std::string path = "host:/" + std::string(300, 'p');
    link.DumpRegs(path, 2);
    const auto datagram = ReceiveDatagram(commands, 1000);
    ASSERT_TRUE(datagram);
    // Has to stop the test on a mismatch, because the next line builds a string from offset 10 and
    // needs the datagram to reach that far.
    ASSERT_EQ(datagram->size(), 266u);
    EXPECT_EQ(std::string(datagram->begin() + 10, datagram->end()), path.substr(0, 256));
}

TEST_F(LinkFixture, ResetTakesTheLinkDownAndBacksOff) {
    GoOnline();
    link.ApplySettings({.clear_log = true});
    // The log, progress and speed display get values unlike their cleared state, so the checks
    // below can only pass if Reset changes them.
    surface.lines = {"old output"};
    surface.progress = {5, 10, 5000, 10000};
    surface.speed_visible = true;
    link.Reset();
    EXPECT_FALSE(surface.online);
    // The old line is gone but the reset's own line is there, so the log has to be cleared before
    // that line is written.
    EXPECT_EQ(surface.lines, (std::vector<std::string>{"Resetting PS2 Console..."}));
    EXPECT_TRUE(link.BackingOff());
    EXPECT_TRUE(link.BackoffEnds());
    // Cleared because reset_for_elf_irx was left at its default; the next test turns it off and
    // the value stays 1.
    EXPECT_EQ(link.Commands().program_started, 0);
    EXPECT_EQ(network.request_open, 0);
    EXPECT_EQ(network.command_open, 0);
    EXPECT_EQ(surface.progress, LoadProgress{});
    EXPECT_FALSE(surface.speed_visible);
}

TEST_F(LinkFixture, ResetKeepsProgramStartedWhenTheSettingIsOff) {
    GoOnline();
    link.ApplySettings({.reset_for_elf_irx = false});
    link.Reset();
    EXPECT_EQ(link.Commands().program_started, 1);
}

TEST_F(LinkFixture, PowerOffGoesOfflineButKeepsTheChannels) {
    GoOnline();
    link.PowerOff();
    EXPECT_FALSE(surface.online);
    EXPECT_EQ(network.request_open, 1);
    EXPECT_FALSE(link.BackingOff());
    // One step is enough to come back online, since the connection was never closed and no
    // back-off has to pass.
    link.Poll();
    EXPECT_TRUE(surface.online);
}

// The run waits for the reset, then goes out once on the first online tick.
TEST_F(LinkFixture, RunAfterResetIsSentOnTheFirstOnlineTick) {
    GoOnline();
    const auto block = ArgBlock({"host:/games/demo.elf", "x"});
    // The -1 says the run was not sent: a reset went out in its place and the run is held in
    // pending_elf.
    EXPECT_EQ(link.ExecEe(block.data(), 2), -1);
    EXPECT_EQ(ReceiveDatagram(commands, 1000), (Bytes{0xBA, 0xBE, 0x02, 0x01, 0x00, 0x06}));
    EXPECT_EQ(link.Commands().pending_elf, 1);
    EXPECT_EQ(link.Commands().program_started, 0);
    EXPECT_FALSE(surface.online);

    link.Poll();
    link.Poll();
    EXPECT_EQ(network.request_open, 0);  // backing off
    EXPECT_FALSE(ReceiveDatagram(commands, 50));

    PassBackoff();
    // The first two steps after the back-off must send nothing; the third finds the link online
    // and sends the run in that same step.
    link.Poll();
    link.Poll();
    EXPECT_FALSE(ReceiveDatagram(commands, 50));
    link.Poll();
    EXPECT_TRUE(surface.online);
    const auto exec = ReceiveDatagram(commands, 1000);
    ASSERT_TRUE(exec);
    // The parked run keeps its argument block and its count of 2.
    EXPECT_EQ(*exec, Concat({0xBA, 0xBE, 0x02, 0x03, 0x01, 0x0A, 0, 0, 0, 2}, block.data(), 256));
    // Clearing this is what keeps the next step from sending the run again.
    EXPECT_EQ(link.Commands().pending_elf, 0);
    EXPECT_EQ(link.Commands().program_started, 1);
    EXPECT_EQ(link.Commands().mode, kProgramStarted);

    link.Poll();
    EXPECT_FALSE(ReceiveDatagram(commands, 50));  // sent once
}

TEST_F(LinkFixture, PendingIrxRunKeepsItsCountOfOne) {
    GoOnline();
    const auto block = ArgBlock({"host:/iop/mod.irx", "a", "b"});
    // Three arguments are passed in, yet the packet sent after the back-off must carry a count of
    // 1, as it does when sent directly.
    EXPECT_EQ(link.ExecIop(block.data(), 3), -1);
    // Takes the reset off the socket, so that the next datagram read is the run.
    ASSERT_TRUE(ReceiveDatagram(commands, 1000));
    PassBackoff();
    for (int tick = 0; tick < 3; ++tick) {
        link.Poll();
    }
    const auto exec = ReceiveDatagram(commands, 1000);
    ASSERT_TRUE(exec);
    EXPECT_EQ(*exec, Concat({0xBA, 0xBE, 0x02, 0x02, 0x01, 0x0A, 0, 0, 0, 1}, block.data(), 256));
    EXPECT_EQ(link.Commands().pending_irx, 0);
}

TEST_F(LinkFixture, RunWithTheSettingOffGoesOutAtOnce) {
    GoOnline();
    link.ApplySettings({.reset_for_elf_irx = false});
    // A run sent at once returns the bytes sent, 10 + 256, where a parked one returns -1.
    EXPECT_EQ(link.ExecEe(kBlock.data(), 3), 266);
    EXPECT_EQ(ReceiveDatagram(commands, 1000)->size(), 266u);
    EXPECT_TRUE(surface.online);
}

TEST_F(LinkFixture, DumpMemWithTheCommandChannelClosed) {
    EXPECT_EQ(link.DumpMem("host:/tmp/m.bin", 0x100000, 4096), -2);
    // The target never heard of the dump: its next open is its own.
    EXPECT_EQ(link.Commands().mode, kIdle);
    ASSERT_EQ(surface.lines.size(), 1u);
    EXPECT_EQ(surface.lines[0].rfind("[ERROR] SC Error sending all data. ", 0), 0u);
    ASSERT_EQ(surface.boxes.size(), 1u);
    EXPECT_EQ(surface.boxes[0].caption, "");
    EXPECT_EQ(surface.boxes[0].text, "[ERROR] Send dumpmem command failed. (-1)\n");
}

TEST_F(LinkFixture, DumpRegsWithTheCommandChannelClosed) {
    EXPECT_EQ(link.DumpRegs("host:/tmp/r.bin", 10), 0);
    EXPECT_EQ(link.Commands().mode, kIdle);
    ASSERT_EQ(surface.lines.size(), 1u);
    EXPECT_EQ(surface.lines[0].rfind("[ERROR] SC Error sending all data. ", 0), 0u);
    EXPECT_TRUE(surface.boxes.empty());
}

}  // namespace
}  // namespace quorvel::test
