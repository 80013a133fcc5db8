// Winsock reports its own error numbers (WSAE...); the rest of the program
// compares POSIX errno values, which mingw-w64's <errno.h> defines too.
#pragma once

namespace quorvel::platform {

// The errno value of a Winsock error; EIO for one with no POSIX meaning.
int ErrnoOfSocketError(int wsa_error);

// The text of an errno value beyond the C run-time's own table (100 and
// above, where the network's values lie), as POSIX systems word it; null for
// any other value.
const char* SocketErrorText(int error);

}  // namespace quorvel::platform
