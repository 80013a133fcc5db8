// dump-mem and dump-regs: the target writes the file through the file
// service; the command ends once it has closed it.
#include <chrono>
#include <cstdio>
#include <variant>

#include "commands.h"
#include "core/register_sets.h"
#include "exit_codes.h"
#include "file_checks.h"
#include "terminal_question.h"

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
            // Room enough for the longest result: 0x, eight hex digits and the closing NUL take 11
            // characters.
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
    if (const std::optional<int> end = session.link().Prepare(invocation)) {
        return *end;
    }
    bool exists = false;
    if (const std::string problem = DumpProblem(invocation.file, &exists); !problem.empty()) {
        session.surface().Fail(problem);
        return kExitUsage;
    }
    // Asked here, of this command's user, whoever carries the dump out.
    std::optional<bool> replace;
    if (exists) {
        const std::variant<bool, int> chosen = ReplaceExisting(session.terminal(), invocation);
        if (const int* end = std::get_if<int>(&chosen)) {
            return *end;
        }
        replace = std::get<bool>(chosen);
    }
    if (invocation.command == Command::kDumpRegs) {
        SayWhichSet(session, invocation);
    }
    if (const std::optional<int> end = session.Place(invocation, replace)) {
        return *end;
    }
    if (!session.link().Sent().value_or(false)) {
        return kExitTargetFailed;
    }
    if (replace) {
        session.surface().Say((*replace ? "replacing " : "adding the dump to the end of ") +
                              invocation.file);
    }
    session.surface().Say("waiting for the target to write " + invocation.file);
    const Session::Clock::time_point give_up = Session::Clock::now() + kDumpPatience;
    return session.Drive(
        [&]() -> std::optional<int> {
            if (const std::optional<DumpEnd> end = session.link().DumpEnded()) {
                if (!end->written) {
                    session.surface().Fail(end->failure);
                }
                return end->written ? kExitDone : kExitTargetFailed;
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
