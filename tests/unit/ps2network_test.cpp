// Opening and closing the three channels over real loopback sockets.
#include <cerrno>
#include <string>

#include "support/link_fixture.h"

namespace quorvel::test {
namespace {

using Network = LinkFixture;

TEST_F(Network, RequestChannelConnectsToAListeningTarget) {
    StartTarget();
    network.connect_error = ECONNREFUSED;  // an earlier attempt's
    EXPECT_EQ(network.OpenRequest("127.0.0.1"), 1);
    EXPECT_EQ(network.request_open, 1);
    EXPECT_EQ(network.connect_error, 0);
    EXPECT_TRUE(Accept(listener, 1000));
    EXPECT_TRUE(surface.boxes.empty());
}

// A refused connection looks ready to select; it must not count as online.
// Why it failed is kept for the user to see.
TEST_F(Network, RefusedRequestConnectFailsSilently) {
    EXPECT_EQ(network.OpenRequest("127.0.0.1"), -1);
    EXPECT_EQ(network.request_open, 0);
    EXPECT_EQ(network.connect_error, ECONNREFUSED);
    EXPECT_TRUE(surface.boxes.empty());
}

TEST_F(Network, AddressThatIsNoAddressFailsBothChannels) {
    StartTarget();
    // The shorthand forms the system's parser takes for 127.0.0.1 are no
    // address either: the one shown would not be the one connected to.
    for (const char* address : {"", "192.168.0.", "abc", "1.2.3.4.5", "127.1", "127.0.0.01",
                                "0177.0.0.1", "0x7f.0.0.1", "2130706433"}) {
        SCOPED_TRACE(address);
        EXPECT_EQ(network.OpenRequest(address), -1);
        EXPECT_EQ(network.OpenCommand(address), -1);
    }
    EXPECT_TRUE(surface.boxes.empty());
}

TEST_F(Network, CommandChannelConnects) {
    StartTarget();
    EXPECT_EQ(network.OpenCommand("127.0.0.1"), 1);
    EXPECT_EQ(network.command_open, 1);
}

TEST_F(Network, LogChannelBindsOnce) {
    EXPECT_EQ(network.OpenLog(), 1);
    EXPECT_EQ(network.log_open, 1);
    ASSERT_TRUE(SendDatagram(ports.log, "x"));
}

// Once, not after every OK: the box says what the error number means, and
// comes back only after the port was bound once.
TEST_F(Network, TakenLogPortShowsTheBindErrorOnceUntilThePortWasFree) {
    Fd other = UdpBind(ports.log);
    ASSERT_TRUE(other);
    EXPECT_EQ(network.OpenLog(), -1);
    EXPECT_EQ(network.log_open, 0);
    ASSERT_EQ(surface.boxes.size(), 1u);
    EXPECT_EQ(surface.boxes[0].caption, "");
    const std::string& text = surface.boxes[0].text;
    EXPECT_EQ(text.rfind("failed log: " + std::to_string(EADDRINUSE) + "\n\n", 0), 0u) << text;
    EXPECT_NE(text.find("UDP port " + std::to_string(ports.log)), std::string::npos) << text;
    EXPECT_NE(text.find("probably by another Quorvel"), std::string::npos) << text;

    EXPECT_EQ(network.OpenLog(), -1);
    EXPECT_EQ(surface.boxes.size(), 1u);

    other = Fd();
    EXPECT_EQ(network.OpenLog(), 1);
    platform::CloseSocket(network.sock_Log);
    network.log_open = 0;
    other = UdpBind(ports.log);
    ASSERT_TRUE(other);
    EXPECT_EQ(network.OpenLog(), -1);
    EXPECT_EQ(surface.boxes.size(), 2u);
}

TEST_F(Network, ClosingTheRequestChannelTakesTheWindowOffline) {
    GoOnline();
    EXPECT_EQ(network.CloseCommand(), 0);
    EXPECT_EQ(network.command_open, 0);
    EXPECT_TRUE(surface.online);
    EXPECT_EQ(network.CloseRequest(), 0);
    EXPECT_EQ(network.request_open, 0);
    EXPECT_FALSE(surface.online);
    EXPECT_TRUE(surface.boxes.empty());
}

}  // namespace
}  // namespace quorvel::test
