#include "hand_over.h"

#include <poll.h>

#include "core/owner.h"
#include "core/owner_client.h"
#include "platform/clock.h"

namespace quorvel {
namespace {

constexpr std::chrono::milliseconds kPatience{2000};

}  // namespace

std::optional<int> HandToRunningWindow(const WindowStart& start, std::ostream& err) {
    OwnerClient owner;
    if (owner.Attach(OwnerFolder(), "", kPatience) != OwnerClient::Found::kAttached) {
        return std::nullopt;
    }
    OwnerCommand run;
    run.kind = OwnerKind::kRun;
    run.file = start.file;
    run.words = start.words;
    if (!owner.Ask(run)) {
        err << "quorvel: " << owner.owner().name << " (process " << owner.owner().pid
            << ") did not take the run of " << start.file << "\n";
        return 1;
    }
    // Only whether it was taken is awaited: the run itself may wait for the
    // owner's reset, and shows in the owner's console.
    const auto give_up = std::chrono::steady_clock::now() + kPatience;
    while (!owner.ended() && std::chrono::steady_clock::now() < give_up) {
        pollfd answer{owner.socket(), POLLIN, 0};
        poll(&answer, 1, platform::MillisecondsUntil(give_up));
        while (const std::optional<std::string> message = owner.Next()) {
            MessageReader reader(*message);
            if (reader.kind() != OwnerKind::kAccepted || reader.U32() != run.id) {
                continue;
            }
            if (const std::string refusal = reader.Text(); !refusal.empty()) {
                err << "quorvel: " << owner.owner().name << " refused to run " << start.file << ": "
                    << refusal << "\n";
                return 1;
            }
            err << "quorvel: " << start.file << " handed to " << owner.owner().name << " (process "
                << owner.owner().pid << ") to run\n";
            return 0;
        }
    }
    err << "quorvel: " << owner.owner().name << " (process " << owner.owner().pid
        << ") did not answer the run of " << start.file << "\n";
    return 1;
}

}  // namespace quorvel
