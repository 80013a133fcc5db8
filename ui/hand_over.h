// quorvel [FILE] while a Quorvel already holds the link: the file is
// handed to it to run, or its window is brought to the front, instead of
// opening a second window, which could not take the log port.
#pragma once

#include <optional>
#include <ostream>

#include "command_line.h"

namespace quorvel {

// The exit status once a running Quorvel of this user's answered: 0 when
// it took the run, or, with no run, brought its window to the front; 1 when
// it refused (told on `err`), a start for another target than the one it
// drives included. Nothing when none answers, or when it has no window to
// show (a command line's), so this one opens its window.
std::optional<int> HandToRunningWindow(const WindowStart& start, std::ostream& err);

}  // namespace quorvel
