// Which command an invocation names, whichever way it reaches the link.
#include "commands.h"

#include "exit_codes.h"

namespace quorvel::cli {

int Carry(Session& session, const Invocation& invocation) {
    // Without a default, a compiler that warns of unhandled enumerators points at a command added
    // without a case.
    switch (invocation.command) {
        case Command::kRun:
            return RunProgram(session, invocation);
        case Command::kServe:
            return Serve(session, invocation);
        case Command::kLog:
            return Log(session);
        case Command::kReset:
        case Command::kPowerOff:
        case Command::kVu:
            return SendTargetCommand(session, invocation);
        case Command::kDumpMem:
        case Command::kDumpRegs:
            return Dump(session, invocation);
    }
    // Reached only by a value that none of the cases names, since each of them returns.
    return kExitUsage;
}

}  // namespace quorvel::cli
