// A front end's side of the owner's socket, against a stand-in owner that
// says its last word and closes at the worst moment: before the front end's
// hello goes out, or with what the front end sent still unread. Either way
// the front end must hear what the owner said, not that it fell silent.
#include <gtest/gtest.h>
#include <poll.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <thread>

#include "core/owner_client.h"
#include "core/owner_folder.h"
#include "core/owner_messages.h"
#include "platform/local_channel.h"
#include "platform/local_socket.h"
#include "support/temp_dir.h"

namespace quorvel::test {
namespace {

using namespace std::chrono_literals;

std::string Refusal() {
    return MessageWriter(OwnerKind::kRefused)
        .U32(static_cast<std::uint32_t>(getpid()))
        .Text("127.0.0.1")
        .Text("quorvel")
        .Text("too many front ends are attached to it already")
        .Take();
}

std::string Welcome() {
    return MessageWriter(OwnerKind::kWelcome)
        .U32(static_cast<std::uint32_t>(getpid()))
        .Text("127.0.0.1")
        .Text("quorvel")
        .Take();
}

std::string Framed(std::string_view message) {
    std::string framed(platform::kLocalLengthBytes, '\0');
    for (std::size_t i = 0; i < framed.size(); ++i) {
        framed[i] = static_cast<char>((message.size() >> (8 * i)) & 0xFF);
    }
    return framed.append(message);
}

// The messages in `bytes`, and how many bytes after the last whole one.
std::vector<std::string> Unframed(const std::string& bytes, std::size_t* rest) {
    std::vector<std::string> messages;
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
        messages.push_back(bytes.substr(at + platform::kLocalLengthBytes, length));
        at += platform::kLocalLengthBytes + length;
    }
    *rest = bytes.size() - at;
    return messages;
}

// A stand-in owner that speaks the framing by hand, so it can also close
// the worst way: with what the front end sent unread.
class StandInOwner {
  public:
    StandInOwner() {
        int error = 0;
        listener_ = platform::ListenLocal(OwnerSocketPath(dir_.Path()), &error);
    }
    ~StandInOwner() {
        platform::CloseSocket(peer_);
        platform::CloseSocket(listener_);
    }
    const std::string folder() const { return dir_.Path(); }
    bool listening() const { return listener_ != platform::kNoSocket; }

    // Takes the next front end, waiting at most a second for it.
    bool Accept() {
        pollfd ready{listener_, POLLIN, 0};
        if (poll(&ready, 1, 1000) <= 0) {
            return false;
        }
        peer_ = platform::AcceptLocal(listener_);
        return peer_ != platform::kNoSocket;
    }
    // Waits, at most a second, until the front end has sent something,
    // and leaves it unread.
    bool Unread() const {
        char byte;
        pollfd ready{peer_, POLLIN, 0};
        return poll(&ready, 1, 1000) > 0 && recv(peer_, &byte, 1, MSG_PEEK) > 0;
    }
    // Waits for one whole message, at most a second.
    bool Read() const {
        std::size_t rest = 0;
        std::string bytes;
        char piece[4096];
        while (Unread()) {
            const long got = platform::ReadLocal(peer_, piece, sizeof piece);
            if (got <= 0) {
                return false;
            }
            bytes.append(piece, static_cast<std::size_t>(got));
            if (!Unframed(bytes, &rest).empty()) {
                return true;
            }
        }
        return false;
    }
    // All the front end sent, read without waiting.
    std::string Drain() const {
        std::string bytes;
        char piece[4096];
        long got = 0;
        while ((got = platform::ReadLocal(peer_, piece, sizeof piece)) > 0) {
            bytes.append(piece, static_cast<std::size_t>(got));
        }
        return bytes;
    }
    void Say(const std::string& message) {
        const std::string framed = Framed(message);
        platform::WriteLocal(peer_, framed.data(), framed.size(), nullptr, 0);
    }
    platform::SocketHandle peer() const { return peer_; }
    void Close() {
        platform::CloseSocket(peer_);
        peer_ = platform::kNoSocket;
    }

