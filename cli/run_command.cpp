// run FILE [ARG...] and serve; with --until-loaded only until the target
// has loaded FILE, with --watch again whenever FILE is rewritten.
#include <filesystem>

#include "commands.h"
#include "exit_codes.h"
#include "file_checks.h"
#include "file_watch.h"
#include "rerun_watch.h"

namespace quorvel::cli {
namespace {

// What one run checks between steps: that it left, the load under
// --until-loaded, and under --watch whether FILE changed.
class RunCheck {
  public:
    RunCheck(Session& session, const Invocation& invocation, FileWatch* watch)
        : session_(session),
          invocation_(invocation),
          stopped_before_(session.link().StoppedAnswering()) {
        if (watch != nullptr) {
            rerun_.emplace(*watch, session.surface(), invocation.file);
        }
    }

    std::optional<int> operator()() {
        LinkAccess& link = session_.link();
        TerminalSurface& surface = session_.surface();
        const std::optional<bool> sent = link.Sent();
        if (!reported_ && sent) {
            reported_ = true;
            if (!*sent) {
                surface.Fail("the run could not be sent to the target");
                return kExitTargetFailed;
            }
        }
        // The program went with its console; waiting out --timeout would
        // only hide that. A watch goes on for the console to come back.
        if (!rerun_ && link.StoppedAnswering() != stopped_before_) {
            surface.Fail("the console stopped answering: the run ended with it");
            return kExitUnreachable;
        }
        if (invocation_.options.until_loaded && link.Loaded()) {
            surface.Say("the target has loaded " + invocation_.file);
            return kExitDone;
        }
        // A run still waiting for the reset loads the file as it is now.
        if (rerun_ && rerun_->RunAgain(!sent)) {
            return kRunAgain;
        }
        return std::nullopt;
    }

  private:
    Session& session_;
    const Invocation& invocation_;
    std::optional<RerunWatch> rerun_;
    std::uint32_t stopped_before_;
    bool reported_ = false;
};

}  // namespace

int RunProgram(Session& session, const Invocation& invocation) {
    if (const std::string problem = ProgramProblem(invocation.file); !problem.empty()) {
        session.surface().Fail(problem);
        return kExitUsage;
    }
    if (const std::optional<int> end = session.link().Prepare(invocation)) {
        return *end;
    }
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
    int code = kRunAgain;
    while (code == kRunAgain) {
        const std::optional<int> end = session.Place(invocation);
        code = end ? *end : session.Drive(RunCheck(session, invocation, watch.get()));
    }
    session.Watch(nullptr);  // the watch ends here, the session a little later
    return code;
}

}  // namespace quorvel::cli
