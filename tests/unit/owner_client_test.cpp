// A front end's side of the owner's socket, against a stand-in owner that
// says its last word and closes at the worst moment: before the front end's
// hello goes out, or with what the front end sent still unread. Either way
// the front end must hear what the owner said, not that it fell silent.
#include <gtest/gtest.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <chrono>
#include <thread>

#include "core/owner_client.h"
#include "core/owner_folder.h"
#include "core/owner_messages.h"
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
    bool Read() const {
        std::string message;
        return Unread() && platform::ReceiveMessage(peer_, &message) > 0;
    }
    void Say(const std::string& message) { platform::SendMessage(peer_, message); }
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

}  // namespace
}  // namespace quorvel::test
