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

#include "platform/local_channel.h"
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
    std::vector<Driver::Watch> watches;
    owner.AddWatches(&watches);
    return std::count_if(watches.begin(), watches.end(),
                         [](const Driver::Watch& watch) { return !watch.write; });
}

bool Readable(platform::SocketHandle socket) {
    pollfd ready{socket, POLLIN, 0};
    return poll(&ready, 1, 0) > 0;
}

// A message as it goes on the owner's socket: its length, then its bytes.
std::string Framed(std::string_view message) {
    std::string framed(platform::kLocalLengthBytes, '\0');
    for (std::size_t i = 0; i < framed.size(); ++i) {
        framed[i] = static_cast<char>((message.size() >> (8 * i)) & 0xFF);
    }
    return framed.append(message);
}

// Bytes sent as they are, whatever they frame.
bool SendRaw(platform::SocketHandle socket, std::string_view bytes) {
    return platform::WriteLocal(socket, bytes.data(), bytes.size(), nullptr, 0) ==
           static_cast<long>(bytes.size());
}
bool SendFramed(platform::SocketHandle socket, std::string_view message) {
    return SendRaw(socket, Framed(message));
}

// What waits on `socket`, read without waiting, as whole messages; whether
// its end came after them, and whether the kernel reset the connection.
struct Drained {
    std::vector<std::string> messages;
    bool ended = false;
    bool reset = false;
    std::size_t rest = 0;  // bytes after the last whole message
};
Drained Drain(platform::SocketHandle socket) {
    Drained drained;
    std::string bytes;
    char piece[4096];
    for (;;) {
        const long got = platform::ReadLocal(socket, piece, sizeof piece);
        if (got > 0) {
            bytes.append(piece, static_cast<std::size_t>(got));
            continue;
        }
        drained.ended = got != platform::kLocalWouldBlock;
        drained.reset = got == platform::kLocalBroken;
        break;
    }
    std::size_t at = 0;
    while (bytes.size() - at >= platform::kLocalLengthBytes) {
        std::size_t length = 0;
        for (std::size_t i = 0; i < platform::kLocalLengthBytes; ++i) {
            length |= static_cast<std::size_t>(static_cast<unsigned char>(bytes[at + i]))
                      << (8 * i);
        }
        if (bytes.size() - at - platform::kLocalLengthBytes < length) {
            break;
        }
        drained.messages.push_back(bytes.substr(at + platform::kLocalLengthBytes, length));
        at += platform::kLocalLengthBytes + length;
    }
    drained.rest = bytes.size() - at;
    return drained;
}

