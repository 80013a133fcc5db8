// The target's file requests against real files in a throw-away folder.
#include <climits>
#include <filesystem>
#include <thread>

#include "platform/hostfile.h"
#include "platform/net.h"
#include "support/file_fixture.h"

namespace quorvel::test {
namespace {

TEST_F(FileRequests, OpenReplyCarriesTheDescriptor) {
    const std::string path = dir.Write("a.bin", "abc");
    const auto reply = Serve(OpenRequest(path, 0x0001), 10);
    ASSERT_TRUE(reply);
    EXPECT_EQ(Bytes(reply->begin(), reply->begin() + 6),
              (Bytes{0xBA, 0xBE, 0x01, 0x12, 0x00, 0x0A}));
    EXPECT_GE(Result(*reply), 0);
    EXPECT_EQ(link.Commands().mode, kIdle);
}

TEST_F(FileRequests, FailedOpenAnswersMinusOneAfterTheBox) {
    const auto reply = Serve(OpenRequest(dir.File("missing"), 0x0001), 10);
    ASSERT_TRUE(reply);
    EXPECT_EQ(*reply, (Bytes{0xBA, 0xBE, 0x01, 0x12, 0x00, 0x0A, 0xFF, 0xFF, 0xFF, 0xFF}));
    ASSERT_EQ(surface.boxes.size(), 1u);
    EXPECT_EQ(surface.boxes[0].caption, std::string(strerror(ENOENT)) + "\n");
    EXPECT_EQ(surface.boxes[0].text, "ERRRRRROR");
    // The path as the target asked for it, for a front end that names it.
    EXPECT_EQ(link.Files().open_path, dir.File("missing"));
}

// The whole 256-byte field is the path when it has no terminator.
TEST_F(FileRequests, PathWithoutTerminatorStaysInsideItsField) {
    EXPECT_EQ(Open(std::string(256, 'a'), 0x0001), -1);
    EXPECT_EQ(network.request_open, 1);
}

struct FlagCase {
    std::int32_t mode;
    int target;
    bool exists;
    bool answer;
    int host;
    bool asks;
};

void PrintTo(const FlagCase& c, std::ostream* os) {
    *os << "mode " << c.mode << " flags 0x" << std::hex << c.target << (c.exists ? " exists" : "");
}

class Flags : public LinkFixture, public ::testing::WithParamInterface<FlagCase> {};

TEST_P(Flags, TranslateTargetFlags) {
    const FlagCase& c = GetParam();
    link.Commands().mode = c.mode;
    surface.answers = {c.answer};
    EXPECT_EQ(link.OpenFlags(c.target, c.exists, "/x/y"), c.host);
    EXPECT_EQ(link.Commands().mode, kIdle);
    EXPECT_EQ(surface.boxes.size(), c.asks ? 1u : 0u);
}

// The host's flags as the platform names them.
const int kRead = platform::kOpenReadOnly;
const int kWrite = platform::OpenWriteOnly();
const int kCreate = platform::OpenCreate();
const int kTruncate = platform::OpenTruncate();
const int kAppend = platform::OpenAppend();

INSTANTIATE_TEST_SUITE_P(
    Table, Flags,
    ::testing::Values(FlagCase{0, 0x0000, false, false, kRead, false},
                      FlagCase{0, 0x0001, true, false, kRead, false},
                      FlagCase{0, 0x0002, true, false, kWrite, false},
                      FlagCase{0, 0x0003, true, false, kWrite, false},
                      FlagCase{0, 0x0602, false, false, kWrite | kCreate | kTruncate, false},
                      FlagCase{0, 0x0102, true, false, kWrite | kAppend, false},
                      FlagCase{0, 0x0801, true, false, kRead, false},
                      FlagCase{1, 0x0602, true, false, kWrite | kCreate | kTruncate, false},
                      FlagCase{4, 0x0702, false, false, kWrite | kCreate, false},
                      FlagCase{4, 0x0702, true, true, kWrite | kCreate | kTruncate, true},
                      FlagCase{4, 0x0602, true, false, kWrite | kCreate | kAppend, true},
                      FlagCase{5, 0x0001, true, false, kRead | kCreate | kTruncate, false},
                      FlagCase{5, 0x0102, false, false, kWrite | kCreate | kTruncate, false}));

TEST_F(FileRequests, ProgressAndSpeedOfATrackedLoad) {
    const std::string path = dir.Write("prog.elf", std::string(10 * 1024, 'e'));
    std::int32_t now = 1000;
    link.clock = [&] { return now; };
    const std::int32_t fd = Open(path, 0x0001);
    EXPECT_EQ(link.Files().file_kb, 10);
    EXPECT_EQ(link.Files().sent_kb, 0);

    EXPECT_EQ(Read(fd, 4096).first, 4096);
    EXPECT_EQ(link.Files().sent_kb, 4);
    EXPECT_EQ(surface.progress, (LoadProgress{4, 10, 4096, 10240}));
    EXPECT_EQ(surface.speed_text, "0 kb/s");
    EXPECT_TRUE(surface.speed_visible);

    now = 1500;
    EXPECT_EQ(Read(fd, 4096).first, 4096);
    EXPECT_EQ(surface.progress, (LoadProgress{8, 10, 8192, 10240}));
    EXPECT_EQ(surface.speed_text, "16 kb/s");
    EXPECT_EQ(Read(fd, 4096).first, 2048);
    const LoadProgress whole{10, 10, 10240, 10240};
    EXPECT_EQ(surface.progress, whole);
    for (int read = 4; read <= 10; ++read) {
        EXPECT_EQ(Read(fd, 4096).first, 0);  // end of file: no data, speed still updated
        EXPECT_EQ(surface.progress, whole);
    }
    EXPECT_EQ(Simple(CloseRequest(fd)), 0);
    EXPECT_FALSE(surface.speed_visible);
    EXPECT_EQ(surface.progress, whole);
    EXPECT_EQ(surface.lines.back(), "File closed successfully...");
    EXPECT_EQ(link.Files().timing, 0);
}

TEST_F(FileRequests, TransferSpeedCountsFromTheFirstRead) {
    std::int32_t now = 3000;
    link.clock = [&] { return now; };
    link.Files().tick_start = 1000;
    link.Files().sent_kb = 1000;
    EXPECT_EQ(link.TransferSpeed(), 500);
    EXPECT_EQ(link.Files().tick_last, 3000);
    now = 1000;
    EXPECT_EQ(link.TransferSpeed(), 0);
}

// The clock counts milliseconds in 32 bits and wraps after 24.8 days; a load
// that runs across the wrap still has its speed.
TEST_F(FileRequests, TransferSpeedHoldsAcrossTheClocksWrap) {
    const struct {
        std::int32_t start;
        std::int32_t now;
        int speed;
    } cases[] = {
        {INT32_MAX - 999, INT32_MIN + 1000, 500},
        {INT32_MAX, INT32_MIN, 1000000},
        {-1000, 1000, 500},
        {INT32_MIN + 1000, INT32_MAX - 999, 0},  // the clock went back: no speed
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.start);
        link.clock = [&] { return c.now; };
        link.Files().tick_start = c.start;
        link.Files().sent_kb = 1000;
        EXPECT_EQ(link.TransferSpeed(), c.speed);
    }
}

// A file under 1 KiB arrives with its first read: the bar shows it whole.
TEST_F(FileRequests, TinyTrackedFileFillsTheBar) {
    const std::int32_t fd = Open(dir.Write("tiny.irx", std::string(500, 't')), 0x0001);
    EXPECT_EQ(link.Files().file_kb, 0);
    EXPECT_EQ(Read(fd, 4096).first, 500);
    EXPECT_EQ(surface.progress, (LoadProgress{0, 0, 500, 500}));
}

TEST_F(FileRequests, UntrackedReadsMoveNoBarButShowTheSpeed) {
    link.Commands().program_started = 0;
    const std::int32_t fd = Open(dir.Write("data.bin", std::string(8192, 'd')), 0x0001);
    EXPECT_EQ(Read(fd, 4096).first, 4096);
    EXPECT_EQ(surface.progress, LoadProgress{});
    EXPECT_EQ(link.Files().sent_kb, 0);
    EXPECT_TRUE(surface.speed_visible);
}

// One reply carries at most the buffer's 64 KiB; the target asks again.
TEST_F(FileRequests, OversizedReadIsServedInBufferSizedPieces) {
    std::string content(100000, '\0');
    for (std::size_t i = 0; i < content.size(); ++i) {
        content[i] = static_cast<char>(i % 251);
    }
    const std::int32_t fd = Open(dir.Write("big.bin", content), 0x0001);
    const auto [first, data] = Read(fd, 1000000);
    EXPECT_EQ(first, 65536);
    const auto [second, rest] = Read(fd, 1000000);
    EXPECT_EQ(second, 100000 - 65536);
    Bytes all = data;
    all.insert(all.end(), rest.begin(), rest.end());
    EXPECT_EQ(std::string(all.begin(), all.end()), content);
}

// The body is taken in pieces and the next request is read where it ends.
TEST_F(FileRequests, OversizedWriteIsWrittenWholeAndStaysInStep) {
    const std::int32_t fd = Open(dir.File("out.bin"), 0x0602);
    Bytes data(200000);
    for (std::size_t i = 0; i < data.size(); ++i) {
        data[i] = static_cast<std::uint8_t>(i * 13);
    }
    std::thread target([&] { SendAll(request, WriteRequest(fd, data)); });
    EXPECT_TRUE(ServeWhenReady());
    target.join();
    const auto reply = ReceiveExactly(request, 10, 2000);
    ASSERT_TRUE(reply);
    EXPECT_EQ(Result(*reply), 200000);
    EXPECT_EQ(Simple(LseekRequest(fd, 0, 1)), 200000);
    const std::string written = dir.Read("out.bin");
    EXPECT_TRUE(written == std::string(data.begin(), data.end()));
}

TEST_F(FileRequests, BodyArrivingInPiecesIsWaitedFor) {
    const std::int32_t fd = Open(dir.Write("p.bin", "0123456789"), 0x0001);
    const Bytes packet = LseekRequest(fd, 4, 0);
    std::thread target([&] {
        for (std::uint8_t byte : packet) {
            SendAll(request, {byte});
            std::this_thread::sleep_for(std::chrono::milliseconds(5));
        }
    });
    EXPECT_TRUE(ServeWhenReady());
    target.join();
    const auto reply = ReceiveExactly(request, 10, 2000);
    ASSERT_TRUE(reply);
    EXPECT_EQ(Result(*reply), 4);
}

TEST_F(FileRequests, TargetLeavingMidRequestClosesBothChannels) {
    Bytes packet = OpenRequest("/tmp/x", 1);
    packet.resize(40);
    SendAll(request, packet);
    request = Fd();
    link.ServeRequest();
    EXPECT_EQ(network.request_open, 0);
    EXPECT_EQ(network.command_open, 0);
    EXPECT_FALSE(surface.online);
    ASSERT_EQ(surface.boxes.size(), 1u);
    EXPECT_EQ(surface.boxes[0].text, "[ERROR] Read open request arguments failed. (0)\n");
}

TEST_F(FileRequests, SeekOrigins) {
    const std::int32_t fd = Open(dir.Write("s.bin", "0123456789"), 0x0001);
    EXPECT_EQ(Simple(LseekRequest(fd, 3, 0)), 3);
    EXPECT_EQ(Simple(LseekRequest(fd, 2, 1)), 5);
    EXPECT_EQ(Simple(LseekRequest(fd, -1, 2)), 9);
    EXPECT_EQ(Simple(LseekRequest(fd, 0, 3)), -1);
    EXPECT_EQ(Read(fd, 10).second, (Bytes{'9'}));
}

// Only descriptors the target opened itself are the target's to use: the
// link's own sockets stay out of its reach. None of them can block a read,
// so a missing check fails the test instead of hanging it.
TEST_F(FileRequests, TheLinksOwnSocketsAreRefused) {
    ASSERT_TRUE(platform::SetNonBlocking(network.sock_command));
    for (const platform::SocketHandle socket :
         {network.sock_Log, network.sock_request, network.sock_command}) {
        const auto fd = static_cast<std::int32_t>(socket);
        SCOPED_TRACE(fd);
        EXPECT_EQ(Read(fd, 16).first, -1);
        EXPECT_EQ(Simple(WriteRequest(fd, {'x'})), -1);
        EXPECT_EQ(Simple(LseekRequest(fd, 0, 0)), -1);
        EXPECT_EQ(Simple(CloseRequest(fd)), -1);
    }
    // The request channel the replies came on is still the link's.
    const std::int32_t fd = Open(dir.Write("c.bin", "c"), 0x0001);
    EXPECT_EQ(Simple(CloseRequest(fd)), 0);
    EXPECT_EQ(Simple(CloseRequest(fd)), -1);  // closed once, not twice
    EXPECT_EQ(network.request_open, 1);
}

// A close of a descriptor the target does not hold closes nothing and, as
// its other requests on one, says nothing: no file closed, no dump written.
TEST_F(FileRequests, ACloseOfADescriptorTheTargetDoesNotHoldClaimsNothing) {
    const std::int32_t closed = Open(dir.Write("c.bin", "c"), 0x0001);
    ASSERT_EQ(Simple(CloseRequest(closed)), 0);
    const struct {
        std::int32_t fd;
        std::int32_t ordered;
    } cases[] = {
        {closed, kIdle},
        {4000, kIdle},
        {-1, kIdle},
        {static_cast<std::int32_t>(network.sock_request), kIdle},
        {closed, kMemDumpOrdered},
        {4000, kRegDumpOrdered},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(std::to_string(c.fd) + " mode " + std::to_string(c.ordered));
        link.Commands().mode = c.ordered;
        surface.lines.clear();
        EXPECT_EQ(Simple(CloseRequest(c.fd)), -1);
        EXPECT_EQ(surface.lines, std::vector<std::string>{});
        EXPECT_EQ(link.DumpsWritten(), 0);
    }
}

// The target's offsets are signed 32-bit: a write that would carry the file
// past the largest is refused whole, as such a seek is, and leaves the file
// and its position as they were. Files are sparse on POSIX and cost no disk.
TEST_F(FileRequests, AWriteThatWouldPassTheLargestOffsetIsRefusedWhole) {
    constexpr std::int32_t kLast = INT32_MAX;
    constexpr std::int64_t kLarge = 3LL << 30;
    const struct {
        std::string name;
        std::uint32_t flags;
        std::int64_t size;
        std::int32_t seek;
        std::size_t count;
        std::int32_t answer;
        std::int64_t size_after;
        std::int32_t position_after;
    } cases[] = {
        {"ends-at-the-limit", 0x0002, 0, kLast - 4, 4, 4, kLast, kLast},
        {"one-past-the-limit", 0x0002, 0, kLast - 4, 5, -1, 0, kLast - 4},
        {"from-the-limit", 0x0002, 0, kLast, 1, -1, 0, kLast},
        {"nothing-at-the-limit", 0x0002, 0, kLast, 0, 0, 0, kLast},
        {"appended-up-to-the-limit", 0x0102, kLast - 2, 0, 2, 2, kLast, kLast},
        {"appended-past-the-limit", 0x0102, kLast - 2, 0, 3, -1, kLast - 2, 0},
        {"appended-to-a-larger-file", 0x0102, kLarge, 0, 1, -1, kLarge, 0},
        {"low-in-a-larger-file", 0x0002, kLarge, 10, 1, 1, kLarge, 11},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const std::string path = dir.Write(c.name, "");
        std::filesystem::resize_file(path, static_cast<std::uintmax_t>(c.size));
        const std::int32_t fd = Open(path, c.flags);
        ASSERT_GE(fd, 0);
        ASSERT_EQ(Simple(LseekRequest(fd, c.seek, 0)), c.seek);
        EXPECT_EQ(Simple(WriteRequest(fd, Bytes(c.count, 'w'))), c.answer);
        EXPECT_EQ(std::filesystem::file_size(path), static_cast<std::uintmax_t>(c.size_after));
        EXPECT_EQ(Simple(LseekRequest(fd, 0, 1)), c.position_after);
        EXPECT_EQ(Simple(CloseRequest(fd)), 0);
    }
    EXPECT_EQ(network.request_open, 1);
}

}  // namespace
}  // namespace quorvel::test
