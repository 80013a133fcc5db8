// The framed local channel between the owner and its front ends, on real
// local sockets: messages pieced together from a stream that comes in any
// pieces, faults of the framing, and what waits for a peer that stops
// reading.
#include <gtest/gtest.h>
#include <poll.h>
#include <sys/socket.h>

#include <string>
#include <vector>

#include "platform/local_channel.h"
#include "platform/local_socket.h"
#include "support/temp_dir.h"

namespace quorvel::test {
namespace {

using Got = platform::LocalChannel::Got;
using Sent = platform::LocalChannel::Sent;

std::string Length(std::size_t length) {
    std::string bytes(platform::kLocalLengthBytes, '\0');
    for (std::size_t i = 0; i < bytes.size(); ++i) {
        bytes[i] = static_cast<char>((length >> (8 * i)) & 0xFF);
    }
    return bytes;
}

std::string Framed(const std::string& message) {
    return Length(message.size()) + message;
}

// Both ends of one connection: `raw` writes and reads bytes as they are,
// `channel` is the end under test.
class LocalChannelTest : public ::testing::Test {
  protected:
    void SetUp() override {
        int error = 0;
        const std::string path = dir.File("socket" + std::to_string(made++));
        listener = platform::ListenLocal(path, &error);
        ASSERT_NE(listener, platform::kNoSocket) << error;
        raw = platform::ConnectLocal(path, &error);
        ASSERT_NE(raw, platform::kNoSocket) << error;
        const platform::SocketHandle accepted = platform::AcceptLocal(listener);
        ASSERT_NE(accepted, platform::kNoSocket);
        channel.Adopt(accepted);
    }
    void TearDown() override {
        if (raw != platform::kNoSocket) {
            platform::CloseSocket(raw);
        }
        platform::CloseSocket(listener);
    }

    void Write(const std::string& bytes) {
        ASSERT_EQ(platform::WriteLocal(raw, bytes.data(), bytes.size(), nullptr, 0),
                  static_cast<long>(bytes.size()));
    }
    Got Next(std::string* message) {
        std::string_view view;
        const Got got = channel.Receive(&view);
        message->assign(view);
        return got;
    }
    std::string ReadAll() {
        std::string bytes;
        char piece[65536];
        long got = 0;
        while ((got = platform::ReadLocal(raw, piece, sizeof piece)) > 0) {
            bytes.append(piece, static_cast<std::size_t>(got));
        }
        return bytes;
    }
    bool Readable(platform::SocketHandle s) {
        pollfd ready{s, POLLIN, 0};
        return poll(&ready, 1, 0) == 1;
    }

