// Dumps that several front ends order on one link: each front end's answer
// to whether an existing file is replaced holds for its own order alone,
// and each learns how its own dump ended.
#include "core/host_path.h"
#include "support/owner_fixture.h"

namespace quorvel::test {
namespace {

using OwnerDumps = OwnerFixture;

constexpr char kSuperseded[] = "another command took the dump's place before the target wrote it";
constexpr char kWritten[] = "the target wrote the dump";

struct DumpEnd {
    bool written = false;
    std::string text;
};

// How the dump a front end ordered ended, as it was told, once.
std::optional<DumpEnd> EndOf(const Asker& asker, std::uint32_t id) {
    std::optional<MessageReader> reader = asker.About(OwnerKind::kDumpEnded, id);
    if (!reader) {
        return std::nullopt;
    }
    DumpEnd end;
    end.written = reader->U8() != 0;
    end.text = reader->Text();
    return end;
}

// An attached front end's answer was given for its dump: once the own
// front end orders one of its own before the target opened the first, the
// question is the own user's again, and the attached dump did not happen.
TEST_F(OwnerDumps, AnAttachedAnswerHoldsForItsOwnOrderAlone) {
    ASSERT_NO_FATAL_FAILURE(GoOnline());
    Asker asker;
    ASSERT_NO_FATAL_FAILURE(Attach(asker, "quorvel-cli dump-mem"));
    OwnerCommand dump = DumpCommand(OwnerKind::kDumpMem, dir.Write("attached.bin", "old!"), true);
    ASSERT_TRUE(asker.client.Ask(dump));
    ASSERT_TRUE(Drive([&] {
        asker.Hear();
        return asker.About(OwnerKind::kResult, dump.id).has_value();
    }));

    const std::string own_file = dir.Write("own.bin", "old!");
    link.DumpMem(HostPath(own_file), 0, 4);
    own.answers = {false};
    ASSERT_NO_FATAL_FAILURE(TargetWritesDump(own_file, "own!"));
    ASSERT_EQ(own.boxes.size(), 1u) << "the own dump was answered with the attached front end's";
    EXPECT_TRUE(own.boxes[0].question);
    EXPECT_EQ(own.boxes[0].caption, "File Already Exists, Overwrite?");
    EXPECT_EQ(dir.Read("own.bin"), "old!own!");

    ASSERT_TRUE(Drive([&] {
        asker.Hear();
        return EndOf(asker, dump.id).has_value();
    }));
    EXPECT_FALSE(EndOf(asker, dump.id)->written);
    EXPECT_EQ(EndOf(asker, dump.id)->text, kSuperseded);
    EXPECT_EQ(dir.Read("attached.bin"), "old!");
}

struct TwoDumpsCase {
    const char* name;
    bool second_before_first_written;
};

class TwoAttachedDumps : public OwnerDumps, public ::testing::WithParamInterface<TwoDumpsCase> {};

// Two front ends' memory dumps: the target opens the latest order's file,
// with that order's answer, and a dump whose order another took is told it
// did not happen, never that the other's file was its own.
TEST_P(TwoAttachedDumps, EachGetsItsOwnAnswerAndItsOwnEnd) {
    ASSERT_NO_FATAL_FAILURE(GoOnline());
    Asker first;
    Asker second;
    ASSERT_NO_FATAL_FAILURE(Attach(first, "quorvel-cli dump-mem first"));
    ASSERT_NO_FATAL_FAILURE(Attach(second, "quorvel-cli dump-mem second"));
    const auto hear = [&] {
        first.Hear();
        second.Hear();
    };
    OwnerCommand replaces = DumpCommand(OwnerKind::kDumpMem, dir.Write("first.bin", "old!"), true);
    OwnerCommand adds = DumpCommand(OwnerKind::kDumpMem, dir.Write("second.bin", "old!"), false);
    const auto carried = [&](Asker& asker, OwnerCommand& dump) {
        ASSERT_TRUE(asker.client.Ask(dump));
        ASSERT_TRUE(Drive([&] {
            hear();
            return asker.About(OwnerKind::kResult, dump.id).has_value();
        }));
    };
    ASSERT_NO_FATAL_FAILURE(carried(first, replaces));
    if (GetParam().second_before_first_written) {
        ASSERT_NO_FATAL_FAILURE(carried(second, adds));
    } else {
        ASSERT_NO_FATAL_FAILURE(TargetWritesDump(replaces.file, "1111"));
        ASSERT_NO_FATAL_FAILURE(carried(second, adds));
    }
    ASSERT_NO_FATAL_FAILURE(TargetWritesDump(adds.file, "2222"));
    ASSERT_TRUE(Drive([&] {
        hear();
        return EndOf(first, replaces.id) && EndOf(second, adds.id);
    }));

    EXPECT_TRUE(own.boxes.empty()) << "the own user was asked about an attached dump";
    EXPECT_EQ(dir.Read("second.bin"), "old!2222");
    EXPECT_TRUE(EndOf(second, adds.id)->written);
    EXPECT_EQ(EndOf(second, adds.id)->text, kWritten);
    if (GetParam().second_before_first_written) {
        EXPECT_EQ(dir.Read("first.bin"), "old!");
        EXPECT_FALSE(EndOf(first, replaces.id)->written);
        EXPECT_EQ(EndOf(first, replaces.id)->text, kSuperseded);
    } else {
        EXPECT_EQ(dir.Read("first.bin"), "1111");
        EXPECT_TRUE(EndOf(first, replaces.id)->written);
        EXPECT_EQ(EndOf(first, replaces.id)->text, kWritten);
    }
    // Drive on a little: nothing more is said of either dump.
    Drive([] { return false; }, std::chrono::milliseconds(50));
    hear();
    EXPECT_EQ(first.Count(OwnerKind::kDumpEnded), 1u);
    EXPECT_EQ(second.Count(OwnerKind::kDumpEnded), 1u);
}

INSTANTIATE_TEST_SUITE_P(Orders, TwoAttachedDumps,
                         ::testing::Values(TwoDumpsCase{"one_after_the_other", false},
                                           TwoDumpsCase{"the_second_takes_the_firsts_place", true}),
                         [](const auto& info) { return std::string(info.param.name); });

// A register dump asks nothing: the link's append setting decides, unless
// the order gave its own choice. An attached one's choice holds for its
// dump alone and never changes the own front end's setting.
TEST_F(OwnerDumps, AnAttachedRegisterDumpsChoiceHoldsForItsDumpAlone) {
    ASSERT_NO_FATAL_FAILURE(GoOnline());
    link.SetAppendRegisterDump(true);
    Asker asker;
    ASSERT_NO_FATAL_FAILURE(Attach(asker, "quorvel-cli dump-regs"));
    OwnerCommand dump = DumpCommand(OwnerKind::kDumpRegs, dir.Write("regs.txt", "old!"), true);
    ASSERT_TRUE(asker.client.Ask(dump));
    bool own_between_steps = true;
    const auto between_steps = [&] {
        own_between_steps = own_between_steps && link.AppendRegisterDump();
        asker.Hear();
    };
    ASSERT_TRUE(Drive([&] {
        between_steps();
        return asker.About(OwnerKind::kResult, dump.id).has_value();
    }));
    ASSERT_NO_FATAL_FAILURE(TargetWritesDump(dump.file, "regs"));
    ASSERT_TRUE(Drive([&] {
        between_steps();
        return EndOf(asker, dump.id).has_value();
    }));
    EXPECT_TRUE(own_between_steps) << "the attached choice changed the own setting";
    EXPECT_EQ(dir.Read("regs.txt"), "regs") << "the attached choice did not hold for its dump";
    EXPECT_TRUE(EndOf(asker, dump.id)->written);

    link.DumpRegs(HostPath(dump.file), 0);
    ASSERT_NO_FATAL_FAILURE(TargetWritesDump(dump.file, "more"));
    EXPECT_EQ(dir.Read("regs.txt"), "regsmore")
        << "the own dump did not add as the own setting says";
}

}  // namespace
}  // namespace quorvel::test
