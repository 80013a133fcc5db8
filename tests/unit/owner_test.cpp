// The owner of the link and a front end attached to it, over a real local
// socket in a throw-away folder.
#include <gtest/gtest.h>

#include <chrono>
#include <string>
#include <vector>

#include "platform/process.h"
#include "support/attached_fixture.h"

namespace quorvel::test {
namespace {

// Drives an Owner and an OwnerClient in one process: calls on the owner stand for events of the
// link, and the tests compare what its own surface recorded with what the client reads from the
// socket. Listen comes first in each test, as a client can attach only to a socket that is there.
// Where messages are read, the condition given to ServeUntil takes them with client.Next() until
// none is left, then says whether enough has come. The tests cover what is passed on, what is held
// back, and who is refused or dropped.
TEST_F(OwnerTest, ItsOwnFrontEndAndTheAttachedOneSeeTheSame) {
    std::string error;
    ASSERT_TRUE(owner.Listen(folder, &error)) << error;
    OwnerClient client;
    ASSERT_EQ(AttachFor(client, "127.0.0.1"), OwnerClient::Found::kAttached);
    EXPECT_EQ(client.owner().name, "quorvel-test");
    EXPECT_EQ(client.owner().pid, static_cast<std::uint32_t>(platform::ThisProcess()));

    owner.AppendLine("a line of the program's");
    // The length is given because a view made from the bare literal would end at the zero: 4 bytes
    // of "text", the zero and 5 of "after" make 10.
    owner.TargetText(std::string_view("text\0after", 10));
    EXPECT_EQ(own.lines.back(), "a line of the program's");
    std::vector<std::string> seen;
    ASSERT_TRUE(ServeUntil([&] {
        while (std::optional<std::string> message = client.Next()) {
            seen.push_back(*message);
        }
        return seen.size() >= 3;  // online, the line, the text
    }));
    MessageReader line(seen[1]);
    EXPECT_EQ(line.kind(), OwnerKind::kLine);
    EXPECT_EQ(line.Text(), "a line of the program's");
    MessageReader text(seen[2]);
    EXPECT_EQ(text.kind(), OwnerKind::kOutput);
    EXPECT_EQ(text.Text(), std::string("text\0after", 10)) << "the datagram whole, zero and all";
}

// The link says whether it is online, and shows the speed, at every step of
// a load: an attached front end woken for each would slow the load.
TEST_F(OwnerTest, AttachedFrontEndsHearOfChangesNotOfEveryStep) {
    std::string error;
    ASSERT_TRUE(owner.Listen(folder, &error)) << error;
    OwnerClient client;
    ASSERT_EQ(AttachFor(client, "127.0.0.1"), OwnerClient::Found::kAttached);
    // Only the first step changes anything; the other 99 repeat the same two values and must send
    // nothing.
    for (int step = 0; step < 100; ++step) {
        owner.SetOnline(true);
        owner.ShowSpeed(true);
    }
    // The line marks the end: once it is heard, whatever was sent before it has been heard too, so
    // the list of kinds is complete.
    owner.AppendLine("the end");
    std::vector<OwnerKind> kinds;
    ASSERT_TRUE(ServeUntil([&] {
        while (std::optional<std::string> message = client.Next()) {
            kinds.push_back(*MessageReader(*message).kind());
        }
        return !kinds.empty() && kinds.back() == OwnerKind::kLine;
    }));
    // The first kOnline is the state told on attaching, the second the change made by step 0.
    EXPECT_EQ(kinds, (std::vector<OwnerKind>{OwnerKind::kOnline, OwnerKind::kOnline,
                                             OwnerKind::kShowSpeed, OwnerKind::kLine}));
}

// A load's progress is held back for attached front ends and sent at their
// pace; with none attached, nothing is held that would wake the owner.
TEST_F(OwnerTest, ProgressIsHeldBackOnlyForFrontEndsThatAreThere) {
    std::string error;
    ASSERT_TRUE(owner.Listen(folder, &error)) << error;
    for (std::int32_t kb = 1; kb <= 3; ++kb) {
        owner.SetProgress({kb, 10, kb * 1024, 10240});
    }
    // The owner's own surface is not paced: it already shows the third call, 3 KB of 10, or 3072
    // bytes of 10240.
    EXPECT_EQ(own.progress, (LoadProgress{3, 10, 3072, 10240}));
    EXPECT_FALSE(owner.NextDeadline()) << "the owner would wake for no one";

    OwnerClient client;
    ASSERT_EQ(AttachFor(client, "127.0.0.1"), OwnerClient::Found::kAttached);
    // Two updates in a row, so that one is still held back even if the other went out at once.
    owner.SetProgress({4, 10, 4096, 10240});
    owner.SetProgress({5, 10, 5120, 10240});
    EXPECT_TRUE(owner.NextDeadline()) << "the progress held back is never sent";
}

// A refusal still fills in client.owner(), so the front end can name the target that the owner
// does hold.
TEST_F(OwnerTest, AFrontEndForAnotherTargetIsToldWhichTargetItHolds) {
    std::string error;
    ASSERT_TRUE(owner.Listen(folder, &error)) << error;
    OwnerClient client;
    ASSERT_EQ(AttachFor(client, "10.0.0.7"), OwnerClient::Found::kRefused);
    EXPECT_EQ(client.owner().target, "127.0.0.1");
    EXPECT_EQ(client.refusal(), "it holds the link to 127.0.0.1");
    EXPECT_TRUE(client.ended());
}

TEST_F(OwnerTest, AReaderThatFallsBehindIsDroppedWithAMessageAndNeverSlowsTheOwner) {
    std::string error;
    ASSERT_TRUE(owner.Listen(folder, &error)) << error;
    OwnerClient client;
    ASSERT_EQ(AttachFor(client, "127.0.0.1"), OwnerClient::Found::kAttached);
    const std::string text(1000, 'x');
    const auto began = std::chrono::steady_clock::now();
    // Three times the backlog in texts of 1000 bytes, sent while the client reads nothing, so that
    // the owner has to give up on it.
    const std::size_t count = 3 * kAttachedBacklog / text.size();
    for (std::size_t i = 0; i < count; ++i) {
        owner.TargetText(text);
    }
    EXPECT_LT(std::chrono::steady_clock::now() - began, std::chrono::seconds(5))
        << "the owner waited for the reader";
    // The reader finds what the socket held, then the word that it was dropped.
    std::optional<std::string> why;
    ASSERT_TRUE(ServeUntil([&] {
        while (std::optional<std::string> message = client.Next()) {
            MessageReader reader(*message);
            if (reader.kind() == OwnerKind::kDropped) {
                why = reader.Text();
            }
        }
        // Both are needed: the reason must be read before the connection's end, and the end must
        // follow it.
        return why.has_value() && client.ended();
    }));
    EXPECT_EQ(*why, "it did not read the target's output fast enough");
    // The client seeing its end is not enough; the owner must also give up the place it held.
    EXPECT_TRUE(ServeUntil([&] { return owner.attached() == 0; }));
}

// Nothing here brings the link online, so the dump can only wait: the client hears what it waits
// for, and no result.
TEST_F(OwnerTest, ACommandAskedWhileOfflineWaitsAndIsNeverCarriedOut) {
    std::string error;
    ASSERT_TRUE(owner.Listen(folder, &error)) << error;
    OwnerClient client;
    ASSERT_EQ(AttachFor(client, "127.0.0.1"), OwnerClient::Found::kAttached);
    OwnerCommand dump;
    dump.kind = OwnerKind::kDumpMem;
    dump.file = dir.File("memory.bin");
    dump.bytes = 16;
    dump.replace = true;
    ASSERT_TRUE(client.Ask(dump));
    std::optional<std::string> waits_for;
    bool result = false;
    ASSERT_TRUE(ServeUntil([&] {
        while (std::optional<std::string> message = client.Next()) {
            MessageReader reader(*message);
            // The reader moves on with each call: the id is read only once the kind matches, and
            // the text that follows it only once the id does.
            if (reader.kind() == OwnerKind::kWaiting && reader.U32() == dump.id) {
                waits_for = reader.Text();
            }
            result = result || reader.kind() == OwnerKind::kResult;
        }
        return waits_for.has_value();
    }));
    EXPECT_EQ(*waits_for, "waits for quorvel-test (process " +
                              std::to_string(platform::ThisProcess()) + ") to reach 127.0.0.1");
    EXPECT_FALSE(result) << "carried out while offline";
    EXPECT_TRUE(owner.CommandsWaiting());
    EXPECT_EQ(link.DumpsOrdered(), 0u);
    // The owner's own question is its own user's.
    own.answers.push_back(false);
    EXPECT_FALSE(owner.AskYesNo("File Already Exists, Overwrite?", "the owner's own dump"));
    ASSERT_FALSE(own.boxes.empty()) << "the owner's own question was answered for it";
    EXPECT_EQ(own.boxes.back().text, "the owner's own dump");
    // Gone, it withdraws what it asked for.
    client.Close();
    // The owner learns of the close only when it is served, so the command is still waiting right
    // after Close().
    ASSERT_TRUE(ServeUntil([&] { return !owner.CommandsWaiting(); }));
}

// The first owner is not served in between: that its socket is listening is enough to turn the
// second away.
TEST_F(OwnerTest, ASecondOwnerDoesNotTakeALiveOnesSocket) {
    std::string error;
    ASSERT_TRUE(owner.Listen(folder, &error)) << error;
    RecordingSurface other_surface;
    Owner other(other_surface, "second");
    EXPECT_FALSE(other.Listen(folder, &error));
    EXPECT_EQ(error, "another Quorvel already answers on " + OwnerSocketPath(folder));
}

}  // namespace
}  // namespace quorvel::test
