// The program's standard streams, and the terminal (on Windows, the
// console) that they may be. Streams are named by their numbers: 0, 1 and 2
// for input, output and error, or a pipe's or file's number from the C
// library.
#pragma once

#include <cstddef>
#include <optional>

namespace quorvel::platform {

// Called first of all. The standard streams carry bytes as they are: a
// line feed written is one byte, on Windows too, and a console shows text
// as UTF-8. A stream that was closed gets a stand-in that takes no writes,
// so no socket or file opened later takes its number and the target's text
// lands in it. A reader that went away shows as a failed write, never as a
// signal that ends the program.
void PrepareStandardStreams();

// Whether the stream is a terminal or console a user types at and reads.
// Windows' NUL device is none, though the C library calls it one.
bool IsTerminal(int stream);

// The columns of the terminal's visible width; nothing when the stream is
// no terminal or the terminal does not tell.
std::optional<int> TerminalColumns(int stream);

// Whether the terminal takes the control sequences that move within a line
// and clear it. On POSIX $TERM tells (not when unset, empty or "dumb"); on
// Windows the console's virtual-terminal mode, switched on here where the
// console has one and switched back when the program ends.
bool TerminalTakesControls(int stream);

// Reads what the stream holds, as read(2) does: the bytes read, 0 at its
// end, or -1 with errno set (EINTR or EAGAIN: try again when it is ready).
long ReadStream(int stream, void* data, std::size_t count);

}  // namespace quorvel::platform
