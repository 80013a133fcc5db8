// The command line: --help and --version, answered before the application
// object exists so they need no display, or a file to run once the console
// is online.
#pragma once

#include <optional>
#include <ostream>
#include <span>
#include <string>
#include <variant>
#include <vector>

#include "core/arg_block.h"

namespace quorvel {

// The window is to open; with `run`, it runs that block once online. `file`
// is the absolute path the block names.
struct WindowStart {
    std::optional<ArgBlock> run;
    std::string file;
    std::vector<std::string> words;  // the program's arguments
    // The target's address for this start alone, never saved: --target,
    // else QUORVEL_TARGET; `target_from` says which.
    std::optional<std::string> target;
    std::string target_from;
};

// Answers --help and --version on `out` (exit code 0) and refuses a wrong
// argument, a FILE that is not there, a run too long for the argument block
// and a target address that is not plainly one on `err` (exit code 2).
// Otherwise the window is to open: with nothing, or with FILE [ARG...] as
// the block of its run; with --target ADDRESS, or else `environment_target`
// (QUORVEL_TARGET, null when unset), as the target for this start.
std::variant<WindowStart, int> AnswerCommandLine(std::span<char* const> arguments,
                                                 std::ostream& out, std::ostream& err,
                                                 const char* environment_target = nullptr);

}  // namespace quorvel
