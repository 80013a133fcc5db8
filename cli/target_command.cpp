// reset, poweroff and vu: one datagram each, once the target is reached.
#include "commands.h"
#include "exit_codes.h"

namespace quorvel::cli {

int SendTargetCommand(Session& session, const Invocation& invocation) {
    if (const std::optional<int> end = session.WaitOnline()) {
        return *end;
    }
    BrevokInterface& link = session.link();
    switch (invocation.command) {
        case Command::kReset:
            link.Reset();
            break;
        case Command::kPowerOff:
            link.PowerOff();
            break;
        default:
            link.SetVu(invocation.vu_start, invocation.vu_unit);
            break;
    }
    session.surface().Flush();
    return link.LastCommandResult() < 0 ? kExitTargetFailed : kExitDone;
}

}  // namespace quorvel::cli
