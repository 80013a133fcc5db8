/*
 * Plays one fuzz input as a conversation among a link's owner, its own front end, the front ends
 * that attach by socket, and a target. The first byte picks the setup; each later op byte holds a
 * kind in its high half and a client or action in its low half, and some ops read further bytes. A
 * box re-enters RunOps on the same input, so nested ops share one read position, clock and turn
 * count. The link's clock moves by pause ops, not by real time.
 */
#include "owner_conversation.h"

#include <algorithm>
#include <cstdio>
#include <cstdlib>

#include "core/owner_folder.h"
#include "owner_fault.h"
#include "owner_say.h"

namespace quorvel::fuzz {
namespace {

// Ops come in kinds by their high four bits; the low four say which client,
// and how, or which action.
enum OpKind : std::uint8_t {
    kTurns = 0x0,
    kConnect = 0x1,
    kHello = 0x2,
    kCommand = 0x3,
    kRaw = 0x4,
    kReading = 0x5,
    kLeave = 0x6,
    kOwnAction = 0x7,
    kTargetAction = 0x8,
    kPause = 0x9,
    kCloseBox = 0xA,
    kHearAll = 0xB,
    // Handled exactly as kCommand, which doubles the share of op bytes that send a command.
    kMoreCommand = 0xC,
    kMoreTurns = 0xD,
    kAllAttach = 0xE,
    kEvenMoreTurns = 0xF,
};

// Pauses on either side of the link's one- and five-second marks.
constexpr std::int32_t kPausesMs[] = {1,    10,   100,  500,  999,   1000,  1001,  2500,
                                      4999, 5000, 5001, 6000, 10000, 30000, 60000, 120000};
constexpr std::int64_t kMostPausedMs = std::int64_t{1} << 30;
// Far more reads of the link's clock than one op makes: a wait on a clock
// that only the harness moves would never end.
constexpr long kMostClockReads = 1000000;

}  // namespace

Conversation::Conversation(World& world, std::span<const std::uint8_t> input)
    : world_(world),
      input_(input),
      owner_(own_, "quorvel-fuzz"),
      network_(owner_,
               NetPorts{world.request_port(), world.command_port(), world.log_port(), "127.0.0.1"}),
      link_(owner_, network_),
      driver_(link_),
      target_(world),
      clients_(OwnerSocketPath(world.runtime()), "quorvel-fuzz"),
      watch_(link_, owner_, target_, own_) {
    world_.Drain();
    trace_ = std::getenv("QUORVEL_OWNER_FUZZ_TRACE") != nullptr;
    own_.SetBox([this](bool question) { return Box(question); });
    // The log port stays the process's; the link takes it as bound.
    network_.sock_Log = world.log();
    network_.log_open = 1;
    link_.SetTargetIp("127.0.0.1");
    // The count restarts with every op and every turn, so a long conversation does not add up to
    // the limit; only reads within one of them do.
    link_.clock = [this] {
        if (++clock_reads_ > kMostClockReads) {
            OwnerFault("the link read its clock a million times in one op: a wait that never ends");
        }
        return now_;
    };
    owner_.Attach(link_);
    driver_.SetOwner(&owner_);
    std::string error;
    if (!owner_.Listen(world.runtime(), &error)) {
        OwnerFault("the owner does not listen: " + error);
    }
}

Conversation::~Conversation() {
    // The target's reset first: the link's side is then left in no
    // TIME_WAIT, which millions of conversations would fill the ports with.
    target_.Drop();
    link_.CloseTargetFiles();
    // Either socket may already be closed and marked kNoSocket, hence the check. The log socket is
    // left out because it belongs to the process, not to this conversation.
    for (platform::SocketHandle* socket : {&network_.sock_request, &network_.sock_command}) {
        if (*socket != platform::kNoSocket) {
            platform::CloseSocket(*socket);
            *socket = platform::kNoSocket;
        }
    }
}

void Conversation::Run() {
    g_op_at = 0;
    Setup(input_.Next());
    RunOps();
    Finish();
}

void Conversation::Setup(std::uint8_t setup) {
    target_.SetAway((setup & 0x01) == 0);
    link_.ApplySettings({.reset_for_elf_irx = (setup & 0x02) != 0});
    link_.Commands().program_started = (setup & 0x04) != 0 ? 1 : 0;
    link_.SetTrackEveryRun((setup & 0x08) != 0);
    if ((setup & 0x10) != 0) {
        owner_.SetServedRoot(world_.files());
    }
    link_.SetAppendRegisterDump((setup & 0x20) != 0);
    if ((setup & 0x40) != 0) {
        const std::string files = world_.files() + "/";
        // The folder's name is captured by value because the namer outlives this block. Its
        // trailing slash matters: without it a sibling such as files2 would match the prefix
        // files.
        owner_.SetFileNamer([files](const std::string& file, std::string* error) {
            if (file.rfind(files, 0) == 0) {
                return std::optional<std::string>(file);
            }
            *error = "only " + files + " is served";
            return std::optional<std::string>();
        });
    }
    link_.EnablePoll(true);
    // Stops as soon as the own front end is online, so ops that need its buttons can work from the
    // first one; after eight turns the ops begin regardless.
    for (int turn = 0; (setup & 0x80) != 0 && turn < 8 && !own_.online; ++turn) {
        Turn();
    }
}

// Run calls this at depth 0 and Box calls it deeper; a box's ops are consumed here, and the outer
// loop goes on with the byte after them. The result is the box's answer: A1 closes it with yes, A0
// with no, and outside a box both are skipped.
bool Conversation::RunOps() {
    while (!input_.done()) {
        g_op_at = input_.at();
        const std::uint8_t op = input_.Next();
        if (op >> 4 == kCloseBox) {
            if (depth_ > 0) {
                return (op & 1) != 0;
            }
            continue;
        }
        clock_reads_ = 0;
        Do(op);
        if (trace_) {
            std::fprintf(stderr,
                         "owner fuzzer: byte %zu op %02X depth %d: online %d, attached %zu, "
                         "waiting %zu, taken %u, dumps %u, pending %d, turns %d\n",
                         g_op_at, op, depth_, own_.online ? 1 : 0, owner_.attached(),
                         owner_.waiting(), link_.TargetTaken(), link_.DumpsOrdered(),
                         link_.RunPending() ? 1 : 0, turns_);
        }
        // Inside a box the call that opened it is still on the stack, so the checks for a link at
        // rest have to wait until the outermost op is over.
        if (depth_ > 0) {
            watch_.InBox();
        } else {
            watch_.AtRest(clients_.MostWaiting());
        }
    }
    // Input that runs out answers no to the open box, and every box around it then ends the same
    // way.
    return false;
}

void Conversation::Do(std::uint8_t op) {
    const int kind = op >> 4;
    const int low = op & 15;
    switch (kind) {
        // After a turn or two nothing moves without the front ends, the
        // target or the clock: long runs of turns are not worth their time.
        case kTurns:
            // One to four turns: op 06 has low 6, and 6 & 3 is 2, so three turns run.
            for (int turn = 0; turn <= (low & 3); ++turn) {
                Turn();
            }
            break;
        case kMoreTurns:
        case kEvenMoreTurns:
            Turn();
            break;
        case kOwnAction:
            // The window takes no button press while a box is open.
            if (!watch_.in_box()) {
                // Own may open a box, whose ops then run before the matching End.
                watch_.Begin(Watch::Frame::kOwnAction);
                Own(static_cast<std::uint8_t>(low));
                watch_.End();
            }
            break;
        case kTargetAction:
            AskTarget(static_cast<std::uint8_t>(low));
            break;
        case kPause: {
            // Clipped to what is left of the conversation's allowance: with 400 ms left, op 94
            // asks for 999 and gets 400, and later pauses add nothing.
            const std::int64_t pause =
                std::min<std::int64_t>(kPausesMs[low], kMostPausedMs - paused_);
            paused_ += pause;
            now_ = BrevokInterface::Plus(now_, static_cast<std::int32_t>(pause));
            break;
        }
        case kHearAll:
            clients_.Hear();
            break;
        case kAllAttach:
            for (int slot = 0; slot < Clients::kSlots; ++slot) {
                // Connecting comes first because it sets the name the hello carries. If the
                // connection is not taken, the slot has no socket and Say drops the hello.
                clients_.Connect(slot);
                SayWhole(slot, HelloMessage(0, clients_.at(slot).name));
            }
            break;
        default:
            // Two bits of slot always fit the four slots: op 36 is kind 3 with low 6, so slot 2
            // and flags 1.
            ClientOp(kind, low & 3, low >> 2);
            break;
    }
}

void Conversation::SayWhole(int slot, const std::string& message) {
    clients_.Say(slot, message, {message.size()});
}

void Conversation::ClientOp(int kind, int slot, int flags) {
    switch (kind) {
        case kConnect:
            clients_.Connect(slot);
            if ((flags & 1) != 0) {
                SayWhole(slot, HelloMessage((flags & 2) != 0 ? 1 : 0, clients_.at(slot).name));
            }
            break;
        case kHello: {
            std::string hello = HelloMessage(input_.Next(), clients_.at(slot).name);
            const std::vector<std::size_t> pieces = Pieces(input_, hello);
            // A turn between pieces may open a box whose ops reach this same slot; Say marks the
            // client as saying, so they cannot put another message inside this one.
            clients_.Say(slot, hello, pieces, [this] { Turn(); });
            break;
        }
        case kCommand:
        case kMoreCommand: {
            std::string command = CommandMessage(input_, clients_.at(slot), world_);
            const std::vector<std::size_t> pieces = Pieces(input_, command);
            clients_.Say(slot, command, pieces, [this] { Turn(); });
            break;
        }
        case kRaw: {
            std::string raw;
            if (flags == 1) {
                raw.push_back(static_cast<char>(1 + input_.Next() % 7));
            } else if (flags == 3) {
                raw.push_back(static_cast<char>(64 + input_.Next() % 20));
            }
            // With flags 2 the message is empty, just a length of zero, and no further input is
            // read. Otherwise a size byte gives 0 to 255 bytes, after the first byte that flags 1
            // or 3 confined to a range.
            const std::size_t size = flags == 2 ? 0 : input_.Next();
            for (std::size_t i = 0; i < size; ++i) {
                raw.push_back(static_cast<char>(input_.Next()));
            }
            SayWhole(slot, raw);
            break;
        }
        case kReading:
            clients_.SetReading(slot, (flags & 1) == 0);
            break;
        case kLeave:
            // The client does not leave here: it stays connected, but once any of the oversized
            // message went out it can send nothing more.
            if (flags == 3) {
                clients_.SayTooMuch(slot);
            } else {
                clients_.Leave(slot, flags == 0   ? Clients::Leave::kAfterReading
                                     : flags == 1 ? Clients::Leave::kShutSending
                                                  : Clients::Leave::kAtOnce);
            }
            break;
        default:
            break;
    }
}

}  // namespace quorvel::fuzz
