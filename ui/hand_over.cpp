#include "hand_over.h"

#include "core/owner_client.h"
#include "core/owner_folder.h"
#include "platform/clock.h"
#include "platform/waiting.h"

namespace quorvel {
namespace {

// How long the owner may take to answer the hello, and then to send the run
// to the target. A run that still waits then (the console is offline, or
// coming back from its reset) is the owner's: it goes once the console is
// online, as a dropped file does.
constexpr std::chrono::milliseconds kPatience{2000};
constexpr std::chrono::milliseconds kOutcomePatience{10000};

std::string Owner(const OwnerClient& owner) {
    return owner.owner().name + " (process " + std::to_string(owner.owner().pid) + ")";
}

// The running window comes to the front in place of a second one. Nothing
// when it cannot (an owner without a window, or one too old to know the
// request): then this one opens, as it did before.
std::optional<int> ShowRunning(OwnerClient& owner, std::ostream& err) {
    OwnerCommand show;
    show.kind = OwnerKind::kShow;
    if (!owner.Ask(show)) {
        return std::nullopt;
    }
    const auto give_up = std::chrono::steady_clock::now() + kPatience;
    while (!owner.ended() && std::chrono::steady_clock::now() < give_up) {
        platform::Watch answer{platform::Waitable::Socket(owner.socket()), true, false};
        platform::Wait(std::span(&answer, 1), platform::MillisecondsUntil(give_up));
        while (const std::optional<std::string> message = owner.Next()) {
            MessageReader reader(message.value());
            if (reader.kind() != OwnerKind::kAccepted || reader.U32() != show.id) {
                continue;
            }
            if (!reader.Text().empty()) {
                return std::nullopt;
            }
            err << "quorvel: " << Owner(owner) << " drives " << owner.owner().target
                << " already; its window is brought to the front\n";
            return 0;
        }
    }
    return std::nullopt;
}

std::optional<int> HandOverRun(OwnerClient& owner, const WindowStart& start, std::ostream& err) {
    OwnerCommand run;
    run.kind = OwnerKind::kRun;
    run.file = start.file;
    run.words = start.words;
    run.stays = true;
    if (!owner.Ask(run)) {
        err << "quorvel: " << Owner(owner) << " did not take the run of " << start.file << "\n";
        return 1;
    }
    bool accepted = false;
    std::string waits_for;
    const auto give_up = std::chrono::steady_clock::now() + kOutcomePatience;
    while (!owner.ended() && std::chrono::steady_clock::now() < give_up) {
        platform::Watch answer{platform::Waitable::Socket(owner.socket()), true, false};
        platform::Wait(std::span(&answer, 1), platform::MillisecondsUntil(give_up));
        while (const std::optional<std::string> message = owner.Next()) {
            MessageReader reader(*message);
            const std::optional<OwnerKind> kind = reader.kind();
            if (!kind || reader.U32() != run.id) {
                continue;
            }
            if (*kind == OwnerKind::kAccepted) {
                if (const std::string refusal = reader.Text(); !refusal.empty()) {
                    err << "quorvel: " << Owner(owner) << " refused to run " << start.file << ": "
                        << refusal << "\n";
                    return 1;
                }
                accepted = true;
            } else if (*kind == OwnerKind::kWaiting) {
                waits_for = reader.Text();
            } else if (*kind == OwnerKind::kResult) {
                if (reader.I32() < 0) {
                    err << "quorvel: " << Owner(owner) << " could not send the run of "
                        << start.file << " to the console\n";
                    return 1;
                }
                err << "quorvel: " << start.file << " handed to " << Owner(owner)
                    << ", which sent it to the console\n";
                return 0;
            }
        }
    }
    if (accepted && !owner.ended()) {
        err << "quorvel: " << start.file << " handed to " << Owner(owner)
            << ", which runs it once the console is online"
            << (waits_for.empty() ? "" : " (the run " + waits_for + ")") << "\n";
        return 0;
    }
    err << "quorvel: " << Owner(owner)
        << (accepted ? " ended before it ran " : " did not answer the run of ") << start.file
        << "\n";
    return 1;
}

}  // namespace

std::optional<int> HandToRunningWindow(const WindowStart& start, std::ostream& err) {
    OwnerClient owner;
    // With a target of its own the start is for that console alone: the
    // owner refuses it for another, and it runs nowhere else.
    switch (owner.Attach(OwnerFolder(), start.target.value_or(""), "quorvel", kPatience)) {
        case OwnerClient::Found::kAttached:
            break;
        case OwnerClient::Found::kRefused:
            // A second window could not take the log port from it either.
            if (start.target && owner.owner().target != *start.target) {
                err << "quorvel: " << Owner(owner) << " drives " << owner.owner().target << "; "
                    << start.target_from << (start.target_from == "--target" ? " " : "=")
                    << *start.target << " is not used, so "
                    << (start.run ? start.file + " is not run: run it from there"
                                  : std::string("no second window opens: use that one"))
                    << ", or close it first\n";
            } else {
                err << "quorvel: " << Owner(owner) << " refused "
                    << (start.run ? "to run " + start.file : std::string("another window")) << ": "
                    << owner.refusal() << "\n";
            }
            return 1;
        default:
            return std::nullopt;
    }
    return start.run ? HandOverRun(owner, start, err) : ShowRunning(owner, err);
}

}  // namespace quorvel
