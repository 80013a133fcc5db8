// quorvel started from a file manager or a menu has no terminal to tell why
// it stopped before its window opened (a FILE that cannot be run, a running
// Quorvel that refused it): there the reason comes up in a box as well.
#pragma once

#include <string>

namespace quorvel {

// Writes `text` to stderr and, when the program fails (`status` is not 0),
// stderr is no terminal and a display is named, shows it in a box until the
// user closes it. `status` is the exit status the program ends with, also
// when the display cannot be opened.
void ReportStartupProblem(const std::string& text, int status, char* program);

}  // namespace quorvel
