// One run under --watch: its verdict said once, and whether FILE has
// changed so that it runs again.
#pragma once

#include <string>

#include "file_watch.h"
#include "terminal_surface.h"

namespace quorvel::cli {

// What a run's wait gives back when FILE has changed and is to run again;
// no exit status is negative.
inline constexpr int kRunAgain = -1;

class RerunWatch {
  public:
    RerunWatch(FileWatch& watch, TerminalSurface& surface, const std::string& file)
        : watch_(watch), surface_(surface), file_(file) {}

    // True when FILE was rewritten and can be run, once the run before has
    // left (`pending` false: a run still waiting for the reset loads the
    // file as it is now). Says what it sees on standard error.
    bool RunAgain(bool pending);

  private:
    FileWatch& watch_;
    TerminalSurface& surface_;
    const std::string& file_;
    bool verdict_said_ = false;
};

}  // namespace quorvel::cli
