// What happens around the front ends in a conversation: the driver's turns,
// the own front end's buttons and boxes, the target's requests, text and
// comings and goings, and the end of the conversation.
#include <poll.h>

#include <vector>

#include "core/arg_block.h"
#include "core/host_path.h"
#include "owner_conversation.h"
#include "owner_fault.h"

namespace quorvel::fuzz {
namespace {

// Bounds on one conversation, so no input costs more than a fraction of a
// second: turns of the driver, boxes inside boxes, text sent in floods.
constexpr int kMostTurns = 1024;
constexpr int kDeepestBox = 4;
constexpr std::size_t kMostFlooded = 32u << 20;
constexpr std::size_t kFloodDatagram = 60000;
constexpr int kFloodPerRound = 24;
constexpr int kMostFloodRounds = 8;
// At the end: turns for what was asked to go on, then for the owner to let
// go of the front ends that all left.
constexpr int kSettleTurns = 4;
constexpr int kLeaveTurns = 8;

// Whether a socket the driver asked to watch is ready, without waiting, as
// the event loop's notifiers would say.
bool Ready(const Driver::Wait& wait) {
    std::vector<pollfd> fds;
    for (const Driver::Watch& watch : wait.sockets) {
        fds.push_back({watch.socket, static_cast<short>(watch.write ? POLLOUT : POLLIN), 0});
    }
    return !fds.empty() && poll(fds.data(), fds.size(), 0) > 0;
}

}  // namespace

void Conversation::Turn(bool always) {
    if (!always && turns_ >= kMostTurns) {
        return;
    }
    ++turns_;
    clock_reads_ = 0;
    // Inside a box the owner leaves the front ends alone.
    const bool owner_turn = depth_ == 0;
    if (owner_turn) {
        clients_.TurnBegins();
    }
    watch_.Begin(Watch::Frame::kTurn);
    wait_ = driver_.Run(ready_);
    watch_.End();
    if (owner_turn) {
        clients_.TurnEnded();
    }
    target_.Serve();
    clients_.Hear();
    ready_ = Ready(wait_);
}

// The window's box runs its event loop until it is closed: the ops that
// follow run inside it.
bool Conversation::Box(bool question) {
    const bool own = own_question_;
    own_question_ = false;
    if (question && !own && (own_dump_ == 0 || link_.DumpsOrdered() != own_dump_)) {
        OwnerFault("the own user was asked about a dump it did not order");
    }
    if (depth_ >= kDeepestBox) {
        return false;
    }
    ++depth_;
    watch_.Begin(Watch::Frame::kBox);
    const bool answer = RunOps();
    watch_.End();
    --depth_;
    return answer;
}

void Conversation::Own(std::uint8_t action) {
    // The target's buttons show only while the link is online.
    const bool button = action <= 6 || action == 9;
    if (button && !own_.online) {
        return;
    }
    switch (action) {
        case 0:
            link_.Reset();
            break;
        case 1:
            link_.PowerOff();
            break;
        case 2:  // its user is asked whether an existing file is replaced
            // The order counts before it is sent: a box of its failed send
            // may see the target's open of it.
            own_dump_ = link_.DumpsOrdered() + 1;
            link_.DumpMem(HostPath(world_.File(kExisting)), 0, 16);
            break;
        case 3:
            link_.DumpMem(HostPath(world_.File(kExisting)), 0, 16, true);
            break;
        case 4:
            link_.DumpRegs(HostPath(world_.File("regs.txt")), 0);
            break;
        case 5:
        case 6: {
            const std::string file = world_.File(action == 5 ? kProgram : kModule);
            const std::optional<ArgBlock> block = BuildArgvBlock(file, {});
            if (block->irx) {
                link_.ExecIop(block->bytes.data(), block->argc);
            } else {
                link_.ExecEe(block->bytes.data(), block->argc);
            }
            break;
        }
        case 7:
            owner_.MessageBox("Quorvel", "a box of the window's own");
            break;
        case 8:
            own_question_ = true;
            owner_.AskYesNo("Quorvel", "a question of the window's own");
            own_question_ = false;
            break;
        case 9:
            link_.SetVu(true, 0);
            break;
        case 10:  // the next command's send fails, with a box for a dump
            network_.CloseCommand();
            break;
        case 11:
            link_.ApplySettings({.reset_for_elf_irx = !link_.ResetForElfIrx()});
            break;
        case 12:
            link_.SetTrackEveryRun(!link_.TrackEveryRun());
            break;
        default:
            break;
    }
}

void Conversation::AskTarget(std::uint8_t action) {
    using Ask = Target::Ask;
    switch (action) {
        case 0:
            target_.Drop();
            break;
        case 1:
            target_.SetAway(true);
            break;
        case 2:
            target_.SetAway(false);
            break;
        case 3:  // a dump's file that exists: the own user may be asked
            target_.Queue(Ask::kOpenRead, world_.File(kExisting));
            break;
        case 4:
            target_.Queue(Ask::kOpenWrite, world_.File(kExisting));
            break;
        case 5:  // fails, with a box
            target_.Queue(Ask::kOpenRead, world_.File("missing.bin"));
            break;
        case 6:
            target_.Queue(Ask::kOpenRead, world_.File(kProgram));
            break;
        case 7:
            target_.Queue(Ask::kRead);
            break;
        case 8:
            target_.Queue(Ask::kWrite);
            break;
        case 9:
            target_.Queue(Ask::kClose);
            break;
        case 10:
            target_.Text(static_cast<std::size_t>(input_.Next()) * 64 + 1, false);
            break;
        case 11:
            target_.Text(kFloodDatagram, false);
            break;
        case 12:
            target_.Text(100, true);
            break;
        case 13:
            target_.Queue(Ask::kOpenWrite, world_.File("new.bin"));
            break;
        case 14:  // a load of the program, as a run's target reads it
            target_.Queue(Ask::kOpenRead, world_.File(kProgram));
            target_.Queue(Ask::kRead);
            target_.Queue(Ask::kRead);
            target_.Queue(Ask::kClose);
            break;
        default:  // more text than a front end that does not read is let owe
            Flood(input_.Next() % kMostFloodRounds + 1);
            break;
    }
    // A request goes out at once when none is awaited.
    target_.Serve();
}

void Conversation::Flood(int rounds) {
    for (int round = 0; round < rounds && flooded_ < kMostFlooded; ++round) {
        for (int datagram = 0; datagram < kFloodPerRound; ++datagram) {
            target_.Text(kFloodDatagram, false);
            flooded_ += kFloodDatagram;
        }
        Turn();
    }
}

void Conversation::Finish() {
    for (int turn = 0; turn < kSettleTurns; ++turn) {
        Turn(true);
    }
    clients_.LeaveAll();
    for (int turn = 0; turn < kLeaveTurns && owner_.attached() > 0; ++turn) {
        Turn(true);
    }
    if (owner_.attached() > 0) {
        OwnerFault(std::to_string(owner_.attached()) + " front ends are still attached " +
                   std::to_string(kLeaveTurns) + " turns after all of them left");
    }
    watch_.AtRest(clients_.MostWaiting());
}

}  // namespace quorvel::fuzz
