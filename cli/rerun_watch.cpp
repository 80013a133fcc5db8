/*
 * Decides, each time a run's wait asks, whether FILE is to run again. It says the verdict once,
 * then takes the watch's next change; only a rewrite that finds no run pending and passes
 * ProgramProblem gives true, which RunCheck hands on as kRunAgain.
 */
#include "rerun_watch.h"

#include "exit_codes.h"
#include "file_checks.h"

namespace quorvel::cli {

bool RerunWatch::RunAgain(bool pending) {
    // Each run gets a new RunCheck and with it a new RerunWatch, so verdict_said_ starts false
    // again.
    if (const std::optional<int> verdict = surface_.matched(); verdict && !verdict_said_) {
        verdict_said_ = true;
        surface_.Say(std::string(*verdict == kExitDone ? "the run passed" : "the run failed") +
                     "; waiting for " + file_ + " to change");
    }
    switch (watch_.Next(FileWatch::Clock::now())) {
        case FileWatch::Change::kNone:
            return false;
        case FileWatch::Change::kGone:
            surface_.Say(file_ + " is gone; waiting for it to come back");
            return false;
        case FileWatch::Change::kLost:
            surface_.Fail("cannot watch " + file_ +
                          " any more: its folder went away; serving on without reruns");
            return false;
        case FileWatch::Change::kRewritten:
            break;
    }
    if (pending) {
        return false;
    }
    if (const std::string problem = ProgramProblem(file_); !problem.empty()) {
        surface_.Fail(problem + "; waiting for it to change");
        return false;
    }
    surface_.Say(file_ + " changed; running it again");
    return true;
}

}  // namespace quorvel::cli
