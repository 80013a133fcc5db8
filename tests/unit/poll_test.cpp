// The poll loop's states and transitions, and what target output shows.
#include "support/link_fixture.h"
#include "support/requests.h"

namespace quorvel::test {
namespace {

using PollLoop = LinkFixture;

TEST_F(PollLoop, OnlineOnTheThirdTick) {
    StartTarget();
    link.Poll();
    EXPECT_EQ(network.log_open, 1);
    EXPECT_EQ(network.request_open, 1);
    EXPECT_EQ(network.command_open, 0);
    EXPECT_FALSE(surface.online);
    link.Poll();
    EXPECT_EQ(network.command_open, 1);
    EXPECT_FALSE(surface.online);
    link.Poll();
    EXPECT_TRUE(surface.online);
    EXPECT_TRUE(link.PollEnabled());
    EXPECT_FALSE(link.BackingOff());
}

TEST_F(PollLoop, NoTargetBacksOffAndRetriesAfterTheDelay) {
    std::int32_t now = 1000;
    link.clock = [&] { return now; };
    link.Poll();
    EXPECT_EQ(network.request_open, 0);
    EXPECT_TRUE(link.BackingOff());
    EXPECT_FALSE(link.BackoffEnds());
    EXPECT_TRUE(link.PollEnabled());
    EXPECT_TRUE(link.NextPollWait().step_now);

    now += 10;
    link.Poll();  // backing off: only starts the delay
    EXPECT_EQ(link.BackoffEnds(), 1010 + kBackoffMs);
    EXPECT_EQ(link.NextPollWait().deadline, 1010 + kBackoffMs);
    EXPECT_FALSE(link.NextPollWait().step_now);
    now += 10;
    link.Poll();
    EXPECT_EQ(link.BackoffEnds(), 1010 + kBackoffMs);  // a back-off under way keeps its end

    StartTarget();
    now = 1010 + kBackoffMs - 1;
    link.Poll();
    EXPECT_EQ(network.request_open, 0);  // still waiting for the delay

    now += 1;
    link.Poll();
    EXPECT_FALSE(link.BackingOff());
    EXPECT_FALSE(link.BackoffEnds());
    EXPECT_EQ(network.request_open, 1);
    link.Poll();
    link.Poll();
    EXPECT_TRUE(surface.online);
}

struct BackoffEndCase {
    std::string name;
    // The preferences' Save cuts the back-off short; else it runs out.
    bool saved;
};

void PrintTo(const BackoffEndCase& c, std::ostream* os) {
    *os << c.name;
}

class BackoffEnd : public LinkFixture, public ::testing::WithParamInterface<BackoffEndCase> {};

// However a back-off ended, the next one has all of its time: a reset a
// minute later keeps the link away from the restarting target, and the run
// parked behind the reset waits, until the full back-off has passed.
TEST_P(BackoffEnd, LeavesTheNextResetItsWholeBackOff) {
    std::int32_t now = 1000;
    link.clock = [&] { return now; };
    GoOnline();
    const auto block = ArgBlock({"host:/games/demo.elf"});
    link.Reset();
    ASSERT_TRUE(ReceiveDatagram(commands, 1000));
    now += 1000;
    if (GetParam().saved) {
        link.ApplySettings({.resume = true});
    } else {
        now += kBackoffMs;
    }
    for (int tick = 0; tick < 3; ++tick) {
        link.Poll();
    }
    ASSERT_TRUE(surface.online);
    ASSERT_EQ(link.ExecEe(block.data(), 1), 266);
    ASSERT_TRUE(ReceiveDatagram(commands, 1000));

    now += 60000;
    const std::int32_t reset_at = now;
    EXPECT_EQ(link.ExecEe(block.data(), 1), -1);  // parked behind its reset
    ASSERT_TRUE(ReceiveDatagram(commands, 1000));
    EXPECT_EQ(link.BackoffEnds(), reset_at + kBackoffMs);
    now = reset_at + kBackoffMs - 1;
    for (int tick = 0; tick < 3; ++tick) {
        link.Poll();
    }
    EXPECT_EQ(network.request_open, 0);
    EXPECT_FALSE(ReceiveDatagram(commands, 50));
    now += 1;
    for (int tick = 0; tick < 3; ++tick) {
        link.Poll();
    }
    EXPECT_TRUE(surface.online);
    const auto exec = ReceiveDatagram(commands, 1000);
    ASSERT_TRUE(exec);
    EXPECT_EQ(exec->size(), 266u);
}

INSTANTIATE_TEST_SUITE_P(Ways, BackoffEnd,
                         ::testing::Values(BackoffEndCase{"ran_out", false},
                                           BackoffEndCase{"cut_short_by_saved_settings", true}),
                         [](const auto& info) { return info.param.name; });

TEST_F(PollLoop, FailedCommandConnectBacksOffWithTheRequestChannelOpen) {
    StartTarget();
    link.Poll();
    ASSERT_EQ(network.request_open, 1);
    link.SetTargetIp("no address");
    link.Poll();
    EXPECT_EQ(network.command_open, 0);
    EXPECT_EQ(network.request_open, 1);
    EXPECT_TRUE(link.BackingOff());
    EXPECT_FALSE(surface.online);
}

TEST_F(PollLoop, TargetOutputShowsWhileBackingOff) {
    link.Poll();
    ASSERT_TRUE(link.BackingOff());
    ASSERT_TRUE(SendDatagram(ports.log, "still here\n"));
    link.Poll();
    ASSERT_EQ(surface.lines.size(), 1u);
    EXPECT_EQ(surface.lines[0], "still here");
}

// A taken log port blocks everything else; it is tried again quietly at the
// back-off's pace, and the link comes up once the port is free.
TEST_F(PollLoop, TakenLogPortIsRetriedQuietlyAtTheBackOffPace) {
    std::int32_t now = 1000;
    link.clock = [&] { return now; };
    Fd other = UdpBind(ports.log);
    StartTarget();
    link.Poll();
    EXPECT_EQ(surface.boxes.size(), 1u);
    EXPECT_EQ(link.Status().state, LinkState::kLogPortTaken);
    EXPECT_EQ(link.Status().seconds_left, 5);
    other = Fd();
    now += 4999;
    link.Poll();
    EXPECT_EQ(network.log_open, 0);  // not tried before the back-off ends
    EXPECT_EQ(network.request_open, 0);
    EXPECT_EQ(link.Status().seconds_left, 1);
    EXPECT_TRUE(link.PollEnabled());
    now += 1;
    link.Poll();
    EXPECT_EQ(network.log_open, 1);
    EXPECT_EQ(network.request_open, 1);
    EXPECT_EQ(surface.boxes.size(), 1u);
    EXPECT_EQ(link.Status().state, LinkState::kConnecting);
}

// Anyone on the network can reach the log port; only the target may write
// into the console. The others are noted now and then, not line by line:
// the first at once, those that follow when the quiet interval ends, whether
// more come or not, and a step is due then.
TEST_F(PollLoop, TextFromOtherMachinesIsDroppedAndNotedNowAndThen) {
    std::int32_t now = 1000;
    link.clock = [&] { return now; };
    // Online, so no connect or back-off of the link has a deadline of its own.
    GoOnline();
    const auto stranger = [&](const std::string& text) {
        ASSERT_TRUE(SendDatagramFrom("127.0.0.2", ports.log, text));
        link.ReceiveLog();
    };
    const auto ignored = [](int count) {
        return "Ignored " + std::to_string(count) +
               " text datagram(s) from other machines than the target 127.0.0.1 (the last from "
               "127.0.0.2).";
    };
    stranger("ALL PASS\n");
    EXPECT_EQ(surface.lines, (std::vector<std::string>{ignored(1)}));
    EXPECT_FALSE(link.NextPollWait().deadline);
    for (int i = 0; i < 29; ++i) {
        stranger("more\n");
    }
    ASSERT_TRUE(SendDatagram(ports.log, "from the target\n"));
    link.ReceiveLog();
    EXPECT_EQ(link.NextPollWait().deadline, 31000);
    now = 30999;
    link.Poll();
    EXPECT_EQ(surface.lines, (std::vector<std::string>{ignored(1), "from the target"}));
    now = 31000;
    link.Poll();
    EXPECT_EQ(surface.lines,
              (std::vector<std::string>{ignored(1), "from the target", ignored(29)}));
    EXPECT_FALSE(link.NextPollWait().deadline);

    // The next one, within the interval that began with that line, waits
    // for its end too.
    now = 40000;
    stranger("later\n");
    EXPECT_EQ(surface.lines.size(), 3u);
    EXPECT_EQ(link.NextPollWait().deadline, 61000);
    now = 61000;
    link.Poll();
    EXPECT_EQ(surface.lines.back(), ignored(1));
}

TEST_F(PollLoop, OnlineTickShowsUpToThreeDatagrams) {
    GoOnline();
    for (const char* text : {"a\n", "b\n", "c\n", "d\n"}) {
        ASSERT_TRUE(SendDatagram(ports.log, text));
    }
    link.Poll();
    EXPECT_EQ(surface.lines, (std::vector<std::string>{"a", "b", "c"}));
}

TEST_F(PollLoop, ADroppedConnectionIsReconnected) {
    std::int32_t now = 1000;
    link.clock = [&] { return now; };
    GoOnline();
    now += kShortConnectionMs;
    request = Fd();  // the target goes away
    link.Poll();
    EXPECT_EQ(network.request_open, 0);
    EXPECT_EQ(network.command_open, 0);
    EXPECT_FALSE(surface.online);
    ASSERT_FALSE(surface.lines.empty());
    EXPECT_EQ(surface.lines.back(), "The target closed the request connection; reconnecting...");
    link.Poll();
    link.Poll();
    link.Poll();
    EXPECT_TRUE(surface.online);
}

// A peer that takes the connection and closes it at once would otherwise be
// reconnected to over and over, as fast as connects go.
TEST_F(PollLoop, AConnectionDroppedAtOnceIsFollowedByTheBackOff) {
    std::int32_t now = 1000;
    link.clock = [&] { return now; };
    GoOnline();
    now += kShortConnectionMs - 1;
    request = Fd();
    link.Poll();
    EXPECT_EQ(network.request_open, 0);
    EXPECT_TRUE(link.BackingOff());
    link.Poll();
    EXPECT_EQ(network.request_open, 0);
    EXPECT_TRUE(link.BackoffEnds());
}

TEST_F(PollLoop, UnknownRequestCodeClosesBothChannelsAndSaysWhy) {
    GoOnline();
    ASSERT_TRUE(SendAll(request, {0xBA, 0xBE, 0x01, 0x91, 0x00, 0x06}));
    EXPECT_EQ(link.ServeRequest(), 1);
    EXPECT_EQ(network.request_open, 0);
    EXPECT_EQ(network.command_open, 0);
    EXPECT_FALSE(surface.online);
    EXPECT_EQ(surface.lines.back(),
              "[ERROR] Unknown request code 0xBABE0191 from the target; connection closed, "
              "reconnecting...");
}

TEST_F(PollLoop, ZeroCodeAndIdleChannelAreHarmless) {
    GoOnline();
    EXPECT_EQ(link.ServeRequest(), 0);
    ASSERT_TRUE(SendAll(request, {0, 0, 0, 0, 0, 6}));
    EXPECT_EQ(link.ServeRequest(), 1);
    EXPECT_EQ(network.request_open, 1);
    EXPECT_TRUE(surface.lines.empty());
}

TEST_F(PollLoop, NewAddressIsUsedAtTheNextConnect) {
    GoOnline();
    link.SetTargetIp("no address");
    link.Poll();
    EXPECT_TRUE(surface.online);  // open channels stay open
}

// A new address saved while online changes nothing the open channels do:
// the console still takes their target's text, and the status tells both
// addresses. The next connect uses the new one, and its text.
TEST_F(PollLoop, TextComesFromTheConnectedTargetUntilTheNextConnect) {
    GoOnline();
    link.SetTargetIp("127.0.0.2");
    const auto text_from = [&](const std::string& sender, const std::string& text) {
        ASSERT_TRUE(SendDatagramFrom(sender, ports.log, text));
        link.ReceiveLog();
    };
    text_from("127.0.0.1", "from the connected target\n");
    text_from("127.0.0.2", "from the new address\n");
    EXPECT_EQ(surface.lines,
              (std::vector<std::string>{
                  "from the connected target",
                  "Ignored 1 text datagram(s) from other machines than the target 127.0.0.1 (the "
                  "last from 127.0.0.2)."}));
    LinkStatus status = link.Status();
    EXPECT_EQ(status.state, LinkState::kOnline);
    EXPECT_EQ(status.address, "127.0.0.1");
    EXPECT_EQ(status.next_address, "127.0.0.2");

    // After a reset, the status names the address the next connect will use.
    link.Reset();
    status = link.Status();
    EXPECT_EQ(status.address, "127.0.0.2");
    EXPECT_EQ(status.next_address, "");

    // Nothing listens at the new address: its connect fails, but it was
    // made there, so the new address's text is taken from now on.
    PassBackoff();
    link.Poll();
    EXPECT_TRUE(link.BackingOff());
    surface.lines.clear();
    text_from("127.0.0.2", "from the new target\n");
    EXPECT_EQ(surface.lines, (std::vector<std::string>{"from the new target"}));
}

TEST(TargetIp, KeepsAtMostFifteenCharacters) {
    RecordingSurface surface;
    PS2Network network(surface);
    BrevokInterface link(surface, network);
    link.SetTargetIp("123.123.123.1234567");
    EXPECT_STREQ(link.TargetIp(), "123.123.123.123");
    link.SetTargetIp("10.0.0.2");
    EXPECT_STREQ(link.TargetIp(), "10.0.0.2");
}

struct TextCase {
    std::string datagram;
    std::vector<std::string> shown;
};

void PrintTo(const TextCase& c, std::ostream* os) {
    *os << ::testing::PrintToString(c.datagram);
}

class TargetText : public LinkFixture, public ::testing::WithParamInterface<TextCase> {};

TEST_P(TargetText, LastCharacterIsCutAndDotsHide) {
    ASSERT_EQ(network.OpenLog(), 1);
    ASSERT_TRUE(SendDatagram(ports.log, GetParam().datagram));
    link.ReceiveLog();
    EXPECT_EQ(surface.lines, GetParam().shown);
}

INSTANTIATE_TEST_SUITE_P(Datagrams, TargetText,
                         ::testing::Values(TextCase{"hello\n", {"hello"}},
                                           TextCase{"Loading...", {}}, TextCase{".", {}},
                                           TextCase{"ab", {"a"}}, TextCase{"x", {""}},
                                           TextCase{std::string("\0abc", 4), {}},
                                           TextCase{"a\n\n", {"a\n"}},
                                           TextCase{std::string("line\n\0junk.", 11), {"line"}}));

// A short datagram after a long one shows none of the long one's bytes.
TEST_F(PollLoop, EachDatagramEndsWhereItsBytesEnd) {
    ASSERT_EQ(network.OpenLog(), 1);
    ASSERT_TRUE(SendDatagram(ports.log, "a long first line\n"));
    ASSERT_TRUE(SendDatagram(ports.log, "ok\n"));
    link.ReceiveLog();
    link.ReceiveLog();
    EXPECT_EQ(surface.lines, (std::vector<std::string>{"a long first line", "ok"}));
}

// The largest datagram the network carries still leaves room for a terminator.
TEST_F(PollLoop, FullSizeDatagramIsReadWithinTheBuffer) {
    ASSERT_EQ(network.OpenLog(), 1);
    std::string big(65507, 'x');
    big.back() = '\n';
    ASSERT_TRUE(SendDatagram(ports.log, big));
    link.ReceiveLog();
    ASSERT_EQ(surface.lines.size(), 1u);
    EXPECT_EQ(surface.lines[0].size(), 65506u);
}

}  // namespace
}  // namespace quorvel::test
