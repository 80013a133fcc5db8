// The socket layer over loopback, the same cases on each system: on Windows
// they show that Winsock's errors come out as the POSIX numbers the link
// compares, and that select tells a refused connect.
#include <gtest/gtest.h>

#include <cerrno>
#include <cstring>
#include <iostream>
#include <optional>
#include <string>
#include <tuple>
#include <utility>

#include "platform/hostfile.h"
#include "platform/net.h"
#include "socket_probe.h"

namespace quorvel::test {
namespace {

constexpr long kSecond = 1000000;

bool IsLoopback(std::uint32_t address) {
    unsigned char bytes[4];
    std::memcpy(bytes, &address, sizeof bytes);
    return bytes[0] == 127 && bytes[1] == 0 && bytes[2] == 0 && bytes[3] == 1;
}

// A UDP socket bound to a port of the system's choosing on 127.0.0.1.
std::pair<platform::SocketHandle, std::uint16_t> BoundUdp(const char* address = "127.0.0.1") {
    const platform::SocketHandle s = platform::UdpSocket();
    if (s == platform::kNoSocket || platform::Bind(s, address, 0) != 0) {
        ADD_FAILURE() << "cannot bind a UDP socket: " << platform::ErrorText(platform::LastError());
    }
    return {s, LocalPort(s)};
}

TEST(Sockets, ADatagramArrivesWithItsSender) {
    const auto [receiver_handle, port] = BoundUdp();
    const Socket receiver(receiver_handle);
    ASSERT_TRUE(platform::SetNonBlocking(receiver.get()));
    const Socket sender(platform::UdpSocket());
    ASSERT_EQ(platform::Connect(sender.get(), "127.0.0.1", port), 0);
    ASSERT_EQ(platform::Send(sender.get(), "hello", 5), 5);

    ASSERT_GT(platform::WaitReadable(receiver.get(), 5 * kSecond), 0);
    char text[16] = {};
    std::uint32_t from = 0;
    ASSERT_EQ(platform::RecvFrom(receiver.get(), text, sizeof text, &from), 5);
    EXPECT_EQ(std::string(text, 5), "hello");
    EXPECT_TRUE(IsLoopback(from));
}

// Windows fails such a datagram; the link wants its beginning, as on POSIX.
TEST(Sockets, ALongDatagramGivesItsBeginningAndLosesTheRest) {
    const auto [receiver_handle, port] = BoundUdp();
    const Socket receiver(receiver_handle);
    ASSERT_TRUE(platform::SetNonBlocking(receiver.get()));
    const Socket sender(platform::UdpSocket());
    ASSERT_EQ(platform::Connect(sender.get(), "127.0.0.1", port), 0);
    const std::string long_text = "0123456789abcdefghij";
    ASSERT_EQ(platform::Send(sender.get(), long_text.data(), long_text.size()), 20);

    ASSERT_GT(platform::WaitReadable(receiver.get(), 5 * kSecond), 0);
    char text[8] = {};
    std::uint32_t from = 0;
    ASSERT_EQ(platform::RecvFrom(receiver.get(), text, sizeof text, &from), 8);
    EXPECT_EQ(std::string(text, 8), "01234567");
    EXPECT_TRUE(IsLoopback(from));
    EXPECT_EQ(platform::RecvFrom(receiver.get(), text, sizeof text, &from), -1);
    EXPECT_TRUE(platform::WouldBlock(platform::LastError()));
}

TEST(Sockets, AnEmptyNonBlockingSocketWouldBlock) {
    const auto [udp_handle, udp_port] = BoundUdp();
    const Socket udp(udp_handle);
    ASSERT_TRUE(platform::SetNonBlocking(udp.get()));
    char text[8];
    std::uint32_t from = 0;
    errno = 0;
    EXPECT_EQ(platform::RecvFrom(udp.get(), text, sizeof text, &from), -1);
    EXPECT_TRUE(platform::WouldBlock(platform::LastError())) << platform::LastError();
    EXPECT_EQ(errno, EAGAIN);
    EXPECT_EQ(platform::WaitReadable(udp.get(), 0), 0);

    const Socket listener(platform::TcpSocket());
    ASSERT_EQ(platform::Bind(listener.get(), "127.0.0.1", 0), 0);
    ASSERT_TRUE(Listen(listener.get()));
    const Socket client(platform::TcpSocket());
    ASSERT_EQ(platform::Connect(client.get(), "127.0.0.1", LocalPort(listener.get())), 0);
    const Socket peer(AcceptWithin5s(listener.get()));
    ASSERT_NE(peer.get(), platform::kNoSocket);
    ASSERT_TRUE(platform::SetNonBlocking(client.get()));
    EXPECT_EQ(platform::Recv(client.get(), text, sizeof text), -1);
    EXPECT_TRUE(platform::WouldBlock(platform::LastError())) << platform::LastError();
}

TEST(Sockets, ANonBlockingConnectToAListenerCompletes) {
    const Socket listener(platform::TcpSocket());
    ASSERT_EQ(platform::Bind(listener.get(), "127.0.0.1", 0), 0);
    ASSERT_TRUE(Listen(listener.get()));
    const Socket client(platform::TcpSocket());
    ASSERT_TRUE(platform::SetNonBlocking(client.get()));
    ASSERT_TRUE(platform::SetNoDelay(client.get()));
    if (platform::Connect(client.get(), "127.0.0.1", LocalPort(listener.get())) != 0) {
        ASSERT_TRUE(platform::ConnectInProgress(platform::LastError())) << platform::LastError();
    }
    ASSERT_GT(platform::WaitReadOrWrite(client.get(), 5 * kSecond), 0);
    EXPECT_EQ(platform::PendingError(client.get()), 0);

    const Socket peer(AcceptWithin5s(listener.get()));
    ASSERT_NE(peer.get(), platform::kNoSocket);
    ASSERT_EQ(platform::Send(client.get(), "ping", 4), 4);
    ASSERT_GT(platform::WaitReadable(peer.get(), 5 * kSecond), 0);
    char text[8] = {};
    EXPECT_EQ(platform::Recv(peer.get(), text, sizeof text), 4);
    EXPECT_EQ(std::string(text, 4), "ping");
}

// A port bound but not listening refuses connections, and holding it keeps
// any other program from listening there meanwhile. WSAPoll would never
// wake on this connect on older Windows 10, and Windows' select tells it in
// the exception set alone: a wait for writing must watch that set too.
TEST(Sockets, ARefusedConnectEndsReadyWithConnectionRefused) {
    for (const auto wait : {platform::WaitReadOrWrite, platform::WaitWritable}) {
        SCOPED_TRACE(wait == platform::WaitWritable ? "writable" : "readable or writable");
        const Socket closed(platform::TcpSocket());
        ASSERT_EQ(platform::Bind(closed.get(), "127.0.0.1", 0), 0);
        const Socket client(platform::TcpSocket());
        ASSERT_TRUE(platform::SetNonBlocking(client.get()));
        int error = 0;
        if (platform::Connect(client.get(), "127.0.0.1", LocalPort(closed.get())) != 0) {
            error = platform::LastError();
        }
        if (platform::ConnectInProgress(error)) {
            // Windows tries a refused connect again twice, half a second apart.
            ASSERT_GT(wait(client.get(), 5 * kSecond), 0);
            error = platform::PendingError(client.get());
        }
        EXPECT_EQ(error, ECONNREFUSED) << platform::ErrorText(error);
        EXPECT_NE(platform::ErrorText(error).find("refused"), std::string::npos)
            << platform::ErrorText(error);
    }
}

TEST(Sockets, WaitingOnNoSocketFails) {
    EXPECT_EQ(platform::WaitReadable(platform::kNoSocket, 0), -1);
    EXPECT_EQ(platform::LastError(), EBADF);
}

// The log port: a Quorvel started second, or another program, must see it
// taken instead of sharing it and taking some of the target's text; and a
// port another program holds, even one it offers to share, is in use.
TEST(Sockets, ABoundPortCannotBeBoundAgain) {
    struct Case {
        const char* first;  // nullptr: a bind that asks to share, on 127.0.0.1
        const char* second;
    };
    for (const Case& c :
         {Case{"127.0.0.1", "127.0.0.1"}, Case{"0.0.0.0", "0.0.0.0"}, Case{"0.0.0.0", "127.0.0.1"},
          Case{"127.0.0.1", "0.0.0.0"}, Case{"127.0.0.1", nullptr}, Case{"0.0.0.0", nullptr},
          Case{nullptr, "127.0.0.1"}, Case{nullptr, "0.0.0.0"}}) {
        SCOPED_TRACE(std::string(c.first ? c.first : "sharing") + " then " +
                     (c.second ? c.second : "sharing"));
        Socket held(platform::UdpSocket());
        if (c.first != nullptr) {
            ASSERT_EQ(platform::Bind(held.get(), c.first, 0), 0);
        } else {
            ASSERT_EQ(BindSharing(held.get(), 0), 0);
        }
        const std::uint16_t port = LocalPort(held.get());
        const Socket second(platform::UdpSocket());
        if (c.second != nullptr) {
            EXPECT_EQ(platform::Bind(second.get(), c.second, port), -1);
            EXPECT_EQ(platform::LastError(), EADDRINUSE);
        } else {
            // Windows says "access denied" to this one.
            EXPECT_NE(BindSharing(second.get(), port), 0);
        }
    }
}

TEST(Sockets, AnAddressThatIsNoAddressIsNotAvailable) {
    const Socket s(platform::UdpSocket());
    for (const char* text : {"", "abc", "1.2.3.4.5", "300.1.1.1"}) {
        SCOPED_TRACE(text);
        EXPECT_EQ(platform::Bind(s.get(), text, 0), -1);
        EXPECT_EQ(platform::LastError(), EADDRNOTAVAIL);
        EXPECT_EQ(platform::Connect(s.get(), text, 1), -1);
        EXPECT_EQ(platform::LastError(), EADDRNOTAVAIL);
    }
}

TEST(Sockets, KeepAliveTakesItsTimesAndCount) {
    const Socket s(platform::TcpSocket());
    ASSERT_TRUE(platform::SetKeepAlive(s.get(), 30, 5, 4))
        << platform::ErrorText(platform::LastError());
    const KeepAlive set = KeepAliveOf(s.get());
    EXPECT_TRUE(set.on);
    if (!set.times && RunsUnderWine()) {
        std::cout << "Wine cannot tell the keep-alive times; Windows 10 from 1709 can\n";
    } else {
        ASSERT_TRUE(set.times.has_value());
        EXPECT_EQ(set.times->idle_seconds, 30);
        EXPECT_EQ(set.times->interval_seconds, 5);
        EXPECT_EQ(set.times->count, 4);
    }

    for (const auto& [idle, interval, count] : {std::tuple{0, 5, 4}, {30, 0, 4}, {30, 5, 0}}) {
        EXPECT_FALSE(platform::SetKeepAlive(s.get(), idle, interval, count));
        EXPECT_EQ(platform::LastError(), EINVAL);
    }
}

// The link tells the user why a connect failed in these words.
TEST(Sockets, NetworkErrorsHaveReadableTexts) {
    for (const int error : {EADDRINUSE, EADDRNOTAVAIL, ECONNREFUSED, ECONNRESET, ECONNABORTED,
                            ETIMEDOUT, ENETUNREACH, EHOSTUNREACH, ENETDOWN, EAGAIN, EMFILE}) {
        SCOPED_TRACE(error);
        const std::string text = platform::ErrorText(error);
        EXPECT_FALSE(text.empty());
        EXPECT_EQ(text.find("Unknown"), std::string::npos) << text;
    }
}

}  // namespace
}  // namespace quorvel::test
