// The driver where only POSIX shows the case: a listener whose full accept
// queue drops connects without a word, as Linux's does, and the owner of the
// link on its local channel beside the target's sockets.
#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>

#include <chrono>

#include "support/driver_fixture.h"
#include "support/owner_fixture.h"
#include "support/requests.h"

namespace quorvel::test {
namespace {

using namespace std::chrono_literals;

// A listener whose accept queue is full drops every further connect without
// a word: the connecting side hears nothing, neither a refusal nor a reply.
Fd FullListener(std::uint16_t port, std::vector<Fd>* queued) {
    Fd listener(socket(AF_INET, SOCK_STREAM, 0));
    sockaddr_in addr{};
    addr.sin_family = AF_INET;
    addr.sin_port = htons(port);
    addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    if (bind(listener.get(), reinterpret_cast<sockaddr*>(&addr), sizeof addr) != 0 ||
        listen(listener.get(), 0) != 0) {
        return Fd();
    }
    for (int i = 0; i < 2; ++i) {
        Fd client(socket(AF_INET, SOCK_STREAM | SOCK_NONBLOCK, 0));
        connect(client.get(), reinterpret_cast<sockaddr*>(&addr), sizeof addr);
        queued->push_back(std::move(client));
    }
    return listener;
}

// The link gives a connect one second; the driver must wake for that
// deadline and step, since the socket itself never becomes ready.
TEST_F(DriverTest, AnUnansweredConnectIsGivenUpAfterASecond) {
    std::vector<Fd> queued;
    const Fd listener_full = FullListener(ports.request, &queued);
    ASSERT_TRUE(listener_full);
    const auto began = std::chrono::steady_clock::now();
    bool ready = false;
    // A sleep may last 3 s, far past the connect's second: only a driver
    // that wakes and steps at the link's deadline gives the connect up in time.
    for (;;) {
        const Driver::Wait wait = driver.Run(ready);
        if (link.BackingOff() || std::chrono::steady_clock::now() - began >= 3s) {
            break;
        }
        ready = SleepOn(wait, -1, 3000).sockets;
    }
    const auto took = std::chrono::steady_clock::now() - began;
    EXPECT_TRUE(link.BackingOff());
    EXPECT_EQ(network.request_open, 0);
    EXPECT_GE(took, 950ms);
    EXPECT_LT(took, 1500ms);
}

class DriverWithOwner : public OwnerFixture {};

// The owner's service accepts, reads every front end and looks at what waits,
// which would cost each request of a load as much again: runs woken by the
// request socket alone leave it out, and one woken by a front end's message
// takes the message at once.
TEST_F(DriverWithOwner, ARequestWakesTheLinkAloneAndAFrontEndTheOwner) {
    ASSERT_NO_FATAL_FAILURE(GoOnline());
    Asker asker;
    ASSERT_NO_FATAL_FAILURE(Attach(asker, "quorvel-cli run"));
    // Each run after a sleep that found something ready, as an event loop
    // runs the driver.
    const Driver::Wait* wait = &driver.Run(false);
    const auto turn = [&] { wait = &driver.Run(SleepOn(*wait, -1, 100).sockets); };
    const std::uint64_t served = driver.owner_services();
    for (int request_number = 0; request_number < 20; ++request_number) {
        ASSERT_TRUE(SendAll(request, LseekRequest(77, 0, 0)));
        bool answered = false;
        for (int turns = 0; turns < 100 && !answered; ++turns) {
            turn();
            answered = ReceiveExactly(request, 10, 0).has_value();
        }
        ASSERT_TRUE(answered) << "request " << request_number;
    }
    EXPECT_EQ(driver.owner_services(), served) << "the owner was served for the link's requests";

    OwnerCommand run = RunCommand("relative.elf");
    ASSERT_TRUE(asker.client.Ask(run));
    bool told = false;
    for (int turns = 0; turns < 20 && !told; ++turns) {
        turn();
        asker.Hear();
        told = asker.About(OwnerKind::kAccepted, run.id).has_value();
    }
    EXPECT_TRUE(told) << "the front end's command was not taken when its socket woke the driver";
}

}  // namespace
}  // namespace quorvel::test
