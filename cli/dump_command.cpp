// dump-mem and dump-regs: the target writes the file through the file
// service; the command ends once it has closed it.
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <variant>

#include "commands.h"
#include "core/host_path.h"
#include "core/register_sets.h"
#include "exit_codes.h"
#include "file_checks.h"
#include "link/link_mode.h"

namespace quorvel::cli {
namespace {

// How long the target may take to write a dump when no --timeout is given.
constexpr std::chrono::seconds kDumpPatience{60};

// A name that sends another set's number says so: "ipu" asks for what
// "all" asks for.
void SayWhichSet(Session& session, const Invocation& invocation) {
    const RegisterSet* named = FindRegisterSet(invocation.set_name);
    if (named != nullptr) {
        if (const RegisterSet* same = SameNumberAs(*named)) {
            char number[16];
            std::snprintf(number, sizeof number, "0x%02X", static_cast<unsigned>(named->number));
            session.surface().Say("'" + std::string(named->name) + "' sends register set " +
                                  number + ", the same number as '" + std::string(same->name) +
                                  "'");
        }
    }
}

}  // namespace

int Dump(Session& session, const Invocation& invocation) {
    const bool memory = invocation.command == Command::kDumpMem;
    const std::optional<std::string> path = FileForTarget(session, invocation);
    if (!path) {
        return kExitUsage;
    }
    bool exists = false;
    if (const std::string problem = DumpProblem(invocation.file, &exists); !problem.empty()) {
        session.surface().Fail(problem);
        return kExitUsage;
    }
    BrevokInterface& link = session.link();
    if (exists) {
        const std::variant<bool, int> replace = session.ReplaceExisting(invocation);
        if (const int* end = std::get_if<int>(&replace)) {
            return *end;
        }
        session.surface().AnswerOverwrite(std::get<bool>(replace));
        link.SetAppendRegisterDump(!std::get<bool>(replace));
    }
    if (!memory) {
        SayWhichSet(session, invocation);
    }
    if (const std::optional<int> end = session.WaitOnline()) {
        return *end;
    }
    const int written_before = link.DumpsWritten();
    const int failed_before = link.DumpsFailed();
    const std::int32_t ordered = memory ? kMemDumpOrdered : kRegDumpOrdered;
    if (memory) {
        link.DumpMem(HostPath(*path), invocation.address,
                     static_cast<std::int32_t>(invocation.bytes));
    } else {
        link.DumpRegs(HostPath(*path), invocation.set);
    }
    if (link.LastCommandResult() < 0) {
        return kExitTargetFailed;
    }
    session.surface().Say("waiting for the target to write " + invocation.file);
    const Session::Clock::time_point give_up = Session::Clock::now() + kDumpPatience;
    return session.Drive(
        [&]() -> std::optional<int> {
            // The link has said why on standard error.
            if (link.DumpsFailed() != failed_before) {
                return kExitTargetFailed;
            }
            if (link.DumpsWritten() != written_before) {
                return kExitDone;
            }
            // The order holds for the target's next open; once that open is
            // over with no file of the dump's held, it failed, and said why.
            if (link.Mode() != ordered && !link.DumpFileOpen()) {
                session.surface().Fail("the target could not write the dump");
                return kExitTargetFailed;
            }
            if (!invocation.options.timeout && Session::Clock::now() >= give_up) {
                session.surface().Fail("the target did not write the dump within 60 s");
                return kExitTargetFailed;
            }
            return std::nullopt;
        },
        give_up);
}

}  // namespace quorvel::cli
