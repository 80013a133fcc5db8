// The owner's side of its local socket: who may attach, how long it waits
// for them, what a front end that misbehaves or falls behind is told, and
// what one that is dismissed still costs the owner.
#include <poll.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/wait.h>

#include <algorithm>
#include <cerrno>
#include <memory>

#include "platform/local_socket.h"
#include "support/owner_fixture.h"

namespace quorvel::test {
namespace {

using namespace std::chrono_literals;
using Clock = std::chrono::steady_clock;

std::string Hello(const std::string& name) {
    return MessageWriter(OwnerKind::kHello).U32(kOwnerProtocol).Text("127.0.0.1").Text(name).Take();
}

std::size_t ReadWatches(const Owner& owner) {
    const std::vector<Driver::Watch> watches = owner.Watches();
    return std::count_if(watches.begin(), watches.end(),
                         [](const Driver::Watch& watch) { return !watch.write; });
}

bool Readable(platform::SocketHandle socket) {
    pollfd ready{socket, POLLIN, 0};
    return poll(&ready, 1, 0) > 0;
}

// The last message on `socket` before its end, read as a front end that
// knows a reset connection may still hold what the owner sent before it.
std::optional<std::string> LastWord(platform::SocketHandle socket) {
    std::optional<std::string> last;
    std::string message;
    for (;;) {
        const long got = platform::ReceiveMessage(socket, &message);
        if (got > 0) {
            last = message;
        } else if (got == 0 || errno != ECONNRESET) {
            return last;
        }
    }
}

// Two messages of a kind neither side sends: the owner reads the first and
// leaves the second unread.
constexpr const char* kNotUnderstood[] = {"\x30garbage", "\x30more"};

class OwnerTransport : public OwnerFixture {
  protected:
    void AttachMany(std::size_t count, std::vector<std::unique_ptr<Asker>>* attached) {
        for (std::size_t i = 0; i < count; ++i) {
            attached->push_back(std::make_unique<Asker>());
            ASSERT_NO_FATAL_FAILURE(Attach(*attached->back(), "quorvel-cli log"));
        }
    }
};

// Ways a front end is dismissed while its socket is left readable on the
// owner's side: what it sent, and its close, are never read.
enum class Dismissed { kSeventeenth, kNotUnderstood };

class DismissedFrontEnd : public OwnerTransport, public ::testing::WithParamInterface<Dismissed> {};

TEST_P(DismissedFrontEnd, IsNotWatchedAndDoesNotWakeTheOwner) {
    const bool seventeenth = GetParam() == Dismissed::kSeventeenth;
    std::vector<std::unique_ptr<Asker>> attached;
    ASSERT_NO_FATAL_FAILURE(AttachMany(seventeenth ? kMostAttached : 1, &attached));
    const std::size_t staying = seventeenth ? kMostAttached : 0;
    int error = 0;
    Fd seventeenth_socket;
    platform::SocketHandle dismissed = platform::kNoSocket;
    if (seventeenth) {
        seventeenth_socket = Fd(platform::ConnectLocal(OwnerSocketPath(folder), &error));
        ASSERT_TRUE(seventeenth_socket) << error;
        dismissed = seventeenth_socket.get();
        ASSERT_GE(platform::SendMessage(dismissed, Hello("quorvel-cli log")), 0);
    } else {
        dismissed = attached.back()->client.socket();
        for (const char* unknown : kNotUnderstood) {
            ASSERT_GE(platform::SendMessage(dismissed, unknown), 0);
        }
    }
    ASSERT_TRUE(Drive([&] { return Readable(dismissed); })) << "never dismissed";
    EXPECT_EQ(ReadWatches(owner), 1 + staying) << "the listener and those still attached";
    int turns = 0;
    bool ready = false;
    for (const auto end = Clock::now() + 300ms; Clock::now() < end; ++turns) {
        ready = SleepOn(driver.Run(ready), -1, 50).sockets;
    }
    EXPECT_LT(turns, 20) << "the owner woke " << turns << " times in 300 ms";
    EXPECT_TRUE(Drive([&] { return owner.attached() == staying; })) << owner.attached();
}

INSTANTIATE_TEST_SUITE_P(Ways, DismissedFrontEnd,
                         ::testing::Values(Dismissed::kSeventeenth, Dismissed::kNotUnderstood),
                         [](const auto& info) {
                             return info.param == Dismissed::kSeventeenth ? "seventeenth"
                                                                          : "not_understood";
                         });

// Sixteen front ends at most: the next is told why it is refused, and a
// place that is given up is free again.
TEST_F(OwnerTransport, AtMostSixteenFrontEndsAttach) {
    std::vector<std::unique_ptr<Asker>> attached;
    ASSERT_NO_FATAL_FAILURE(AttachMany(kMostAttached, &attached));
    int error = 0;
    Fd seventeenth(platform::ConnectLocal(OwnerSocketPath(folder), &error));
    ASSERT_TRUE(seventeenth) << error;
    ASSERT_GE(platform::SendMessage(seventeenth.get(), Hello("quorvel-cli log")), 0);
    ASSERT_TRUE(Drive([&] { return Readable(seventeenth.get()); }));
    const std::optional<std::string> word = LastWord(seventeenth.get());
    ASSERT_TRUE(word) << "closed without a word";
    MessageReader refusal(*word);
    EXPECT_EQ(refusal.kind(), OwnerKind::kRefused);
    refusal.U32();
    refusal.Text();
    EXPECT_EQ(refusal.Text(), "quorvel-test");
    EXPECT_EQ(refusal.Text(), "too many front ends are attached to it already");

    attached.back()->client.Close();
    ASSERT_TRUE(Drive([&] { return owner.attached() == kMostAttached - 1; }));
    Asker next;
    ASSERT_NO_FATAL_FAILURE(Attach(next, "quorvel-cli log"));
}

// A dismissed front end hears why, even when the owner leaves some of what
// it sent unread: a socket closed with unread input resets the connection,
// and the reset comes to the front end before the owner's last message.
struct LastWordCase {
    const char* name;
    bool seventeenth;  // else a front end that sent messages the owner does not understand
};

class ToldWhy : public OwnerTransport, public ::testing::WithParamInterface<LastWordCase> {};

TEST_P(ToldWhy, ThoughItSentMoreThanTheOwnerRead) {
    std::vector<std::unique_ptr<Asker>> attached;
    ASSERT_NO_FATAL_FAILURE(AttachMany(GetParam().seventeenth ? kMostAttached : 1, &attached));
    if (GetParam().seventeenth) {
        // As between two processes, its hello is there before the owner's turn.
        Asker refused;
        ASSERT_NO_FATAL_FAILURE(
            Attach(refused, "quorvel-cli log", OwnerClient::Found::kRefused, 100ms));
        EXPECT_EQ(refused.client.refusal(), "too many front ends are attached to it already");
        return;
    }
    Asker& rude = *attached.back();
    for (const char* unknown : kNotUnderstood) {
        ASSERT_GE(platform::SendMessage(rude.client.socket(), unknown), 0);
    }
    ASSERT_TRUE(Drive([&] {
        rude.Hear();
        return rude.client.ended();
    }));
    EXPECT_EQ(rude.Texts(OwnerKind::kDropped),
              std::vector<std::string>{"the owner did not understand a message"});
}

INSTANTIATE_TEST_SUITE_P(Ways, ToldWhy,
                         ::testing::Values(LastWordCase{"seventeenth", true},
                                           LastWordCase{"not_understood", false}),
                         [](const auto& info) { return std::string(info.param.name); });

// An empty message reads as nothing, as the end of a connection does: what
// the front end sent after it must still be taken before the owner closes,
// or the front end's connection is reset.
TEST_F(OwnerTransport, AnEmptyMessageLeavesNothingUnreadWhenTheOwnerCloses) {
    Asker rude;
    ASSERT_NO_FATAL_FAILURE(Attach(rude, "quorvel-cli log"));
    for (const char* message : {kNotUnderstood[0], "", kNotUnderstood[1]}) {
        ASSERT_GE(platform::SendMessage(rude.client.socket(), message), 0);
    }
    ASSERT_TRUE(Drive([&] { return owner.attached() == 0; }));
    std::string message;
    long got = 0;
    std::optional<std::string> last;
    while ((got = platform::ReceiveMessage(rude.client.socket(), &message)) > 0) {
        last = message;
    }
    EXPECT_FALSE(got < 0 && errno == ECONNRESET) << "the connection was reset";
    ASSERT_TRUE(last);
    EXPECT_EQ(MessageReader(*last).kind(), OwnerKind::kDropped);
}

// A reader that stopped reading finds, whenever it reads again, why the
// owner let it go, after everything that reached it before.
TEST_F(OwnerTransport, AReaderThatFellBehindFindsWhyItWasDroppedWhenItReadsAgain) {
    Asker slow;
    ASSERT_NO_FATAL_FAILURE(Attach(slow, "quorvel-cli log"));
    const std::string text(1000, 'x');
    for (std::size_t sent = 0; sent <= kAttachedBacklog + 100 * text.size(); sent += text.size()) {
        owner.TargetText(text);
    }
    // Longer than a dropped front end is given to take its last message.
    const auto resume = Clock::now() + 2500ms;
    Drive(
        [&] {
            owner.TargetText(text);
            return Clock::now() >= resume;
        },
        3s);
    ASSERT_TRUE(Drive([&] {
        slow.Hear();
        return slow.client.ended();
    }));
    ASSERT_FALSE(slow.heard.empty());
    MessageReader last(slow.heard.back());
    ASSERT_EQ(last.kind(), OwnerKind::kDropped) << "closed without a word";
    EXPECT_EQ(last.Text(), "it did not read the target's output fast enough");
}

struct BadMessage {
    const char* name;
    std::string bytes;
};

std::string TooManyWords() {
    MessageWriter run(OwnerKind::kRun);
    run.U32(1).Text("/games/demo.elf").U32(300);
    for (int word = 0; word < 300; ++word) {
        run.Text("");
    }
    return run.U8(0).U8(0).Text("").U8(0).U8(0).U8(0).Take();
}

class BadCommand : public OwnerTransport, public ::testing::WithParamInterface<BadMessage> {};

// A command the owner cannot take whole is not guessed at: the front end
// that sent it is dropped, and told why.
TEST_P(BadCommand, DropsTheFrontEndWithWhy) {
    Asker asker;
    ASSERT_NO_FATAL_FAILURE(Attach(asker, "quorvel-cli run"));
    ASSERT_GE(platform::SendMessage(asker.client.socket(), GetParam().bytes), 0);
    ASSERT_TRUE(Drive([&] {
        asker.Hear();
        return asker.client.ended();
    }));
    EXPECT_EQ(asker.Texts(OwnerKind::kDropped),
              std::vector<std::string>{"the owner did not understand a message"});
    EXPECT_EQ(asker.Count(OwnerKind::kAccepted), 0u);
    EXPECT_TRUE(Drive([&] { return owner.attached() == 0; }));
}

INSTANTIATE_TEST_SUITE_P(
    Messages, BadCommand,
    ::testing::Values(BadMessage{"huge_text_length",
                                 MessageWriter(OwnerKind::kDumpMem).U32(1).U32(0xFFFFFFF0u).Take() +
                                     "/tmp/mem.bin" + std::string(10, '\0')},
                      BadMessage{"more_words_than_a_run_holds", TooManyWords()}),
    [](const auto& info) { return std::string(info.param.name); });

// A load's every read would wake each attached front end: they hear its
// progress at the pace a progress line is drawn, and its latest whatever
// comes after it.
TEST_F(OwnerTransport, ProgressIsPacedAndTheLatestIsNotLost) {
    Asker asker;
    ASSERT_NO_FATAL_FAILURE(Attach(asker, "quorvel-cli run"));
    constexpr int kReads = 500;
    const auto began = Clock::now();
    for (int read = 1; read <= kReads; ++read) {
        owner.SetProgress({read, kReads, read * 1024, kReads * 1024});
    }
    const auto took = Clock::now() - began;
    // The driver must wake for the progress held back, not by chance.
    sleep_cap_ms = 1000;
    std::vector<LoadProgress> heard;
    ASSERT_TRUE(Drive(
        [&] {
            asker.Hear();
            heard.clear();
            for (const std::string& message : asker.heard) {
                MessageReader reader(message);
                if (reader.kind() == OwnerKind::kProgress) {
                    heard.push_back(DecodeLoadProgress(reader));
                }
            }
            return !heard.empty() && heard.back().sent_kb == kReads;
        },
        300ms))
        << heard.size() << " progress messages, the latest lost";
    EXPECT_LE(heard.size(), 2 + static_cast<std::size_t>(took / 40ms)) << "not paced";
    EXPECT_EQ(heard.back(), (LoadProgress{kReads, kReads, kReads * 1024, kReads * 1024}));
}

// A front end that connects and never says hello holds a place of the
// sixteen: it is let go after five seconds.
TEST_F(OwnerTransport, AFrontEndThatNeverSaysHelloIsLetGo) {
    int error = 0;
    Fd silent(platform::ConnectLocal(OwnerSocketPath(folder), &error));
    ASSERT_TRUE(silent) << error;
    sleep_cap_ms = 3000;
    const auto began = Clock::now();
    ASSERT_TRUE(Drive([&] { return Readable(silent.get()); }, 8s)) << "never closed";
    const auto waited = Clock::now() - began;
    EXPECT_GE(waited, 4800ms);
    EXPECT_LT(waited, 5500ms);
    std::string message;
    EXPECT_EQ(platform::ReceiveMessage(silent.get(), &message), 0) << "it was told something";
    EXPECT_TRUE(Drive([&] { return owner.attached() == 0; }));
}

// The folder keeps other users out; should it not, the kernel's word on
// who connected still does.
TEST_F(OwnerTransport, AFrontEndOfAnotherUserIsRefused) {
    if (geteuid() != 0) {
        GTEST_SKIP() << "needs root to connect as another user";
    }
    ASSERT_EQ(chmod(dir.Path().c_str(), 0755), 0);
    ASSERT_EQ(chmod(folder.c_str(), 0777), 0);
    ASSERT_EQ(chmod(OwnerSocketPath(folder).c_str(), 0777), 0);
    const pid_t child = fork();
    ASSERT_GE(child, 0);
    if (child == 0) {
        // 0: closed without a word; 1: welcomed; 2: another answer;
        // 3: no connection; 4: neither answer nor close.
        if (setgid(65534) != 0 || setuid(65534) != 0) {
            _exit(3);
        }
        int error = 0;
        const platform::SocketHandle socket =
            platform::ConnectLocal(OwnerSocketPath(folder), &error);
        if (socket == platform::kNoSocket) {
            _exit(3);
        }
        if (platform::SendMessage(socket, Hello("quorvel-cli nobody")) < 0) {
            _exit(errno == EPIPE ? 0 : 3);
        }
        pollfd answer{socket, POLLIN, 0};
        if (poll(&answer, 1, 3000) <= 0) {
            _exit(4);
        }
        std::string word;
        long got = platform::ReceiveMessage(socket, &word);
        if (got < 0 && errno == ECONNRESET) {
            got = platform::ReceiveMessage(socket, &word);
        }
        if (got <= 0) {
            _exit(0);
        }
        _exit(MessageReader(word).kind() == OwnerKind::kWelcome ? 1 : 2);
    }
    int status = -1;
    Drive([&] { return waitpid(child, &status, WNOHANG) == child; }, 5s);
    ASSERT_TRUE(WIFEXITED(status)) << status;
    EXPECT_EQ(WEXITSTATUS(status), 0);
    EXPECT_TRUE(Drive([&] { return owner.attached() == 0; }));
}

// An owner of its own, with a link no target answers.
struct SecondOwner {
    SecondOwner()
        : ports{FreePort(true), FreePort(false), FreePort(false), "127.0.0.1"},
          owner(surface, "quorvel-second"),
          network(owner, ports),
          link(owner, network) {
        link.SetTargetIp("127.0.0.1");
        owner.Attach(link);
    }

