// reset, poweroff and vu: one datagram each, once the target is reached.
#include "commands.h"
#include "exit_codes.h"

namespace quorvel::cli {

int SendTargetCommand(Session& session, const Invocation& invocation) {
    if (const std::optional<int> end = session.Place(invocation)) {
        return *end;
    }
    return session.link().Sent().value_or(false) ? kExitDone : kExitTargetFailed;
}

}  // namespace quorvel::cli
