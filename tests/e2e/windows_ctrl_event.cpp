// Runs a program on a console of its own and sends that console Ctrl-C
// when told, as the key typed there would: what the end-to-end test of
// quorvel-cli.exe presses it with, where no one types. (Wine 8 refuses to
// send Ctrl-Break, to the console and to a process group alike.)
//
//   quorvel_ctrl_event.exe PROGRAM [ARGUMENTS...]
//
// The program gets this one's stdout and stderr and the null device for
// input. A line on stdin sends Ctrl-C to everything on the console. Exits
// with the program's status once it ends; with 125 when it has not ended
// 10 s after Ctrl-C, or could not be started.
#include <windows.h>

#include <cstdio>
#include <string>

#include "windows_helper_args.h"

namespace {

using quorvel::test::kHelperFailed;
using quorvel::test::RestOfLine;

int Fail(const char* what) {
    return quorvel::test::HelperFailed("quorvel_ctrl_event", what);
}

constexpr DWORD kEndMs = 10000;

// The events reach every process on the console, this one too, which
// stays to tell the program's status. A handler that takes them, not the
// flag that ignores Ctrl-C: the program would inherit the flag.
BOOL WINAPI TakeEvent(DWORD) {
    return TRUE;
}

}  // namespace

int main() {
    std::wstring program = RestOfLine(GetCommandLineW());
    if (program.empty()) {
        std::fprintf(stderr, "usage: quorvel_ctrl_event.exe PROGRAM [ARGUMENTS...]\n");
        return 2;
    }
    const HANDLE commands = GetStdHandle(STD_INPUT_HANDLE);
    SECURITY_ATTRIBUTES inherited{sizeof inherited, nullptr, TRUE};
    STARTUPINFOW startup{};
    startup.cb = sizeof startup;
    startup.dwFlags = STARTF_USESTDHANDLES;
    startup.hStdInput = CreateFileW(L"NUL", GENERIC_READ, FILE_SHARE_READ | FILE_SHARE_WRITE,
                                    &inherited, OPEN_EXISTING, 0, nullptr);
    startup.hStdOutput = GetStdHandle(STD_OUTPUT_HANDLE);
    startup.hStdError = GetStdHandle(STD_ERROR_HANDLE);
    // Whatever console this one was given is not one an event can be sent
    // to: a new one, the program's too.
    FreeConsole();
    if (!AllocConsole()) {
        return Fail("AllocConsole");
    }
    SetConsoleCtrlHandler(TakeEvent, TRUE);
    PROCESS_INFORMATION started{};
    if (!CreateProcessW(nullptr, program.data(), nullptr, nullptr, TRUE, 0, nullptr, nullptr,
                        &startup, &started)) {
        return Fail("CreateProcess");
    }
    CloseHandle(started.hThread);
    char line = 0;
    DWORD got = 0;
    // Without a line, stdin closed: no event, the program's end awaited.
    if (!ReadFile(commands, &line, 1, &got, nullptr) || got == 0) {
        WaitForSingleObject(started.hProcess, INFINITE);
    } else {
        if (!GenerateConsoleCtrlEvent(CTRL_C_EVENT, 0)) {
            return Fail("GenerateConsoleCtrlEvent");
        }
        if (WaitForSingleObject(started.hProcess, kEndMs) != WAIT_OBJECT_0) {
            std::fprintf(stderr, "quorvel_ctrl_event: the program still runs %lu ms after Ctrl-C\n",
                         kEndMs);
            TerminateProcess(started.hProcess, kHelperFailed);
            return kHelperFailed;
        }
    }
    DWORD status = kHelperFailed;
    GetExitCodeProcess(started.hProcess, &status);
    return static_cast<int>(status);
}
