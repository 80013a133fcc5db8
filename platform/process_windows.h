// Whose a process is, on Windows: the user of its token, told by a security
// identifier (SID). Used where POSIX compares user ids: the peer check of
// the local channel and the owner of a private folder and its files.
#pragma once

#include <windows.h>

#include "process.h"

namespace quorvel::platform {

// The user this process runs as; the same SID for the program's life.
PSID ThisUser();

// True when process `pid` runs as this user, whether elevated or not. False
// when it runs as another, or has ended, or the system will not say.
bool RunsAsThisUser(ProcessId pid);

}  // namespace quorvel::platform
