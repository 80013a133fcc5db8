// The console control handler that CtrlEvents sets, named so that the tests
// can hand it what the system would: Windows calls it on a thread of its
// own for each Ctrl-C, Ctrl-Break, closed console window, log-off and
// shut-down.
#pragma once

#include <windows.h>

namespace quorvel::platform {

// How long the handler holds the process after the console window closes,
// a log-off or a shut-down, for the program to end its command as it does
// after SIGTERM: Windows ends the process when the handler returns, and
// does not wait much longer than 5 seconds for it anyway.
inline constexpr DWORD kHoldForEndMs = 4500;

BOOL WINAPI OnConsoleCtrl(DWORD type);

}  // namespace quorvel::platform
