// The command line. Quorvel takes no arguments but --help and --version, and
// answers those before the application object exists, so they need no display.
#pragma once

#include <optional>
#include <ostream>
#include <span>

namespace quorvel {

// Answers --help and --version on `out` (exit code 0) and refuses any other
// argument on `err` (exit code 2). Returns nothing when there are no
// arguments, that is when the window is to open.
std::optional<int> AnswerCommandLine(std::span<char* const> arguments, std::ostream& out,
                                     std::ostream& err);

}  // namespace quorvel
