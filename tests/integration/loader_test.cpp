// The link against the simulated loader: runs, dumps and listings travel
// through the real poll loop, as the window's timers drive it.
#include <gtest/gtest.h>

#include <cstring>
#include <future>

#include "crc32.h"
#include "link/brevok.h"
#include "sim_target.h"
#include "support/loopback.h"
#include "support/loopback_target.h"
#include "support/recording_surface.h"
#include "support/requests.h"
#include "support/temp_dir.h"
#include "support/timer_pump.h"

namespace quorvel::test {
namespace {

using namespace std::chrono_literals;

// Eight lowercase digits padded with zeros, so 0xAB gives "000000ab"; the ninth byte of the buffer
// is for the terminating zero.
std::string Hex(std::uint32_t value) {
    char text[9];
    std::snprintf(text, sizeof text, "%08x", value);
    return text;
}

std::uint32_t Crc(const std::string& bytes) {
    sim::Crc32 crc;
    crc.Update({reinterpret_cast<const std::uint8_t*>(bytes.data()), bytes.size()});
    return crc.Value();
}

// The link and a simulated target in one process. The target answers on its own thread, while the
// link moves only when a test runs the pump, so each wait goes through `pump.RunUntil`.
class Loader : public ::testing::Test {
  protected:
    // Members are built in the order they are declared, and that order matters: `error` exists
    // before Start can write to it, and Start runs before the network asks for the ports, which
    // the config leaves for the target to pick. ASSERT cannot be used in a constructor, so the
    // outcome is kept in `started` for SetUp to check.
    Loader()
        : log_port(FreePort(false)),
          target(LoopbackTargetConfig(log_port)),
          started(target.Start(&error)),
          network(surface, {target.RequestPort(), target.CommandPort(), log_port, "127.0.0.1"}),
          link(surface, network),
          pump(link, 200ms) {
        link.SetTargetIp("127.0.0.1");
        link.EnablePoll(true);
    }

    void SetUp() override {
        ASSERT_TRUE(started) << error;
        ASSERT_TRUE(pump.RunUntil([&] { return surface.online; }, 3s));
        // The host is online once the kernel has the connection; the target
        // takes it on its own thread, which a busy machine may delay.
        ASSERT_TRUE(target.WaitConnected(3000));
    }
    void TearDown() override { EXPECT_EQ(target.ProtocolErrors(), std::vector<std::string>{}); }

    // Compares whole lines, so "Working.." does not match "Working..."; a line that merely
    // contains the text does not count.
    bool Shows(const std::string& line) {
        for (const std::string& shown : surface.lines) {
            if (shown == line) {
                return true;
            }
        }
        return false;
    }