    RecordingSurface surface;
    NetPorts ports;
    Owner owner;
    PS2Network network;
    BrevokInterface link;
};

struct LaterCase {
    const char* name;
    bool log_port_taken;
};

class ListeningLater : public ::testing::TestWithParam<LaterCase> {};

// An owner that started while another answered takes over the socket once
// the other has ended, while its own link holds the log port: the other
// then was the one the port was taken by.
TEST_P(ListeningLater, TakesOverOnceTheOtherEndsWhileItHoldsTheLogPort) {
    TempDir dir;
    const std::string folder = dir.File("runtime");
    auto first = std::make_unique<SecondOwner>();
    std::string error;
    ASSERT_TRUE(first->owner.Listen(folder, &error)) << error;

    SecondOwner later;
    Driver driver(later.link);
    driver.SetOwner(&later.owner);
    Fd holder;
    if (GetParam().log_port_taken) {
        holder = UdpBind(later.ports.log);
    }
    later.link.EnablePoll(true);
    EXPECT_FALSE(later.owner.Listen(folder, &error));
    EXPECT_EQ(error, "another Quorvel already answers on " + OwnerSocketPath(folder));
    // The driver runs as a front end's loop, sleeping at most `cap` at a
    // time: a long cap shows that it wakes by itself to listen again.
    const auto drive = [&](auto done, std::chrono::milliseconds limit, int cap) {
        const auto end = Clock::now() + limit;
        bool ready = false;
        for (;;) {
            const bool in_time = Clock::now() < end;
            const Driver::Wait wait = driver.Run(ready);
            if (done() || !in_time) {
                return in_time;
            }
            ready = SleepOn(wait, -1, cap).sockets;
        }
    };
    drive([] { return false; }, 100ms, 10);
    EXPECT_EQ(later.link.Status().state == LinkState::kLogPortTaken, GetParam().log_port_taken);

    first.reset();
    const bool listens = drive([&] { return later.owner.listening(); }, 2500ms, 3000);
    EXPECT_EQ(listens, !GetParam().log_port_taken);
    if (!listens) {
        return;
    }
    OwnerClient client;
    std::atomic<bool> done = false;
    OwnerClient::Found found = OwnerClient::Found::kNone;
    std::thread attaching([&] {
        found = client.Attach(folder, "127.0.0.1", "quorvel-cli log", 2s);
        done = true;
    });
    drive([&] { return done.load(); }, 3s, 10);
    attaching.join();
    EXPECT_EQ(found, OwnerClient::Found::kAttached);
    EXPECT_EQ(client.owner().name, "quorvel-second");
}

INSTANTIATE_TEST_SUITE_P(Cases, ListeningLater,
                         ::testing::Values(LaterCase{"holds_the_log_port", false},
                                           LaterCase{"log_port_taken", true}),
                         [](const auto& info) { return std::string(info.param.name); });

}  // namespace
}  // namespace quorvel::test