// The last message on `socket` before its end.
std::optional<std::string> LastWord(platform::SocketHandle socket) {
    const Drained drained = Drain(socket);
    if (drained.messages.empty()) {
        return std::nullopt;
    }
    return drained.messages.back();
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
        ASSERT_TRUE(SendFramed(dismissed, Hello("quorvel-cli log")));
    } else {
        dismissed = attached.back()->client.socket();
        for (const char* unknown : kNotUnderstood) {
            ASSERT_TRUE(SendFramed(dismissed, unknown));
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
    ASSERT_TRUE(SendFramed(seventeenth.get(), Hello("quorvel-cli log")));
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
        ASSERT_TRUE(SendFramed(rude.client.socket(), unknown));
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

// An empty message is a message, not the end of the connection: one the
// owner does not understand. What the front end sent after it must still be
// taken before the owner closes, or the front end's connection is reset.
TEST_F(OwnerTransport, AnEmptyMessageIsNotUnderstoodAndLeavesNothingUnreadWhenTheOwnerCloses) {
    Asker rude;
    ASSERT_NO_FATAL_FAILURE(Attach(rude, "quorvel-cli log"));
    ASSERT_TRUE(SendRaw(rude.client.socket(), Framed("") + Framed(kNotUnderstood[1])));
    ASSERT_TRUE(Drive([&] { return owner.attached() == 0; }));
    const Drained drained = Drain(rude.client.socket());
    EXPECT_FALSE(drained.reset) << "the connection was reset";
    EXPECT_TRUE(drained.ended);
    ASSERT_FALSE(drained.messages.empty());
    MessageReader last(drained.messages.back());
    EXPECT_EQ(last.kind(), OwnerKind::kDropped);
    EXPECT_EQ(last.Text(), "the owner did not understand a message");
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
    ASSERT_TRUE(SendFramed(asker.client.socket(), GetParam().bytes));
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

OwnerCommand Reset(std::uint32_t id) {
    OwnerCommand reset = ResetCommand();
    reset.id = id;
    return reset;
}

bool Accepted(const std::vector<std::string>& messages, std::uint32_t id) {
    return std::any_of(messages.begin(), messages.end(), [id](const std::string& message) {
        MessageReader reader(message);
        return reader.kind() == OwnerKind::kAccepted && reader.U32() == id && reader.Text().empty();
    });
}

// The owner reads a stream: a message comes in any pieces, each taken only
// once it is whole, and one write may hold several.
TEST_F(OwnerTransport, AMessageInPiecesAndTwoInOneWriteAreEachTakenWhole) {
    int error = 0;
    Fd front_end(platform::ConnectLocal(OwnerSocketPath(folder), &error));
    ASSERT_TRUE(front_end) << error;
    const std::string hello = Framed(Hello("quorvel-cli pieces"));
    for (std::size_t at = 0; at + 1 < hello.size(); ++at) {
        ASSERT_TRUE(SendRaw(front_end.get(), hello.substr(at, 1)));
        Drive([] { return true; }, 2s, true);
    }
    EXPECT_TRUE(Drain(front_end.get()).messages.empty()) << "answered a hello not yet whole";
    ASSERT_TRUE(SendRaw(front_end.get(), hello.substr(hello.size() - 1)));
    ASSERT_TRUE(Drive([&] { return Readable(front_end.get()); }));
    const Drained welcome = Drain(front_end.get());
    ASSERT_FALSE(welcome.messages.empty());
    EXPECT_EQ(MessageReader(welcome.messages.front()).kind(), OwnerKind::kWelcome);

    ASSERT_TRUE(SendRaw(front_end.get(),
                        Framed(EncodeCommand(Reset(1))) + Framed(EncodeCommand(Reset(2)))));
    std::vector<std::string> heard;
    ASSERT_TRUE(Drive([&] {
        const Drained drained = Drain(front_end.get());
        heard.insert(heard.end(), drained.messages.begin(), drained.messages.end());
        return Accepted(heard, 1) && Accepted(heard, 2);
    })) << heard.size()
        << " messages heard";
    EXPECT_EQ(owner.waiting(), 2u);
}

// A length over the bound, or an end in the middle of a message: the stream
// cannot be read on, and the front end is let go as one whose message does
// not read is, told why once it said hello.
struct BrokenStream {
    const char* name;
    bool greeted;
    bool over_bound;  // else the front end leaves in the middle of a message
    bool shut_only;   // it leaves by shutting its sending side, and still reads
};

class BrokenFraming : public OwnerTransport, public ::testing::WithParamInterface<BrokenStream> {};

TEST_P(BrokenFraming, LetsTheFrontEndGoAsForAMessageThatDoesNotRead) {
    const BrokenStream& c = GetParam();
    Asker asker;
    Fd raw;
    platform::SocketHandle socket = platform::kNoSocket;
    if (c.greeted) {
        ASSERT_NO_FATAL_FAILURE(Attach(asker, "quorvel-cli broken"));
        socket = asker.client.socket();
    } else {
        int error = 0;
        raw = Fd(platform::ConnectLocal(OwnerSocketPath(folder), &error));
        ASSERT_TRUE(raw) << error;
        socket = raw.get();
    }
    const std::string whole =
        Framed(c.greeted ? EncodeCommand(Reset(1)) : Hello("quorvel-cli broken"));
    if (c.over_bound) {
        std::string length = Framed(std::string(platform::kLargestLocalMessage + 1, 'x'));
        ASSERT_TRUE(SendRaw(socket, length.substr(0, 1000)));
    } else {
        ASSERT_TRUE(SendRaw(socket, whole.substr(0, whole.size() / 2)));
        Drive([] { return true; }, 2s, true);
        if (c.shut_only) {
            ASSERT_EQ(shutdown(socket, SHUT_WR), 0);
        } else {
            raw = Fd();
            asker.client.Close();
        }
    }
    ASSERT_TRUE(Drive([&] { return owner.attached() == 0; })) << "never let go";
    if (!c.over_bound && !c.shut_only) {
        return;
    }
    const Drained drained = Drain(socket);
    EXPECT_TRUE(drained.ended);
    EXPECT_FALSE(drained.reset) << "the connection was reset";
    EXPECT_EQ(drained.rest, 0u) << "a message cut short";
    if (!c.greeted) {
        EXPECT_TRUE(drained.messages.empty()) << "a front end that said nothing was answered";
        return;
    }
    ASSERT_FALSE(drained.messages.empty());
    MessageReader last(drained.messages.back());
    EXPECT_EQ(last.kind(), OwnerKind::kDropped);
    EXPECT_EQ(last.Text(), "the owner did not understand a message");
    EXPECT_EQ(owner.waiting(), 0u);
}

INSTANTIATE_TEST_SUITE_P(
    Ways, BrokenFraming,
    ::testing::Values(BrokenStream{"over_bound_before_hello", false, true, false},
                      BrokenStream{"over_bound_after_hello", true, true, false},
                      BrokenStream{"shut_in_a_hello", false, false, true},
                      BrokenStream{"shut_in_a_command", true, false, true},
                      BrokenStream{"gone_in_a_hello", false, false, false},
                      BrokenStream{"gone_in_a_command", true, false, false}),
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
    const Drained drained = Drain(silent.get());
    EXPECT_TRUE(drained.ended);
    EXPECT_TRUE(drained.messages.empty() && drained.rest == 0) << "it was told something";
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
        if (!SendFramed(socket, Hello("quorvel-cli nobody"))) {
            _exit(errno == EPIPE ? 0 : 3);
        }
        pollfd answer{socket, POLLIN, 0};
        if (poll(&answer, 1, 3000) <= 0) {
            _exit(4);
        }
        const Drained drained = Drain(socket);
        if (drained.messages.empty()) {
            _exit(drained.ended && drained.rest == 0 ? 0 : 2);
        }
        _exit(MessageReader(drained.messages.front()).kind() == OwnerKind::kWelcome ? 1 : 2);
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
