// A question on the terminal, and the one the dumps ask: whether an
// existing file is replaced.
#pragma once

#include <chrono>
#include <optional>
#include <string>
#include <variant>

#include "caught_signals.h"
#include "options.h"
#include "terminal_surface.h"

namespace quorvel::cli {

// The line typed (without its line feed), nothing at the end of input, or
// the exit status of a signal or of --timeout that came first.
struct Answer {
    std::optional<std::string> line;
    std::optional<int> end;
};

// Asks on standard error and reads the answer from `in`; the streams of
// `surface` are written meanwhile as they take more.
Answer AskOnTerminal(const std::string& question, TerminalSurface& surface, int in,
                     CaughtSignals& signals,
                     std::optional<std::chrono::steady_clock::time_point> ends_at);

// Whether an existing dump FILE is replaced: the option, else the user at a
// terminal (No, the default, adds to it as the window's No does). An exit
// status when no one can be asked, the question is not answered or a signal
// ends it.
std::variant<bool, int> ReplaceExisting(
    const Invocation& invocation, TerminalSurface& surface, const Streams& streams,
    CaughtSignals& signals, std::optional<std::chrono::steady_clock::time_point> ends_at);

}  // namespace quorvel::cli
