// The simulator against a fake host on loopback: requests on the stream,
// commands as datagrams, text output on the host's log port.
#include <fcntl.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <functional>
#include <future>
#include <iterator>

#include "fake_host.h"
#include "sim_target.h"

namespace quorvel::sim {
namespace {

using testing::Bytes;
using testing::FakeHost;

// An upper limit for a wait, not a delay: the waits return as soon as their event happens, so the
// full time is spent only on a failure.
constexpr int kWaitMs = 3000;

Bytes Join(std::initializer_list<Bytes> parts) {
    Bytes out;
    for (const Bytes& part : parts) {
        out.insert(out.end(), part.begin(), part.end());
    }
    return out;
}

// Zero padding ends the text, and zeros inside it are kept, which the exec test needs for its
// arguments. Text beyond 256 bytes is cut, so paths must stay shorter than that.
Bytes Field(const std::string& text) {
    Bytes field(text.begin(), text.end());
    field.resize(256, 0);
    return field;
}

std::uint32_t Be32(const Bytes& bytes, std::size_t at) {
    return (std::uint32_t{bytes[at]} << 24) | (std::uint32_t{bytes[at + 1]} << 16) |
           (std::uint32_t{bytes[at + 2]} << 8) | bytes[at + 3];
}

// A file that cannot be opened gives an empty result, so callers check the size before they look
// at the bytes.
Bytes ReadFile(const std::filesystem::path& path) {
    std::ifstream in(path, std::ios::binary);
    return Bytes(std::istreambuf_iterator<char>(in), {});
}

class SimTargetTest : public ::testing::Test {
  protected:
    void SetUp() override {
        // mkdtemp writes the final name over the X's, so this has to be a writable array.
        char pattern[] = "/tmp/target-sim-test-XXXXXX";
        ASSERT_NE(mkdtemp(pattern), nullptr);
        dir_ = pattern;
    }

    void TearDown() override {
        // The simulator goes first, while the host it talks to and the directory still exist.
        sim_.reset();
        std::filesystem::remove_all(dir_);
    }

    SimTarget& StartSim(std::function<void(SimConfig&)> adjust = nullptr) {
        SimConfig config;
        // Port 0 leaves the choice to the system, so test runs side by side do not collide. Tests
        // ask the running simulator for the real numbers.
        config.request_port = 0;
        config.command_port = 0;
        config.host_log_port = host_.LogPort();
        config.strict = true;
        config.request_timeout_ms = 2000;
        config.connect_wait_ms = kWaitMs;
        if (adjust) {
            adjust(config);
        }
        sim_ = std::make_unique<SimTarget>(config);
        std::string error;
        // ASSERT macros need a function that returns void, so a failed start is recorded here and
        // the test carries on.
        EXPECT_TRUE(sim_->Start(&error)) << error;
        return *sim_;
    }

    SimTarget& StartConnected() {
        SimTarget& sim = StartSim();
        EXPECT_TRUE(host_.Connect(sim.RequestPort()));
        // Connect can succeed as soon as the system has completed the handshake, before the
        // simulator has accepted the stream, hence the second wait.
        EXPECT_TRUE(sim.WaitConnected(kWaitMs));
        return sim;
    }

    std::vector<std::uint32_t> ServedCodes() const {
        std::vector<std::uint32_t> codes;
        for (const Bytes& request : host_.Served()) {
            codes.push_back(Be32(request, 0));
        }
        return codes;
    }

