// A console that stops answering while a front end is attached: the owner's
// link drops the connection, and the attached front end is told after the
// line that says so, as a run of its own would see it.
//
// On loopback the target's kernel answers every probe, so the console goes
// silent the one way loopback allows: it stops reading while its requests
// pile up, its window closes, and the link's reply waits until the
// connection's user timeout gives up on it.
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <sys/socket.h>

#include "support/owner_fixture.h"

namespace quorvel::test {
namespace {

using namespace std::chrono_literals;

using OwnerVanish = OwnerFixture;

TEST_F(OwnerVanish, AnAttachedFrontEndIsToldOnceTheLinkDroppedASilentConsole) {
    GoOnline();
    Asker asker;
    Attach(asker, "quorvel-cli run");
    const std::string program = dir.Write("big.elf", std::string(4 << 20, 'p'));
    const std::optional<Bytes> opened = TargetAsks(OpenRequest(program, 0x0001));
    ASSERT_TRUE(opened);
    const std::int32_t fd = Result(*opened);
    ASSERT_GE(fd, 0);

    // The link's own watch takes seconds; the test's patience is shorter.
    const int give_up_ms = 300;
    ASSERT_EQ(setsockopt(network.sock_request, IPPROTO_TCP, TCP_USER_TIMEOUT, &give_up_ms,
                         sizeof give_up_ms),
              0);
    const int small = 4096;
    ASSERT_EQ(setsockopt(request.get(), SOL_SOCKET, SO_RCVBUF, &small, sizeof small), 0);
    Bytes reads;
    for (int i = 0; i < 64; ++i) {
        const Bytes read = ReadRequest(fd, 65536);
        reads.insert(reads.end(), read.begin(), read.end());
    }
    ASSERT_TRUE(SendAll(request, reads));

    ASSERT_TRUE(Drive(
        [&] {
            asker.Hear();
            return asker.Count(OwnerKind::kStoppedAnswering) > 0;
        },
        4s))
        << "the link counted " << link.StoppedAnsweringCount()
        << " silent consoles; lines: " << ::testing::PrintToString(own.lines);
    EXPECT_EQ(link.StoppedAnsweringCount(), 1u);
    EXPECT_FALSE(own.online);

    // The line first, then the event; one event for the one drop.
    Drive([] { return false; }, 100ms);
    asker.Hear();
    std::vector<std::string> kinds;
    for (const std::string& message : asker.heard) {
        MessageReader reader(message);
        if (reader.kind() == OwnerKind::kStoppedAnswering) {
            EXPECT_TRUE(reader.ok()) << "it carries nothing";
            kinds.push_back("stopped");
        } else if (reader.kind() == OwnerKind::kLine && reader.Text() == kStoppedAnsweringLine) {
            kinds.push_back("line");
        }
    }
    EXPECT_EQ(kinds, (std::vector<std::string>{"line", "stopped"}));
}

}  // namespace
}  // namespace quorvel::test
