// The owner's link from this end: what it sends taken between sleeps,
// and the ends it brings.
#include "attached_link.h"

#include "core/owner_messages.h"
#include "exit_codes.h"
#include "link/console_text.h"

namespace quorvel::cli {
namespace {

// Bounds one Step, so that an owner sending without pause cannot keep the caller from its other
// checks; what is left over waits for the next Step.
constexpr int kMessagesPerWake = 256;

}  // namespace

// The options, owner and surface are kept by reference and must outlive this object; its
// destructor still calls the owner.
AttachedLink::AttachedLink(const Options& options, TargetChoice target, OwnerClient& owner,
                           TerminalSurface& surface)
    : options_(options), target_(std::move(target)), owner_(owner), surface_(surface) {
    const OwnerIdentity& identity = owner_.owner();
    surface_.Say("attached to " + identity.name + " (process " + std::to_string(identity.pid) +
                 "), which holds the link to " + identity.target + "; Ctrl-C detaches");
}

AttachedLink::~AttachedLink() {
    owner_.Close();
}

// Fields must be read in the order they were sent, as each read moves the reader on. Answers to a
// command begin with its id, and one that does not match asked_ is ignored. Endings such as
// kDropped are only noted here; Displaced() reports them later.
void AttachedLink::Take(const std::string& message) {
    MessageReader reader(message);
    if (!reader.kind()) {
        return;
    }
    switch (*reader.kind()) {
        case OwnerKind::kOutput: {
            const std::string text = reader.Text();
            if (options_.raw) {
                // Raw mode passes the text on untouched; otherwise ConsoleText picks what is
                // shown, and may leave nothing to print.
                surface_.AppendOutput(text);
            } else if (const std::optional<std::string_view> shown = ConsoleText(text)) {
                surface_.AppendOutput(std::string(*shown));
            }
            break;
        }
        case OwnerKind::kLine:
            surface_.AppendLine(reader.Text());
            break;
        case OwnerKind::kBox: {
            // Read into a local first: C++ does not fix the order in which arguments are
            // evaluated, so two reads in one call could swap caption and text.
            const std::string caption = reader.Text();
            surface_.MessageBox(caption, reader.Text());
            break;
        }
        case OwnerKind::kOnline:
            surface_.SetOnline(reader.U8() != 0);
            break;
        case OwnerKind::kProgress: {
            const LoadProgress progress = DecodeLoadProgress(reader);
            if (shows_progress_) {
                surface_.SetProgress(progress);
            }
            break;
        }
        case OwnerKind::kShowSpeed:
            if (shows_progress_) {
                surface_.ShowSpeed(reader.U8() != 0);
            }
            break;
        case OwnerKind::kAccepted:
            if (reader.U32() == asked_) {
                // An empty text is stored too: it means accepted, and Refused() tells the two
                // apart.
                answers_.refusal = reader.Text();
            }
            break;
        case OwnerKind::kResult:
            if (reader.U32() == asked_) {
                answers_.result = reader.I32();
            }
            break;
        case OwnerKind::kLoaded:
            // Once true it stays true; a later message about another command cannot take it back.
            answers_.loaded = answers_.loaded || reader.U32() == asked_;
            break;
        case OwnerKind::kDumpEnded:
            if (reader.U32() == asked_) {
                answers_.dump_written = reader.U8() != 0;
                answers_.dump_end = reader.Text();
            }
            break;
        case OwnerKind::kWaiting:
            if (reader.U32() == asked_) {
                surface_.Say("the command " + reader.Text());
            }
            break;
        case OwnerKind::kDropped:
            dropped_ = reader.Text();
            break;
        case OwnerKind::kDisplaced:
            taken_by_ = reader.Text();
            break;
        case OwnerKind::kStoppedAnswering:
            ++stopped_answering_;
            break;
        default:
            break;
    }
}

// Takes in what the owner has sent, whatever the argument says, then updates the deadline. The
// returned reference is to a member that the next Step rewrites.
const Driver::Wait& AttachedLink::Step(bool) {
    for (int taken = 0; taken < kMessagesPerWake; ++taken) {
        const std::optional<std::string> message = owner_.Next();
        if (!message) {
            break;
        }
        Take(*message);
    }
    // The owner carries the command out once it is online with the target;
    // while it is not, this end's --connect-timeout runs.
    if (!Awaiting() || surface_.online()) {
        give_up_.reset();
    } else if (!give_up_) {
        // Set only when the wait begins, so repeated Steps do not push it back. With a patience of
        // 5 s, a wait begun at 10 s runs out at 15 s, even if Step runs again at 12 s. Coming
        // online clears it, and a later absence starts a full 5 s anew.
        give_up_ = Clock::now() + patience_;
    }
    wait_.sockets.assign({{owner_.socket(), false}});
    return wait_;
}

std::optional<int> AttachedLink::Displaced() {
    // Being detached is checked first, so it decides the message and the exit code when both have
    // happened.
    if (dropped_) {
        surface_.Fail("the owner of the link detached this command: " + *dropped_);
        return kExitOutputFailed;
    }
    if (taken_by_) {
        surface_.Fail(*taken_by_ + " took the target from this run");
        return kExitTargetTaken;
    }
    return std::nullopt;
}

std::optional<int> AttachedLink::Lost() {
    if (owner_.ended()) {
        const OwnerIdentity& owner = owner_.owner();
        surface_.Fail(owner.name + " (process " + std::to_string(owner.pid) +
                      "), which held the link, has ended");
        return kExitLogPortTaken;
    }
    return std::nullopt;
}

void AttachedLink::SayPrinting() {
    surface_.Say("printing the output of " + target_.address);
}

// Nothing has to be asked of the owner: Take() prints the text as it comes. No exit code means the
// command goes on.
std::optional<int> AttachedLink::Listen() {
    SayPrinting();
    return std::nullopt;
}

}  // namespace quorvel::cli