    std::uint16_t log_port;
    std::string error;
    sim::SimTarget target;
    bool started;
    RecordingSurface surface;
    PS2Network network;
    BrevokInterface link;
    TimerPump pump;
    TempDir dir;
};

// A run with the reset in front: the reset goes out, the link connects again, and then the parked
// run is sent and the target loads the file through the link.
TEST_F(Loader, RunGoesThroughTheResetAndLoadsTheProgramWhole) {
    std::string program(300 * 1024 + 77, '\0');
    for (std::size_t i = 0; i < program.size(); ++i) {
        // The low byte of i * 31 alone repeats every 256 bytes. Mixing in i >> 8 makes
        // neighbouring stretches differ (byte 0 is 0, byte 256 is 1), so a stretch sent twice or
        // out of order shows in the checksum.
        program[i] = static_cast<char>((i * 31) ^ (i >> 8));
    }
    const std::string path = dir.Write("demo.elf", program);
    const auto block = ArgBlock({"host:" + path, "-v", "fast"});

    // -1 means the run was parked, not sent; the pump below carries it on.
    EXPECT_EQ(link.ExecEe(block.data(), 3), -1);
    const std::string loaded = "Loaded " + path + ": " + std::to_string(program.size()) +
                               " bytes, checksum " + Hex(Crc(program));
    // The long limit covers the reset, the back-off and the second connect, all before the load
    // begins.
    ASSERT_TRUE(pump.RunUntil([&] { return Shows(loaded); }, 20s)) << "never saw: " << loaded;

    const auto commands = target.Commands();
    ASSERT_EQ(commands.size(), 2u);
    EXPECT_EQ(commands[0].name, "reset");
    EXPECT_EQ(commands[1].argc, 3u);
    EXPECT_EQ(commands[1].args, (std::vector<std::string>{"host:" + path, "-v", "fast"}));
    // One connection from SetUp and one after the reset.
    EXPECT_EQ(target.Accepts(), 2);
    EXPECT_EQ(surface.progress.sent_kb, surface.progress.file_kb);
    // Without this, the equality above would also hold at 0 of 0, with no progress reported.
    EXPECT_GT(surface.progress.file_kb, 0);
    EXPECT_TRUE(Shows("File closed successfully..."));
    EXPECT_TRUE(pump.RunUntil([&] { return Shows("demo.elf finished"); }, 5s));
    // A text sent with a final '.' must not turn up with just that dot cut off. The count proves
    // that the target sent at least one such text, so the loop cannot pass by checking nothing.
    int hidden = 0;
    for (const std::string& text : target.Lines()) {
        if (text.back() == '.') {
            ++hidden;
            EXPECT_FALSE(Shows(text.substr(0, text.size() - 1))) << text;
        }
    }
    EXPECT_GT(hidden, 0);
}

TEST_F(Loader, IrxRunWithTheSettingOffGoesOutAtOnce) {
    link.ApplySettings({.reset_for_elf_irx = false});
    const std::string path = dir.Write("mod.irx", std::string(5000, 'i'));
    const auto block = ArgBlock({"host:" + path, "x"});
    // With no reset needed, the call sends at once and returns the 266 bytes of the execute
    // packet.
    EXPECT_EQ(link.ExecIop(block.data(), 2), 266);
    ASSERT_TRUE(pump.RunUntil(
        [&] {
            return Shows("Loaded " + path + ": 5000 bytes, checksum " +
                         Hex(Crc(std::string(5000, 'i'))));
        },
        10s));
    // The first command is the run itself, and it carries a count of 1 although ExecIop was given
    // 2. The single accept below shows that the first connection was kept.
    EXPECT_EQ(target.Commands().at(0).argc, 1u);
    EXPECT_EQ(target.Accepts(), 1);
}

TEST_F(Loader, MemoryDumpIntoAnExistingFileIsAppendedWhenTheAnswerIsNo) {
    const std::string path = dir.Write("mem.bin", "keep");
    // Answers the overwrite question with no, which keeps the old content and puts the dump behind
    // it: 4 + 4096 = 4100 bytes.
    surface.answers = {false};
    link.DumpMem("host:" + path, 0x100000, 0x1000);
    ASSERT_TRUE(pump.RunUntil([&] { return Shows("Memory Dump successful..."); }, 10s));
    const std::string content = dir.Read("mem.bin");
    ASSERT_EQ(content.size(), 4 + 0x1000u);
    EXPECT_EQ(content.substr(0, 4), "keep");
    for (std::size_t i = 0; i < 0x1000; ++i) {
        // The simulated memory holds the low byte of each address, so address 0x1001FF, at file
        // offset 4 + 0x1FF, reads 0xFF.
        ASSERT_EQ(static_cast<std::uint8_t>(content[4 + i]), (0x100000 + i) & 0xFF) << i;
    }
    ASSERT_EQ(surface.boxes.size(), 1u);
    EXPECT_EQ(surface.boxes[0].caption, "File Already Exists, Overwrite?");
}

TEST_F(Loader, RegisterDumpReplacesItsFile) {
    // The old file is far longer than the dump, so any tail left from it would show in the size.
    const std::string path = dir.Write("regs.txt", std::string(100000, 'o'));
    link.DumpRegs("host:" + path, 10);
    ASSERT_TRUE(pump.RunUntil([&] { return Shows("Register Dump successful..."); }, 10s));
    const std::string content = dir.Read("regs.txt");
    EXPECT_LT(content.size(), 100000u);
    EXPECT_EQ(content.rfind("REGSET 10", 0), 0u);
    // Unlike the memory dump, this one replaces the file without asking.
    EXPECT_TRUE(surface.boxes.empty());
}

TEST_F(Loader, DirectoryListingReturnsEveryEntry) {
    dir.Write("a.elf", "a");
    dir.Write("b.irx", "bb");
    // The target's calls wait for replies that the link gives only while the pump runs on this
    // thread, so they need a thread of their own. A deferred task would never become ready in the
    // wait below.
    auto listing = std::async(std::launch::async, [&] {
        std::vector<std::string> names;
        if (target.Dopen(dir.Path()) != 16) {
            return names;
        }
        // The bound ends a listing that never reports its end; the four entries expected here stay
        // well under it.
        for (int i = 0; i < 10; ++i) {
            const auto entry = target.Dread();
            if (!entry || entry->result != 1) {
                break;
            }
            names.push_back(entry->name);
        }
        target.Dclose();
        return names;
    });
    ASSERT_TRUE(
        pump.RunUntil([&] { return listing.wait_for(0s) == std::future_status::ready; }, 10s));
    auto names = listing.get();
    // A directory is read in no fixed order.
    std::sort(names.begin(), names.end());
    EXPECT_EQ(names, (std::vector<std::string>{".", "..", "a.elf", "b.irx"}));
}

TEST_F(Loader, TargetOutputReachesTheConsole) {
    target.SendText("hello from the target\n");
    target.SendText("Working...");
    target.SendText("done\n");
    // "done" was sent last, so once it shows, the earlier texts have been handled and the checks
    // for absent lines mean something.
    ASSERT_TRUE(pump.RunUntil([&] { return Shows("done"); }, 3s));
    EXPECT_TRUE(Shows("hello from the target"));
    EXPECT_FALSE(Shows("Working..."));
    EXPECT_FALSE(Shows("Working.."));
}

}  // namespace
}  // namespace quorvel::test
