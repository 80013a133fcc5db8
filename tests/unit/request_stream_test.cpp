// The request connection's buffers over a real connection: requests that
// come in pieces, replies the peer does not take yet, and what a failure to
// send says.
#include "link/request_stream.h"

#include <gtest/gtest.h>

#include <numeric>

#include "platform/net.h"
#include "support/loopback.h"
#include "support/socket_buffer.h"

namespace quorvel::test {
namespace {

using Take = RequestStream::Take;
using Flush = RequestStream::Flush;

class Stream : public ::testing::Test {
  protected:
    void SetUp() override {
        ASSERT_TRUE(StreamPair(&ours, &theirs));
        ASSERT_TRUE(platform::SetNonBlocking(ours.get()));
        // Small buffers, so a reply of a few KiB already fills them.
        SetBuffer(ours.get(), Buffer::kSend, 4096);
        SetBuffer(theirs.get(), Buffer::kReceive, 4096);
    }

    void Put(const std::vector<std::uint8_t>& bytes) { ASSERT_TRUE(SendAll(theirs, bytes)); }

    RequestStream stream;
    Fd ours;
    Fd theirs;
};

TEST_F(Stream, APartArrivingInPiecesIsHeldUntilWhole) {
    EXPECT_EQ(stream.Fill(ours.get(), 6), Take::kPartial);
    EXPECT_EQ(stream.held_size(), 0u);
    Put({1, 2});
    EXPECT_EQ(stream.Fill(ours.get(), 6), Take::kPartial);
    Put({3, 4, 5, 6, 7, 8});
    EXPECT_EQ(stream.Fill(ours.get(), 6), Take::kWhole);
    // The bytes of the next part stay in the socket until asked for.
    EXPECT_EQ(std::vector<std::uint8_t>(stream.held(), stream.held() + stream.held_size()),
              (std::vector<std::uint8_t>{1, 2, 3, 4, 5, 6}));
    EXPECT_EQ(stream.Fill(ours.get(), 8), Take::kWhole);
    EXPECT_EQ(stream.held()[7], 8);
    stream.Consume();
    EXPECT_EQ(stream.held_size(), 0u);
}

TEST_F(Stream, APeerThatLeavesIsToldFromAPeerWithNothingToSay) {
    Put({1});
    theirs = Fd();
    EXPECT_EQ(stream.Fill(ours.get(), 6), Take::kClosed);
    EXPECT_EQ(stream.last_result(), 0);
    EXPECT_EQ(stream.held_size(), 1u);
    EXPECT_EQ(RequestStream().Fill(-1, 6), Take::kFailed);
}

TEST_F(Stream, AReplyThePeerDoesNotTakeWaitsAndLeavesWholeLater) {
    std::vector<std::uint8_t> reply(256 * 1024);
    std::iota(reply.begin(), reply.end(), std::uint8_t{0});
    std::copy(reply.begin(), reply.end(), stream.Room(reply.size()));
    stream.Queue(reply.size(), {"caption", "text"});
    EXPECT_EQ(stream.Send(ours.get()), Flush::kPending);
    EXPECT_TRUE(stream.reply_pending());
    std::vector<std::uint8_t> got;
    for (int round = 0; round < 10000 && got.size() < reply.size(); ++round) {
        ASSERT_TRUE(ReceiveSome(theirs, reply.size() - got.size(), 10, &got));
        stream.Send(ours.get());
    }
    EXPECT_FALSE(stream.reply_pending());
    EXPECT_TRUE(got == reply);
}

// A reply in two parts, as a read sends its header and its data: a failure
// names the part that did not leave whole.
TEST_F(Stream, AFailureNamesThePartThatDidNotLeave) {
    std::uint8_t* room = stream.Room(4 + 200000);
    std::fill(room, room + 4 + 200000, 7);
    stream.Queue(4, {"Socket Error", "header"});
    stream.Queue(200000, {"Socket Error", "data"});
    EXPECT_EQ(stream.unsent_failure().text, std::string("header"));
    EXPECT_EQ(stream.Send(ours.get()), Flush::kPending);
    EXPECT_EQ(stream.unsent_failure().text, std::string("data"));
    theirs = Fd();
    EXPECT_EQ(stream.Send(ours.get()), Flush::kFailed);
    EXPECT_EQ(stream.last_result(), -1);
    stream.Clear();
    EXPECT_FALSE(stream.reply_pending());
    EXPECT_EQ(stream.unsent_failure().text, nullptr);
}

// A part of no bytes (a read of nothing) adds nothing to the reply.
TEST_F(Stream, AnEmptyPartIsNoPart) {
    std::uint8_t* room = stream.Room(10 + 65536);
    std::fill(room, room + 10, 1);
    stream.Queue(10, {"", "reply"});
    stream.Queue(0, {"", "data"});
    EXPECT_EQ(stream.Send(ours.get()), Flush::kDone);
    EXPECT_EQ(ReceiveExactly(theirs, 10, 1000), std::vector<std::uint8_t>(10, 1));
    EXPECT_FALSE(ReceiveExactly(theirs, 1, 50));
}

}  // namespace
}  // namespace quorvel::test