    std::filesystem::path dir_;
    // Declared before sim_, so it is built first and destroyed last.
    FakeHost host_;
    std::unique_ptr<SimTarget> sim_;
};

// Keeps a missing reply ("none") apart from a reply that reports failure ("-1").
std::string Show(const std::optional<int>& result) {
    return result ? std::to_string(*result) : "none";
}

std::string Show(const std::optional<ReadResult>& read) {
    return read ? std::to_string(read->result) + ":" +
                      std::string(read->data.begin(), read->data.end())
                : "none";
}

// One exchange seen from both ends: the call the simulator makes, the bytes the host must get, the
// bytes it sends back and what the call then returns.
struct RoundTrip {
    const char* label;
    std::function<std::string(SimTarget&)> call;  // the decoded result, as text
    Bytes request;                                // as the host must receive it
    Bytes reply;
    std::string result;
};

TEST_F(SimTargetTest, RequestsTravelTheStreamAndRepliesDecode) {
    SimTarget& sim = StartConnected();
    Bytes dread_reply = {0xBA, 0xBE, 0x01, 0x82, 0x01, 0x32, 0, 0, 0, 1, 0, 0, 0, 0x27};
    // Growing to 46 zero-filled bytes makes room for three time records, at 22, 30 and 38. The
    // name starts at 50, and the last resize pads the reply to 306 bytes, the 0x0132 in its length
    // field.
    dread_reply.resize(46, 0);
    for (std::size_t record = 22; record < 46; record += 8) {
        dread_reply[record + 1] = 5;   // seconds
        dread_reply[record + 4] = 15;  // day
        dread_reply[record + 5] = 4;   // March
    }
    dread_reply.resize(50, 0);
    dread_reply.insert(dread_reply.end(), {'s', 'u', 'b'});
    dread_reply.resize(306, 0);

    const std::vector<RoundTrip> trips = {
        {"open",
         [](SimTarget& s) { return Show(s.Open("/tmp/x", 1)); },
         Join({{0xBA, 0xBE, 0x01, 0x11, 0x01, 0x0A, 0, 0, 0, 1}, Field("/tmp/x")}),
         {0xBA, 0xBE, 0x01, 0x12, 0x00, 0x0A, 0, 0, 0, 3},
         "3"},
        {"read",
         [](SimTarget& s) { return Show(s.Read(3, 16)); },
         {0xBA, 0xBE, 0x01, 0x31, 0x00, 0x0E, 0, 0, 0, 3, 0, 0, 0, 16},
         {0xBA, 0xBE, 0x01, 0x32, 0x00, 0x0E, 0, 0, 0, 5, 0, 0, 0, 5, 'h', 'e', 'l', 'l', 'o'},
         "5:hello"},
        {"read at the end of the file",
         [](SimTarget& s) { return Show(s.Read(3, 16)); },
         {0xBA, 0xBE, 0x01, 0x31, 0x00, 0x0E, 0, 0, 0, 3, 0, 0, 0, 16},
         {0xBA, 0xBE, 0x01, 0x32, 0x00, 0x0E, 0, 0, 0, 0, 0, 0, 0, 0},
         "0:"},
        {"write",
         [](SimTarget& s) {
             return Show(s.Write(3, Bytes{'o', 'k'}));
         },
         {0xBA, 0xBE, 0x01, 0x41, 0x00, 0x10, 0, 0, 0, 3, 0, 0, 0, 2, 'o', 'k'},
         {0xBA, 0xBE, 0x01, 0x42, 0x00, 0x0A, 0, 0, 0, 2},
         "2"},
        {"lseek",
         [](SimTarget& s) { return Show(s.Lseek(3, 0, 2)); },
         {0xBA, 0xBE, 0x01, 0x51, 0x00, 0x12, 0, 0, 0, 3, 0, 0, 0, 0, 0, 0, 0, 2},
         {0xBA, 0xBE, 0x01, 0x52, 0x00, 0x0A, 0, 0, 0x10, 0},
         "4096"},
        {"close",
         [](SimTarget& s) { return Show(s.Close(3)); },
         {0xBA, 0xBE, 0x01, 0x21, 0x00, 0x0A, 0, 0, 0, 3},
         {0xBA, 0xBE, 0x01, 0x22, 0x00, 0x0A, 0xFF, 0xFF, 0xFF, 0xFF},
         "-1"},
        {"dread",
         [](SimTarget& s) {
             const std::optional<DirEntry> e = s.Dread();
             // The mode is printed in decimal, so 0x27 shows as 39.
             return e ? std::to_string(e->result) + " " + std::to_string(e->mode) + " " + e->name
                      : "none";
         },
         {0xBA, 0xBE, 0x01, 0x81, 0x00, 0x0A, 0, 0, 0, 0},
         dread_reply,
         "1 39 sub"},
        {"raw request",
         [](SimTarget& s) {
             const auto reply =
                 s.Request({0xBA, 0xBE, 0x01, 0x71, 0x00, 0x0A, 0, 0, 0, 9}, 10, 2000);
             return reply ? std::to_string(reply->back()) : "none";
         },
         {0xBA, 0xBE, 0x01, 0x71, 0x00, 0x0A, 0, 0, 0, 9},
         {0xBA, 0xBE, 0x01, 0x72, 0x00, 0x0A, 0, 0, 0, 1},
         "1"},
    };
    for (const RoundTrip& trip : trips) {
        SCOPED_TRACE(trip.label);
        // The call blocks until its reply arrives, so it needs a thread of its own while this one
        // plays the host. With a deferred launch it would not start before get(), and NextRequest
        // would wait for nothing.
        auto result = std::async(std::launch::async, [&] { return trip.call(sim); });
        const std::optional<Bytes> request = host_.NextRequest(kWaitMs);
        ASSERT_TRUE(request.has_value());
        EXPECT_EQ(*request, trip.request);
        // The reply has to go out before get(), which waits for the call that is reading it.
        host_.Send(trip.reply);
        EXPECT_EQ(result.get(), trip.result);
    }
    EXPECT_TRUE(sim.ProtocolErrors().empty()) << sim.ProtocolErrors().front();
}

TEST_F(SimTargetTest, ExecWaitsForTheConnectionThenLoadsAndRunsTheProgram) {
    const std::filesystem::path program = dir_ / "a.elf";
    {
        std::ofstream out(program, std::ios::binary);
        // 10000 bytes are two chunks of 4096 and a rest of 1808, which is why three reads are
        // expected below.
        for (int i = 0; i < 10000; ++i) {
            out.put(static_cast<char>((i * 7 + 3) & 0xFF));
        }
    }
    SimTarget& sim = StartSim();
    // Arguments are separated by zero bytes, and the word 2 in the packet counts both strings. The
    // zero is built as a one-character string because the literal "\0" would append nothing.
    const std::string block = "host:" + program.string() + std::string(1, '\0') + "-v";
    host_.SendCommand(sim.CommandPort(),
                      Join({{0xBA, 0xBE, 0x02, 0x03, 0x01, 0x0A, 0, 0, 0, 2}, Field(block)}));
    // The command must have arrived before the host connects, otherwise the test would not show
    // that exec waits for the connection.
    ASSERT_TRUE(sim.WaitForCommands(1, kWaitMs));
    ASSERT_TRUE(host_.Connect(sim.RequestPort()));
    host_.StartServing();

    const std::string loaded =
        "Loaded " + program.string() + ": 10000 bytes, checksum d5e50a16";  // zlib's crc32
    ASSERT_TRUE(sim.WaitForLine(loaded, kWaitMs));
    ASSERT_TRUE(host_.WaitForText("argv[1] = -v\n", kWaitMs));
    EXPECT_TRUE(host_.WaitForText("Loading host:" + program.string() + "...", kWaitMs));
    EXPECT_TRUE(host_.WaitForText("Hello from a.elf\n", kWaitMs));
    EXPECT_TRUE(host_.WaitForText("Working...", kWaitMs));

    // Open, a seek to the end and another seek, three reads, then close.
    EXPECT_EQ(ServedCodes(),
              (std::vector<std::uint32_t>{0xBABE0111, 0xBABE0151, 0xBABE0151, 0xBABE0131,
                                          0xBABE0131, 0xBABE0131, 0xBABE0121}));
    // Offsets 6, 10 and 14 are the first, second and third words after the header: the flags of an
    // open, the size of a read, the origin of a seek.
    const std::vector<Bytes> served = host_.Served();
    EXPECT_EQ(Be32(served[0], 6), 0x0001u);  // read-only open
    EXPECT_EQ(Be32(served[1], 14), 2u);      // seek to the end learns the size
    EXPECT_EQ(Be32(served[3], 10), 4096u);   // chunk size
    EXPECT_TRUE(sim.ProtocolErrors().empty()) << sim.ProtocolErrors().front();

    // The file does not exist, so the host's open fails and its reply carries -1.
    host_.SendCommand(sim.CommandPort(), Join({{0xBA, 0xBE, 0x02, 0x03, 0x01, 0x0A, 0, 0, 0, 1},
                                               Field("host:" + (dir_ / "missing.elf").string())}));
    EXPECT_TRUE(sim.WaitForLine("Brevok: cannot open " + (dir_ / "missing.elf").string(), kWaitMs));
}

TEST_F(SimTargetTest, DumpsWriteDeterministicFilesInPieces) {
    SimTarget& sim = StartConnected();
    host_.StartServing();
    const std::filesystem::path mem = dir_ / "mem.bin";
    // The two words are the start address 0x100 and the length 0x00011170 = 70000. With the 6-byte
    // header and the 256-byte path the packet is 270 bytes, 0x010E.
    host_.SendCommand(
        sim.CommandPort(),
        Join({{0xBA, 0xBE, 0x02, 0x07, 0x01, 0x0E, 0, 0, 0x01, 0x00, 0, 0x01, 0x11, 0x70},
              Field("host:" + mem.string())}));
    // The dump runs apart from this thread, so the file is read only after its closing line has
    // appeared.
    ASSERT_TRUE(sim.WaitForLine("Brevok: dumped 70000 bytes from 0x00000100", kWaitMs));
    const Bytes dumped = ReadFile(mem);
    ASSERT_EQ(dumped.size(), 70000u);
    for (std::size_t i = 0; i < dumped.size(); ++i) {
        // A memory byte is expected to equal the low byte of its address: byte 300 lies at 0x22C
        // and must be 0x2C. The assertion stops at the first difference instead of reporting
        // thousands.
        ASSERT_EQ(dumped[i], (0x100 + i) & 0xFF) << "byte " << i;
    }
    // 70000 bytes go out as writes of 65536 and 4464, between one open and one close.
    EXPECT_EQ(ServedCodes(),
              (std::vector<std::uint32_t>{0xBABE0111, 0xBABE0141, 0xBABE0141, 0xBABE0121}));
    EXPECT_EQ(Be32(host_.Served()[0], 6), 0x0602u);
    EXPECT_EQ(Be32(host_.Served()[1], 10), 65536u);

    const std::filesystem::path regs = dir_ / "regs.txt";
    host_.SendCommand(sim.CommandPort(), Join({{0xBA, 0xBE, 0x02, 0x0A, 0x01, 0x0A, 0, 0, 0, 2},
                                               Field("host:" + regs.string())}));
    ASSERT_TRUE(sim.WaitForLine("Brevok: dumped register set 2", kWaitMs));
    const Bytes text = ReadFile(regs);
    // Compares just the first line, which is 21 characters with its newline.
    EXPECT_EQ(std::string(text.begin(), text.begin() + 21), "REGSET 2 R0 00020000\n");
    EXPECT_TRUE(sim.ProtocolErrors().empty()) << sim.ProtocolErrors().front();
}

TEST_F(SimTargetTest, ResetDropsTheConnectionAndTheNextOneIsAccepted) {
    SimTarget& sim = StartConnected();
    host_.SendCommand(sim.CommandPort(), {0xBA, 0xBE, 0x02, 0x01, 0x00, 0x06});
    // The simulator has to close its end by itself; the host's descriptor stays open until the
    // next Connect replaces it.
    EXPECT_TRUE(host_.WaitPeerClosed(kWaitMs));
    EXPECT_TRUE(host_.WaitForText("Brevok: reset requested\n", kWaitMs));
    EXPECT_FALSE(sim.Connected());

    ASSERT_TRUE(host_.Connect(sim.RequestPort()));
    EXPECT_TRUE(sim.WaitConnected(kWaitMs));
    // StartConnected made the first connection, so the one after the reset is the second.
    EXPECT_EQ(sim.Accepts(), 2);
}

TEST_F(SimTargetTest, StrictModeRecordsMalformedCommandsAndReplies) {
    SimTarget& sim = StartConnected();
    host_.SendCommand(sim.CommandPort(), {0xBA, 0xBE, 0x02, 0x08, 0x00, 0x0A, 0, 0, 0, 2});
    // Waiting here puts the command's error ahead of the reply's, and the indexes below depend on
    // that order.
    ASSERT_TRUE(sim.WaitForCommands(1, kWaitMs));

    auto result = std::async(std::launch::async, [&] { return sim.Close(4); });
    ASSERT_TRUE(host_.NextRequest(kWaitMs).has_value());
    host_.Send({0xBA, 0xBE, 0x01, 0x21, 0x00, 0x0A, 0, 0, 0, 0});  // the request's own code
    // The wrong code is recorded as an error, yet the result is still decoded and returned.
    EXPECT_EQ(result.get(), 0);

    const std::vector<std::string> errors = sim.ProtocolErrors();
    ASSERT_EQ(errors.size(), 2u);
    EXPECT_NE(errors[0].find("VU unit 2"), std::string::npos) << errors[0];
    EXPECT_NE(errors[1].find("close reply code 0xBABE0121"), std::string::npos) << errors[1];
}

TEST_F(SimTargetTest, StopEndsARequestThatWaitsForAReply) {
    SimTarget& sim = StartConnected();
    auto reply = sim.RequestAsync({0xBA, 0xBE, 0x01, 0x21, 0x00, 0x0A, 0, 0, 0, 3}, 10, 10000);
    // Once the host has read the request, the simulator can only be waiting for the reply, which
    // is the state Stop has to end.
    ASSERT_TRUE(host_.NextRequest(kWaitMs).has_value());
    const auto started = std::chrono::steady_clock::now();
    sim.Stop();
    EXPECT_FALSE(reply.get().has_value());
    // The request was given 10000 ms, so finishing within a second shows that Stop ended it and
    // not the timeout. The measured time includes get().
    EXPECT_LT(std::chrono::steady_clock::now() - started, std::chrono::seconds(1));
}

TEST_F(SimTargetTest, StartReportsATakenPort) {
    // A datagram socket, because UDP and TCP ports are counted apart and a stream socket would not
    // block the command port.
    const int taken = socket(AF_INET, SOCK_DGRAM, 0);
    sockaddr_in addr{};
    addr.sin_family = AF_INET;
    addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    ASSERT_EQ(bind(taken, reinterpret_cast<sockaddr*>(&addr), sizeof addr), 0);
    socklen_t size = sizeof addr;
    getsockname(taken, reinterpret_cast<sockaddr*>(&addr), &size);

    SimConfig config;
    config.request_port = 0;
    // The address holds the port in network byte order, so it is converted. The request port stays
    // at 0, which leaves the command port as the one in conflict.
    config.command_port = ntohs(addr.sin_port);
    // A simulator of its own, since StartSim treats a failed start as a test failure.
    SimTarget sim(config);
    std::string error;
    EXPECT_FALSE(sim.Start(&error));
    EXPECT_NE(error.find("command port"), std::string::npos) << error;
    close(taken);
}

}  // namespace
}  // namespace quorvel::sim
