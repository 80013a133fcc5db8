// A desktop program on Windows is started without standard streams, also
// from a console: what the window says before it opens (its help, its
// version, why it cannot start) would go nowhere when it is typed in cmd.
#pragma once

namespace quorvel::platform {

// Points std::cout and std::cerr, where they lead nowhere, at the console
// of the process that started this one, when that one has a console; a
// stream redirected to a file or a pipe is left as it is. Only for a program that
// ends before its window opens: one attached to a console also takes its
// Ctrl-C. Nothing on POSIX, where a program keeps the streams it is given.
void UseParentConsole();

}  // namespace quorvel::platform