    TempDir dir;
    int made = 0;
    platform::SocketHandle listener = platform::kNoSocket;
    platform::SocketHandle raw = platform::kNoSocket;
    static constexpr std::size_t kBound = 64 * 1024;
    platform::LocalChannel channel{kBound};
};

TEST_F(LocalChannelTest, PiecesMakeOneMessageAndOneWriteMayHoldSeveral) {
    const std::string hello = "hello, in pieces";
    const std::string framed = Framed(hello);
    std::string message;
    for (const char byte : framed.substr(0, framed.size() - 1)) {
        ASSERT_NO_FATAL_FAILURE(Write(std::string(1, byte)));
        EXPECT_EQ(Next(&message), Got::kNothing);
    }
    ASSERT_NO_FATAL_FAILURE(Write(framed.substr(framed.size() - 1)));
    ASSERT_EQ(Next(&message), Got::kMessage);
    EXPECT_EQ(message, hello);

    // An empty message is a message, and the largest is one too.
    const std::string largest(platform::kLargestLocalMessage, 'L');
    ASSERT_NO_FATAL_FAILURE(Write(Framed("one") + Framed("") + Framed(largest)));
    ASSERT_EQ(Next(&message), Got::kMessage);
    EXPECT_EQ(message, "one");
    // Not read past the message: the socket tells that more waits.
    EXPECT_TRUE(Readable(channel.socket()));
    ASSERT_EQ(Next(&message), Got::kMessage);
    EXPECT_EQ(message, "");
    EXPECT_TRUE(Readable(channel.socket()));
    ASSERT_EQ(Next(&message), Got::kMessage);
    EXPECT_EQ(message, largest);
    EXPECT_EQ(Next(&message), Got::kNothing);
    EXPECT_FALSE(Readable(channel.socket()));
}

TEST_F(LocalChannelTest, TheEndBetweenMessagesIsAnEndAndInOneAFault) {
    struct Case {
        const char* what;
        std::string bytes;
        Got last;
    };
    const Case cases[] = {
        {"between messages", Framed("whole"), Got::kEnded},
        {"in a length", Framed("whole") + Length(5).substr(0, 2), Got::kFault},
        {"in a message", Framed("whole") + Length(5) + "abc", Got::kFault},
        {"a length over the bound", Length(platform::kLargestLocalMessage + 1) + "x", Got::kFault},
        {"the largest length there is", Length(0xFFFFFFFFu), Got::kFault},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        TearDown();
        SetUp();
        ASSERT_NO_FATAL_FAILURE(Write(c.bytes));
        // The length alone tells a message too large: no end is needed.
        const bool too_large = c.bytes.rfind(Framed("whole"), 0) != 0;
        if (!too_large) {
            platform::CloseSocket(raw);
            raw = platform::kNoSocket;
        }
        std::string message;
        if (!too_large) {
            ASSERT_EQ(Next(&message), Got::kMessage);
            EXPECT_EQ(message, "whole");
        }
        EXPECT_EQ(Next(&message), c.last);
        EXPECT_EQ(Next(&message), c.last) << "it reads on past what it could not read";
    }
}

// A peer that stops reading: what waits for it stays within the bound, the
// last message still goes past it, and the peer, once it reads, finds whole
// messages in order with the last one last.
TEST_F(LocalChannelTest, APeerThatStopsReadingHasWholeMessagesAndTheLastWordWaiting) {
    std::vector<std::string> taken;
    for (int i = 0; i < 100000; ++i) {
        const std::string message = std::to_string(i) + std::string(1000 + i % 3000, 'm');
        const Sent sent = channel.Send(message);
        ASSERT_NE(sent, Sent::kBroken);
        if (sent == Sent::kFull) {
            break;
        }
        taken.push_back(message);
        EXPECT_LE(channel.unsent(), kBound);
    }
    ASSERT_LT(taken.size(), 100000u) << "never full";
    EXPECT_GT(channel.unsent(), 0u);
    const std::size_t under_way = channel.under_way();
    ASSERT_EQ(channel.SendLast("the last word"), Sent::kTaken);
    EXPECT_LE(channel.unsent(), under_way + platform::kLocalLengthBytes + 13);

    std::string bytes;
    for (int round = 0; round < 1000 && channel.unsent() > 0; ++round) {
        bytes += ReadAll();
        ASSERT_TRUE(channel.Flush());
    }
    ASSERT_EQ(channel.unsent(), 0u);
    bytes += ReadAll();
    std::size_t at = 0;
    std::vector<std::string> heard;
    while (at < bytes.size()) {
        ASSERT_GE(bytes.size() - at, platform::kLocalLengthBytes);
        std::size_t length = 0;
        for (std::size_t i = 0; i < platform::kLocalLengthBytes; ++i) {
            length |= static_cast<std::size_t>(static_cast<unsigned char>(bytes[at + i]))
                      << (8 * i);
        }
        at += platform::kLocalLengthBytes;
        ASSERT_LE(length, bytes.size() - at) << "a message cut short";
        heard.push_back(bytes.substr(at, length));
        at += length;
    }
    ASSERT_GE(heard.size(), 2u);
    EXPECT_EQ(heard.back(), "the last word");
    heard.pop_back();
    ASSERT_LE(heard.size(), taken.size());
    for (std::size_t i = 0; i < heard.size(); ++i) {
        ASSERT_EQ(heard[i], taken[i]) << "message " << i;
    }
}

TEST_F(LocalChannelTest, AClosedPeerBreaksTheChannelAndClosingLeavesThePeerUnreset) {
    // What the peer sent and the channel never read is taken at the close,
    // so the peer reads all it was sent and then its end, not a reset.
    ASSERT_NO_FATAL_FAILURE(Write(Framed("never read")));
    ASSERT_EQ(channel.Send("goodbye"), Sent::kTaken);
    channel.Close();
    EXPECT_EQ(ReadAll(), Framed("goodbye"));
    char byte;
    EXPECT_EQ(platform::ReadLocal(raw, &byte, 1), 0) << "reset, not ended";

    TearDown();
    SetUp();
    platform::CloseSocket(raw);
    raw = platform::kNoSocket;
    Sent sent = Sent::kTaken;
    for (int i = 0; i < 10 && sent == Sent::kTaken; ++i) {
        sent = channel.Send("to no one");
    }
    EXPECT_EQ(sent, Sent::kBroken);
}

}  // namespace
}  // namespace quorvel::test
