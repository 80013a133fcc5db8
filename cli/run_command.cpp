// run FILE [ARG...] and serve.
#include "commands.h"
#include "core/arg_block.h"
#include "exit_codes.h"
#include "file_checks.h"
#include "target_path.h"

namespace quorvel::cli {

std::optional<std::string> FileForTarget(Session& session, const Invocation& invocation) {
    std::string error;
    std::optional<std::string> path =
        TargetPath(invocation.file, invocation.options.root.value_or(""), &error);
    if (!path) {
        session.surface().Fail(error);
    }
    return path;
}

int RunProgram(Session& session, const Invocation& invocation) {
    if (const std::string problem = ProgramProblem(invocation.file); !problem.empty()) {
        session.surface().Fail(problem);
        return kExitUsage;
    }
    const std::optional<std::string> path = FileForTarget(session, invocation);
    if (!path) {
        return kExitUsage;
    }
    const std::optional<ArgBlock> block = BuildArgvBlock(*path, invocation.args);
    if (!block) {
        session.surface().Fail(
            "the path and the arguments do not fit: with \"host:\" and a zero byte after each "
            "string they must fit in the 256-byte argument block");
        return kExitUsage;
    }
    if (const std::optional<int> end = session.WaitOnline()) {
        return *end;
    }
    BrevokInterface& link = session.link();
    link.track_every_run = true;
    const bool iop = invocation.options.iop.value_or(block->irx);
    if (iop) {
        link.ExecIop(block->bytes.data(), block->argc);
    } else {
        link.ExecEe(block->bytes.data(), block->argc);
    }
    if (link.pending_elf || link.pending_irx) {
        session.ExpectReset();
    }
    // The run leaves once the link has sent it, at once or after the reset.
    bool reported = false;
    return session.Drive([&]() -> std::optional<int> {
        if (reported || link.pending_elf || link.pending_irx) {
            return std::nullopt;
        }
        reported = true;
        if (link.last_command_result < 0) {
            session.surface().Fail("the run could not be sent to the target");
            return kExitTargetFailed;
        }
        return std::nullopt;
    });
}

int Serve(Session& session) {
    if (const std::optional<int> end = session.WaitOnline()) {
        return *end;
    }
    return session.Drive([] { return std::nullopt; });
}

}  // namespace quorvel::cli
