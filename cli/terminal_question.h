// A question on the terminal, and the one the dumps ask: whether an
// existing file is replaced.
#pragma once

#include <optional>
#include <string>
#include <variant>

#include "options.h"
#include "terminal.h"

namespace quorvel::cli {

// The line typed (without its line feed), nothing at the end of input, or
// the exit status of a signal or of --timeout that came first.
struct Answer {
    std::optional<std::string> line;
    std::optional<int> end;
};

// Asks on standard error and reads the answer from standard input; the
// streams are written meanwhile as they take more.
Answer AskOnTerminal(Terminal& terminal, const std::string& question);

// Whether an existing dump FILE is replaced: the option, else the user at a
// terminal (No, the default, adds to it as the window's No does). An exit
// status when no one can be asked, the question is not answered or a signal
// ends it.
std::variant<bool, int> ReplaceExisting(Terminal& terminal, const Invocation& invocation);

}  // namespace quorvel::cli
