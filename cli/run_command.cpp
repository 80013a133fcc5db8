// run FILE [ARG...] and serve; with --until-loaded only until the target
// has loaded FILE, with --watch again whenever FILE is rewritten.
#include <filesystem>

#include "commands.h"
#include "core/arg_block.h"
#include "exit_codes.h"
#include "file_checks.h"
#include "file_watch.h"
#include "rerun_watch.h"
#include "target_path.h"

namespace quorvel::cli {
namespace {

struct Program {
    ArgBlock block;
    std::string path;  // as the target names it
    bool iop = false;
};

// Sends the run once the target is reached; the link resets the target
// first when its setting says so, for every run alike.
std::optional<int> Start(Session& session, const Program& program) {
    if (const std::optional<int> end = session.WaitOnline()) {
        return end;
    }
    BrevokInterface& link = session.link();
    session.surface().load().Expect(program.path);
    session.surface().Rearm();
    if (program.iop) {
        link.ExecIop(program.block.bytes.data(), program.block.argc);
    } else {
        link.ExecEe(program.block.bytes.data(), program.block.argc);
    }
    if (link.RunPending()) {
        session.ExpectReset();
    }
    return std::nullopt;
}

// What one run checks between steps: that it left, the load under
// --until-loaded, and under --watch whether FILE changed.
class RunCheck {
  public:
    RunCheck(Session& session, const Invocation& invocation, FileWatch* watch)
        : session_(session), invocation_(invocation) {
        if (watch != nullptr) {
            rerun_.emplace(*watch, session.surface(), invocation.file);
        }
    }

    std::optional<int> operator()() {
        BrevokInterface& link = session_.link();
        TerminalSurface& surface = session_.surface();
        const bool pending = link.RunPending();
        // The run leaves once the link has sent it, at once or after the reset.
        if (!reported_ && !pending) {
            reported_ = true;
            if (link.LastCommandResult() < 0) {
                surface.Fail("the run could not be sent to the target");
                return kExitTargetFailed;
            }
        }
        if (invocation_.options.until_loaded && surface.load().loaded()) {
            surface.Say("the target has loaded " + invocation_.file);
            return kExitDone;
        }
        if (rerun_ && rerun_->RunAgain(pending)) {
            return kRunAgain;
        }
        return std::nullopt;
    }

  private:
    Session& session_;
    const Invocation& invocation_;
    std::optional<RerunWatch> rerun_;
    bool reported_ = false;
};

}  // namespace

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
    const Program program{*block, *path, invocation.options.iop.value_or(block->irx)};
    // The file the target reads, links resolved: a build that replaces it
    // is seen in that folder.
    std::unique_ptr<FileWatch> watch;
    if (invocation.options.watch) {
        std::error_code failed;
        const std::filesystem::path resolved = std::filesystem::canonical(invocation.file, failed);
        std::string error;
        watch = FileWatch::Open(failed ? invocation.file : resolved.string(), &error);
        if (!watch) {
            session.surface().Fail(error);
            return kExitUsage;
        }
        session.Watch(watch.get());
    }
    session.link().SetTrackEveryRun(true);
    int code = kRunAgain;
    while (code == kRunAgain) {
        const std::optional<int> end = Start(session, program);
        code = end ? *end : session.Drive(RunCheck(session, invocation, watch.get()));
    }
    session.Watch(nullptr);  // the watch ends here, the session a little later
    return code;
}

int Serve(Session& session) {
    if (const std::optional<int> end = session.WaitOnline()) {
        return *end;
    }
    return session.Drive([] { return std::nullopt; });
}

}  // namespace quorvel::cli
