// The descriptors of hostfile.h on Windows: small numbers standing for file
// handles, since the target is handed a number and the link keeps numbers,
// and the Win32 error codes told as errno values, since the link reads
// errno and shows its standard text.
#pragma once

#include <windows.h>

namespace quorvel::platform {

// Takes `handle` into the descriptors: the lowest free number, or -1 with
// errno EMFILE when all are taken (the handle is closed then). Writes to an
// `append` descriptor go to the end of the file, wherever it stands.
int AdoptHandle(HANDLE handle, bool append);
// The handle behind `fd`; INVALID_HANDLE_VALUE, errno EBADF, when none is.
HANDLE HandleOf(int fd);

// The errno value for a Win32 error code.
int ErrnoOf(DWORD error);
// Sets errno from GetLastError() and returns -1.
int FailWithLastError();

}  // namespace quorvel::platform
