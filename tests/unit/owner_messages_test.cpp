// The messages between the owner of the link and its front ends, encoded
// and read back, with no channel under them.
#include <gtest/gtest.h>

#include <optional>
#include <string>

#include "core/owner_messages.h"

namespace quorvel::test {
namespace {

// Round-trips a run through EncodeCommand and DecodeCommand, then feeds DecodeCommand malformed
// bytes, each of which must yield no command rather than a partly filled one. Each BadMessage
// pairs its bytes with a name, printed if they are wrongly accepted.
struct BadMessage {
    const char* name;
    std::string bytes;
};

TEST(OwnerMessages, ARunComesThroughWhole) {
    OwnerCommand run;
    run.kind = OwnerKind::kRun;
    run.id = 7;
    run.file = "/home/me/demo.elf";
    // The space inside a word and the empty last word would be lost if the words were joined and
    // split again.
    run.words = {"-v", "two words", ""};
    run.iop = true;
    const std::optional<OwnerCommand> back = DecodeCommand(EncodeCommand(run));
    ASSERT_TRUE(back);
    EXPECT_EQ(back->id, 7u);
    EXPECT_EQ(back->file, run.file);
    EXPECT_EQ(back->words, run.words);
    EXPECT_EQ(back->iop, std::optional(true));
}

TEST(OwnerMessages, AShortOrLyingMessageIsRefusedWhole) {
    OwnerCommand dump;
    dump.kind = OwnerKind::kDumpMem;
    dump.file = "/tmp/mem.bin";
    const std::string whole = EncodeCommand(dump);
    // The count announces 100000 words, yet the message ends right after it.
    const std::string many_words =
        MessageWriter(OwnerKind::kRun).U32(1).Text("/a.elf").U32(100000).Take();
    // Here 1000 stands where the file's text length goes, but only the 6 bytes of "/a.elf" follow.
    const std::string text_past_end =
        MessageWriter(OwnerKind::kRun).U32(1).U32(1000).Take() + "/a.elf";
    for (const BadMessage& bad : {
             BadMessage{"empty", ""},
             BadMessage{"unknown kind", std::string("\x30\0\0\0\0", 5)},
             BadMessage{"an owner's message", MessageWriter(OwnerKind::kLine).Text("x").Take()},
             BadMessage{"cut short", whole.substr(0, whole.size() - 1)},
             BadMessage{"a byte left over", whole + "x"},
             BadMessage{"a text longer than the message", text_past_end},
             BadMessage{"more words than a run holds", many_words},
         }) {
        EXPECT_FALSE(DecodeCommand(bad.bytes)) << bad.name;
    }
}

}  // namespace
}  // namespace quorvel::test
