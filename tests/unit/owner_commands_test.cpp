// What attached front ends ask of the owner's link: when it is carried out,
// when it waits or is withdrawn, and who is told what, with the link online
// against a raw target peer on loopback.
#include <algorithm>
#include <thread>

#include "core/host_path.h"
#include "support/owner_fixture.h"

namespace quorvel::test {
namespace {

using namespace std::chrono_literals;

using OwnerCommands = OwnerFixture;

// What opens the box that front ends ask and leave inside.
enum class BoxFrom {
    kOwnQuestion,  // the own dump's overwrite question, inside a step
    kFailedSend,   // an attached dump that could not be sent, between steps
};

class InsideABox : public OwnerCommands, public ::testing::WithParamInterface<BoxFrom> {};

// The box's event loop runs the driver, as the window's does: what front
// ends ask meanwhile waits for the box to close, and one that leaves is
// forgotten only then, never under a command still on the stack.
TEST_P(InsideABox, NothingAskedReachesTheLinkAndNoFrontEndIsForgotten) {
    ASSERT_NO_FATAL_FAILURE(GoOnline());
    Asker stays;
    Asker leaves;
    ASSERT_NO_FATAL_FAILURE(Attach(stays, "quorvel-cli reset"));
    ASSERT_NO_FATAL_FAILURE(Attach(leaves, "quorvel-cli dump-mem"));
    OwnerCommand reset = ResetCommand();
    OwnerCommand left_dump = DumpCommand(OwnerKind::kDumpMem, dir.File("left.bin"), true);
    std::uint32_t taken = 0;
    std::uint32_t ordered = 0;
    std::optional<std::uint32_t> taken_in_box;
    std::optional<std::uint32_t> ordered_in_box;
    std::size_t attached_in_box = 0;
    bool opened = false;
    own.in_box = [&] {
        if (opened) {
            return;
        }
        opened = true;
        taken = link.TargetTaken();
        ordered = link.DumpsOrdered();
        ASSERT_TRUE(stays.client.Ask(reset));
        ASSERT_TRUE(leaves.client.Ask(left_dump));
        leaves.client.Close();
        for (int turn = 0; turn < 20; ++turn) {
            SleepOn(driver.Run(false), -1, 2);
        }
        taken_in_box = link.TargetTaken();
        ordered_in_box = link.DumpsOrdered();
        attached_in_box = owner.attached();
    };
    if (GetParam() == BoxFrom::kOwnQuestion) {
        const std::string file = dir.Write("own.bin", "old!");
        link.DumpMem(HostPath(file), 0, 4);
        TargetAsks(OpenRequest(file, 0x0202));
    } else {
        // The link has lost its command channel: the next send fails.
        network.CloseCommand();
        OwnerCommand dump = DumpCommand(OwnerKind::kDumpMem, dir.File("sent.bin"), true);
        ASSERT_TRUE(leaves.client.Ask(dump));
        ASSERT_TRUE(Drive([&] { return taken_in_box.has_value(); }));
    }
    ASSERT_TRUE(taken_in_box) << "no box opened";
    EXPECT_EQ(*taken_in_box, taken) << "the attached reset was carried out inside the box";
    EXPECT_EQ(*ordered_in_box, ordered) << "the attached dump was carried out inside the box";
    EXPECT_EQ(attached_in_box, 2u) << "a front end was forgotten inside the box";

    ASSERT_TRUE(Drive([&] {
        stays.Hear();
        return stays.About(OwnerKind::kResult, reset.id).has_value() && owner.attached() == 1;
    }));
    EXPECT_EQ(link.TargetTaken(), taken + 1);
    EXPECT_EQ(link.DumpsOrdered(), ordered) << "the dump of a front end that left went out";
}

INSTANTIATE_TEST_SUITE_P(Boxes, InsideABox,
                         ::testing::Values(BoxFrom::kOwnQuestion, BoxFrom::kFailedSend),
                         [](const auto& info) {
                             return info.param == BoxFrom::kOwnQuestion ? "own_question"
                                                                        : "failed_send";
                         });

// A second start of the window asks the owner to show its own: answered at
// once, online or not, without a turn in the queue; an owner without a
// window says so, and the second window opens after all.
TEST_F(OwnerCommands, AShowIsAnsweredAtOnceAndRefusedWithoutAWindow) {
    for (const bool window : {true, false}) {
        SCOPED_TRACE(window ? "a window" : "no window");
        own.has_window = window;
        const int before = own.presented;
        Asker asker;
        ASSERT_NO_FATAL_FAILURE(Attach(asker, "quorvel"));
        OwnerCommand show;
        show.kind = OwnerKind::kShow;
        ASSERT_TRUE(asker.client.Ask(show));
        std::optional<MessageReader> answer;
        ASSERT_TRUE(Drive([&] {
            asker.Hear();
            answer = asker.About(OwnerKind::kAccepted, show.id);
            return answer.has_value();
        }));
        EXPECT_EQ(answer->Text(), window ? "" : "it has no window");
        EXPECT_EQ(own.presented, before + 1);
        EXPECT_EQ(owner.waiting(), 0u);
        EXPECT_EQ(link.TargetTaken(), 0u);
    }
}

// One front end floods the owner with commands whose sends fail, each with
// a box: a few wait their turn, the rest are refused, and a box never opens
// inside another.
TEST_F(OwnerCommands, AFloodOfFailingCommandsWaitsInTurnAndNeverNestsBoxes) {
    ASSERT_NO_FATAL_FAILURE(GoOnline());
    Asker flood;
    ASSERT_NO_FATAL_FAILURE(Attach(flood, "quorvel-cli dump-mem"));
    commands = Fd();  // the target's port refuses: every other send fails
    int depth = 0;
    int deepest = 0;
    own.in_box = [&] {
        deepest = std::max(deepest, ++depth);
        for (int turn = 0; turn < 3; ++turn) {
            SleepOn(driver.Run(false), -1, 1);
        }
        --depth;
    };
    constexpr std::uint32_t kAsked = 300;
    std::atomic<bool> sent = false;
    std::thread asking([&] {
        for (std::uint32_t i = 0; i < kAsked; ++i) {
            OwnerCommand dump = DumpCommand(OwnerKind::kDumpMem, dir.File("flood.bin"), true);
            flood.client.Ask(dump);
        }
        sent = true;
    });
    const bool all_sent = Drive([&] { return sent.load(); }, 30s);
    asking.join();
    ASSERT_TRUE(all_sent);

    // In the order the front end hears it: accepted and not yet carried out
    // is waiting.
    std::size_t waiting = 0;
    std::size_t most_waiting = 0;
    std::size_t answered = 0;
    std::size_t refused = 0;
    std::size_t read = 0;
    const auto tally = [&] {
        flood.Hear();
        for (; read < flood.heard.size(); ++read) {
            MessageReader reader(flood.heard[read]);
            reader.U32();
            if (reader.kind() == OwnerKind::kAccepted) {
                ++answered;
                const std::string refusal = reader.Text();
                if (refusal.empty()) {
                    most_waiting = std::max(most_waiting, ++waiting);
                } else {
                    ++refused;
                    EXPECT_EQ(refusal, "it has 8 commands waiting already");
                }
            } else if (reader.kind() == OwnerKind::kResult) {
                --waiting;
            }
        }
        return answered == kAsked && waiting == 0;
    };
    ASSERT_TRUE(Drive(tally, 30s)) << answered << " answered, " << waiting << " waiting";
    EXPECT_LE(most_waiting, kMostWaitingCommands);
    EXPECT_GT(refused, 0u);
    EXPECT_FALSE(own.boxes.empty()) << "no send failed";
    EXPECT_EQ(deepest, 1) << "a box opened inside another";
}

struct OfflineCase {
    const char* name;
    bool leaves;
    std::uint32_t taken;  // by the time the link has been online a while
};

class AskedOffline : public OwnerCommands, public ::testing::WithParamInterface<OfflineCase> {};

// Offline a command waits, and says for what; it is carried out once the
// link is online, unless its front end has left by then.
TEST_P(AskedOffline, WaitsAndIsCarriedOutOnlineUnlessItsFrontEndLeft) {
    Asker asker;
    ASSERT_NO_FATAL_FAILURE(Attach(asker, "quorvel-cli reset"));
    OwnerCommand reset = ResetCommand();
    ASSERT_TRUE(asker.client.Ask(reset));
    ASSERT_TRUE(Drive([&] {
        asker.Hear();
        return asker.About(OwnerKind::kWaiting, reset.id).has_value();
    }));
    EXPECT_EQ(asker.About(OwnerKind::kWaiting, reset.id)->Text(),
              "waits for " + Who("quorvel-test") + " to reach 127.0.0.1");
    if (GetParam().leaves) {
        asker.client.Close();
        ASSERT_TRUE(Drive([&] { return owner.attached() == 0; }));
    }
    ASSERT_NO_FATAL_FAILURE(GoOnline());
    Drive([&] { return link.TargetTaken() != 0; }, 300ms);
    EXPECT_EQ(link.TargetTaken(), GetParam().taken);
}

INSTANTIATE_TEST_SUITE_P(Ways, AskedOffline,
                         ::testing::Values(OfflineCase{"stays", false, 1},
                                           OfflineCase{"leaves_first", true, 0}),
                         [](const auto& info) { return std::string(info.param.name); });

struct ParkedCase {
    const char* name;
    bool stays;
    bool pending_after;
};

class ParkedRun : public OwnerCommands, public ::testing::WithParamInterface<ParkedCase> {};

// A run parked behind its reset belongs to the front end that asked for it:
// it leaves, the run is withdrawn, unless it was handed over for good.
TEST_P(ParkedRun, IsWithdrawnWhenItsFrontEndLeavesUnlessHandedOver) {
    ASSERT_NO_FATAL_FAILURE(GoOnline());
    ASSERT_TRUE(link.ResetForElfIrx());
    Asker asker;
    ASSERT_NO_FATAL_FAILURE(Attach(asker, "quorvel demo.elf"));
    OwnerCommand run = RunCommand(dir.File("demo.elf"));
    run.stays = GetParam().stays;
    ASSERT_TRUE(asker.client.Ask(run));
    ASSERT_TRUE(Drive([&] { return link.RunPending(); }));
    asker.client.Close();
    ASSERT_TRUE(Drive([&] { return owner.attached() == 0; }));
    EXPECT_EQ(link.RunPending(), GetParam().pending_after);
}

INSTANTIATE_TEST_SUITE_P(Ways, ParkedRun,
                         ::testing::Values(ParkedCase{"asked", false, false},
                                           ParkedCase{"handed_over", true, true}),
                         [](const auto& info) { return std::string(info.param.name); });

struct RootCase {
    const char* name;
    const char* served;   // the owner's served root; empty: the whole file system
    std::string refusal;  // after the owner's name; empty: accepted
};

class RunWithRoot : public OwnerCommands, public ::testing::WithParamInterface<RootCase> {};

// The link has one file service for every front end: a run confined to a
// folder goes only to an owner that serves that folder alone.
TEST_P(RunWithRoot, GoesOnlyWhereTheOwnerServesThatFolderAlone) {
    ASSERT_NO_FATAL_FAILURE(GoOnline());
    link.ApplySettings({.reset_for_elf_irx = false});
    owner.SetServedRoot(GetParam().served);
    Asker asker;
    ASSERT_NO_FATAL_FAILURE(Attach(asker, "quorvel-cli run"));
    OwnerCommand run = RunCommand("/srv/games/demo.elf");
    run.root = "/srv/games";
    ASSERT_TRUE(asker.client.Ask(run));
    ASSERT_TRUE(Drive([&] {
        asker.Hear();
        return asker.About(OwnerKind::kAccepted, run.id).has_value();
    }));
    const std::string refusal = asker.About(OwnerKind::kAccepted, run.id)->Text();
    if (GetParam().refusal.empty()) {
        EXPECT_EQ(refusal, "");
        ASSERT_TRUE(Drive([&] {
            asker.Hear();
            return asker.About(OwnerKind::kResult, run.id).has_value();
        }));
        const auto exec = ReceiveDatagram(commands, 1000);
        ASSERT_TRUE(exec) << "the run did not reach the target";
        EXPECT_EQ(exec->size(), 266u);
        EXPECT_EQ(link.TargetTaken(), 1u);
    } else {
        EXPECT_EQ(refusal, Who("quorvel-test") + GetParam().refusal);
        Drive([] { return false; }, 100ms);
        EXPECT_FALSE(ReceiveDatagram(commands, 0)) << "a refused run reached the target";
        EXPECT_EQ(link.TargetTaken(), 0u);
    }
}

INSTANTIATE_TEST_SUITE_P(
    Roots, RunWithRoot,
    ::testing::Values(
        RootCase{"whole_file_system", "",
                 " serves the target the whole file system, so it cannot serve this run "
                 "/srv/games alone: leave out --root, or run the command while no other "
                 "Quorvel holds the link"},
        RootCase{"that_folder", "/srv/games", ""},
        RootCase{"another_folder", "/srv/other",
                 " serves the target /srv/other alone, not /srv/games"}),
    [](const auto& info) { return std::string(info.param.name); });

// Who takes the target from whose run.
enum class Taker { kAttachedRun, kAttachedReset, kOwnReset };

struct DisplaceCase {
    const char* name;
    bool own_run_first;  // else an attached front end's
    Taker taker;
};

class Displaced : public OwnerCommands, public ::testing::WithParamInterface<DisplaceCase> {};

// The target runs one program at a time: whoever takes it from another's
// run is named to that run's front end, and every front end sees a line.
TEST_P(Displaced, TheHolderIsToldWhoTookTheTargetAndEveryoneSeesIt) {
    ASSERT_NO_FATAL_FAILURE(GoOnline());
    link.ApplySettings({.reset_for_elf_irx = false});
    Asker holder;
    Asker taker;
    ASSERT_NO_FATAL_FAILURE(Attach(holder, "quorvel-cli run"));
    ASSERT_NO_FATAL_FAILURE(Attach(taker, "quorvel-cli other"));
    const auto hear = [&] {
        holder.Hear();
        taker.Hear();
    };
    std::string holder_who = Who("quorvel-cli run");
    if (GetParam().own_run_first) {
        const auto block = ArgBlock({"host:/games/own.elf"});
        link.ExecEe(block.data(), 1);
        holder_who = Who("quorvel-test");
    } else {
        OwnerCommand run = RunCommand("/games/first.elf");
        ASSERT_TRUE(holder.client.Ask(run));
        ASSERT_TRUE(Drive([&] {
            hear();
            return holder.About(OwnerKind::kResult, run.id).has_value();
        }));
    }
    std::string taker_who = Who("quorvel-cli other");
    if (GetParam().taker == Taker::kOwnReset) {
        link.Reset();
        taker_who = Who("quorvel-test");
    } else {
        OwnerCommand command = GetParam().taker == Taker::kAttachedRun
                                   ? RunCommand("/games/second.elf")
                                   : ResetCommand();
        ASSERT_TRUE(taker.client.Ask(command));
    }
    const std::string line = taker_who + " took the target from the run of " + holder_who;
    const auto saw = [&line](const std::vector<std::string>& lines) {
        return std::count(lines.begin(), lines.end(), line) == 1;
    };
    ASSERT_TRUE(Drive([&] {
        hear();
        return saw(own.lines) && saw(holder.Texts(OwnerKind::kLine)) &&
               saw(taker.Texts(OwnerKind::kLine));
    })) << line;
    if (GetParam().own_run_first) {
        EXPECT_EQ(owner.OwnRunTakenBy(), std::optional(taker_who));
        EXPECT_TRUE(holder.Texts(OwnerKind::kDisplaced).empty());
    } else {
        EXPECT_EQ(holder.Texts(OwnerKind::kDisplaced), std::vector<std::string>{taker_who});
        EXPECT_FALSE(owner.OwnRunTakenBy());
    }
    EXPECT_TRUE(taker.Texts(OwnerKind::kDisplaced).empty());
}

INSTANTIATE_TEST_SUITE_P(
    Takers, Displaced,
    ::testing::Values(DisplaceCase{"attached_run_by_another_run", false, Taker::kAttachedRun},
                      DisplaceCase{"attached_run_by_another_reset", false, Taker::kAttachedReset},
                      DisplaceCase{"attached_run_by_the_owners_reset", false, Taker::kOwnReset},
                      DisplaceCase{"owners_run_by_an_attached_reset", true, Taker::kAttachedReset},
                      DisplaceCase{"owners_run_by_an_attached_run", true, Taker::kAttachedRun}),
    [](const auto& info) { return std::string(info.param.name); });

}  // namespace
}  // namespace quorvel::test