  private:
    TempDir dir_;
    platform::SocketHandle listener_ = platform::kNoSocket;
    platform::SocketHandle peer_ = platform::kNoSocket;
};

// The refusal comes before the hello has gone out (the front end's send
// then fails), or with the hello unread (the connection is reset): the
// front end hears the refusal both ways. The race is the kernel's, so it
// is tried many times.
TEST(OwnerClient, HearsARefusalThatCameBeforeItsHelloWasRead) {
    for (int attempt = 0; attempt < 50; ++attempt) {
        StandInOwner owner;
        ASSERT_TRUE(owner.listening());
        std::thread refuse([&owner] {
            if (owner.Accept()) {
                owner.Say(Refusal());
                owner.Close();
            }
        });
        OwnerClient client;
        const OwnerClient::Found found = client.Attach(owner.folder(), "127.0.0.1", "test", 2s);
        refuse.join();
        ASSERT_EQ(found, OwnerClient::Found::kRefused) << "attempt " << attempt;
        EXPECT_EQ(client.refusal(), "too many front ends are attached to it already");
    }
}

TEST(OwnerClient, HearsTheLastWordOfAnOwnerThatClosedWithItsCommandUnread) {
    StandInOwner owner;
    ASSERT_TRUE(owner.listening());
    std::thread welcome([&owner] {
        if (owner.Accept() && owner.Read()) {
            owner.Say(Welcome());
        }
    });
    OwnerClient client;
    const OwnerClient::Found found = client.Attach(owner.folder(), "127.0.0.1", "test", 2s);
    welcome.join();
    ASSERT_EQ(found, OwnerClient::Found::kAttached);

    OwnerCommand reset;
    reset.kind = OwnerKind::kReset;
    ASSERT_TRUE(client.Ask(reset));
    ASSERT_TRUE(owner.Unread());
    const std::string last = MessageWriter(OwnerKind::kDropped).Text("it is closing").Take();
    owner.Say(last);
    owner.Close();

    EXPECT_EQ(client.Next(), last);
    EXPECT_EQ(client.Next(), std::nullopt);
    EXPECT_TRUE(client.ended());
}

// An owner is the user's own only if the kernel says so: one of another
// user that welcomes the front end is not attached to.
TEST(OwnerClient, AnOwnerOfAnotherUserIsNotTakenForOne) {
    if (geteuid() != 0) {
        GTEST_SKIP() << "needs root to listen as another user";
    }
    TempDir dir;
    ASSERT_EQ(chmod(dir.Path().c_str(), 0777), 0);
    const std::string path = OwnerSocketPath(dir.Path());
    int ready[2];
    ASSERT_EQ(pipe(ready), 0);
    const pid_t child = fork();
    ASSERT_GE(child, 0);
    if (child == 0) {
        close(ready[0]);
        int error = 0;
        platform::SocketHandle listener = platform::kNoSocket;
        if (setgid(65534) != 0 || setuid(65534) != 0 ||
            (listener = platform::ListenLocal(path, &error)) == platform::kNoSocket) {
            _exit(3);
        }
        chmod(path.c_str(), 0777);
        const char byte = 1;
        if (write(ready[1], &byte, 1) != 1) {
            _exit(3);
        }
        pollfd waiting{listener, POLLIN, 0};
        if (poll(&waiting, 1, 3000) <= 0) {
            _exit(4);
        }
        const platform::SocketHandle peer = platform::AcceptLocal(listener);
        const std::string welcome = Framed(Welcome());
        platform::WriteLocal(peer, welcome.data(), welcome.size(), nullptr, 0);
        // Held open a while: the front end must leave by itself.
        pollfd left{peer, POLLIN, 0};
        poll(&left, 1, 3000);
        _exit(0);
    }
    close(ready[1]);
    char byte = 0;
    const bool listening = read(ready[0], &byte, 1) == 1;
    close(ready[0]);
    OwnerClient client;
    const OwnerClient::Found found =
        listening ? client.Attach(dir.Path(), "127.0.0.1", "test", 2s) : OwnerClient::Found::kNone;
    client.Close();
    int status = -1;
    ASSERT_EQ(waitpid(child, &status, 0), child);
    ASSERT_TRUE(listening) << "the other user could not listen: " << status;
    EXPECT_EQ(found, OwnerClient::Found::kNone);
    EXPECT_TRUE(client.ended());
}

// The owner sends messages in any pieces, several in one write: the front
// end takes each whole, and its socket stays readable while one waits, so a
// front end that waits on it between messages misses none.
TEST(OwnerClient, TakesMessagesInPiecesAndTwoInOneWrite) {
    StandInOwner owner;
    ASSERT_TRUE(owner.listening());
    std::thread welcome([&owner] {
        if (owner.Accept() && owner.Read()) {
            owner.Say(Welcome());
        }
    });
    OwnerClient client;
    const OwnerClient::Found found = client.Attach(owner.folder(), "127.0.0.1", "test", 2s);
    welcome.join();
    ASSERT_EQ(found, OwnerClient::Found::kAttached);

    const std::string first = MessageWriter(OwnerKind::kLine).Text("first").Take();
    const std::string second = MessageWriter(OwnerKind::kLine).Text("second").Take();
    const std::string both = Framed(first) + Framed(second);
    for (std::size_t at = 0; at < Framed(first).size() - 1; ++at) {
        ASSERT_EQ(platform::WriteLocal(owner.peer(), both.data() + at, 1, nullptr, 0), 1);
        EXPECT_EQ(client.Next(), std::nullopt) << "a message before it was whole";
    }
    const std::size_t rest = both.size() - (Framed(first).size() - 1);
    ASSERT_EQ(
        platform::WriteLocal(owner.peer(), both.data() + both.size() - rest, rest, nullptr, 0),
        static_cast<long>(rest));
    EXPECT_EQ(client.Next(), first);
    pollfd ready{client.socket(), POLLIN, 0};
    EXPECT_EQ(poll(&ready, 1, 0), 1) << "the second message waits, but the socket says nothing";
    EXPECT_EQ(client.Next(), second);
    EXPECT_EQ(client.Next(), std::nullopt);
    EXPECT_FALSE(client.ended());
}

// An owner that stops reading: the front end's commands wait for room a
// second, then are given up, and nothing of one cut short or one not taken
// reaches the owner as though it were whole.
TEST(OwnerClient, AnOwnerThatStopsReadingIsGivenUpOnWithNothingPiledUp) {
    StandInOwner owner;
    ASSERT_TRUE(owner.listening());
    std::thread welcome([&owner] {
        if (owner.Accept() && owner.Read()) {
            owner.Say(Welcome());
        }
    });
    OwnerClient client;
    const OwnerClient::Found found = client.Attach(owner.folder(), "127.0.0.1", "test", 2s);
    welcome.join();
    ASSERT_EQ(found, OwnerClient::Found::kAttached);

    OwnerCommand run;
    run.kind = OwnerKind::kRun;
    run.file = "/games/" + std::string(4000, 'x') + ".elf";
    std::uint32_t taken = 0;
    for (; taken < 100000; ++taken) {
        const auto began = std::chrono::steady_clock::now();
        if (!client.Ask(run)) {
            const auto waited = std::chrono::steady_clock::now() - began;
            EXPECT_GE(waited, 900ms);
            EXPECT_LT(waited, 1500ms);
            break;
        }
    }
    ASSERT_LT(taken, 100000u) << "the owner's socket took everything";
    if (!client.ended()) {
        EXPECT_FALSE(client.Ask(run)) << "asked again, with still no room";
    }
    std::size_t rest = 0;
    const std::vector<std::string> heard = Unframed(owner.Drain(), &rest);
    ASSERT_EQ(heard.size(), taken) << "commands given up on reached the owner";
    for (std::uint32_t i = 0; i < taken; ++i) {
        const std::optional<OwnerCommand> command = DecodeCommand(heard[i]);
        ASSERT_TRUE(command);
        EXPECT_EQ(command->id, i + 1);
    }
    // One cut short leaves the connection, which the owner could not read on.
    EXPECT_EQ(rest != 0, client.ended());
}

// Lengths the framing refuses, and an owner that leaves in the middle of a
// message: the front end takes none of it and finds the owner gone.
TEST(OwnerClient, ABrokenStreamIsTheOwnerGone) {
    for (const bool over_bound : {true, false}) {
        SCOPED_TRACE(over_bound ? "over the bound" : "left in a message");
        StandInOwner owner;
        ASSERT_TRUE(owner.listening());
        std::thread welcome([&owner] {
            if (owner.Accept() && owner.Read()) {
                owner.Say(Welcome());
            }
        });
        OwnerClient client;
        ASSERT_EQ(client.Attach(owner.folder(), "127.0.0.1", "test", 2s),
                  OwnerClient::Found::kAttached);
        welcome.join();
        const std::string line = over_bound
                                     ? Framed(std::string(platform::kLargestLocalMessage + 1, 'x'))
                                     : Framed(MessageWriter(OwnerKind::kLine).Text("cut").Take());
        const std::size_t cut = over_bound ? 100 : line.size() - 2;
        ASSERT_EQ(platform::WriteLocal(owner.peer(), line.data(), cut, nullptr, 0),
                  static_cast<long>(cut));
        if (!over_bound) {
            owner.Close();
        }
        EXPECT_EQ(client.Next(), std::nullopt);
        EXPECT_TRUE(client.ended());
    }
}

}  // namespace
}  // namespace quorvel::test
