// Runs a program as cmd runs a desktop program typed there: on no console
// and without standard streams, from a process that has a console, its
// own. Once the program ended it prints what the console shows, line by
// line, trailing blanks cut, and exits with the program's status: what the
// end-to-end test of quorvel.exe reads the console with, where no one looks
// at one. Wine gives a desktop program its parent's console where Windows
// gives it none; DETACHED_PROCESS makes it start as on Windows.
//
//   quorvel_window_console.exe [--stdout-to FILE] PROGRAM [ARGUMENTS...]
//
// --stdout-to: the program's stdout goes to FILE (a path without blanks),
// as `PROGRAM > FILE` typed in cmd; its stderr leads nowhere.
// Exits with 125 when the program could not be started or has not ended
// within 30 s.
#include <windows.h>

#include <cstdio>
#include <string>

#include <vector>
#include "windows_helper_args.h"

namespace {

using quorvel::test::kHelperFailed;
using quorvel::test::RestOfLine;

int Fail(const char* what) {
    return quorvel::test::HelperFailed("quorvel_window_console", what);
}

constexpr DWORD kEndMs = 30000;

// The screen's rows from the top to the cursor's, as UTF-8.
std::string Shown(HANDLE screen) {
    CONSOLE_SCREEN_BUFFER_INFO info{};
    if (!GetConsoleScreenBufferInfo(screen, &info)) {
        return {};
    }
    std::string shown;
    std::vector<wchar_t> row(static_cast<std::size_t>(info.dwSize.X));
    for (SHORT y = 0; y <= info.dwCursorPosition.Y; ++y) {
        DWORD got = 0;
        ReadConsoleOutputCharacterW(screen, row.data(), static_cast<DWORD>(row.size()), {0, y},
                                    &got);
        while (got > 0 && row[got - 1] == L' ') {
            --got;
        }
        const int bytes = WideCharToMultiByte(CP_UTF8, 0, row.data(), static_cast<int>(got),
                                              nullptr, 0, nullptr, nullptr);
        std::string text(static_cast<std::size_t>(bytes), '\0');
        WideCharToMultiByte(CP_UTF8, 0, row.data(), static_cast<int>(got), text.data(), bytes,
                            nullptr, nullptr);
        shown += text + '\n';
    }
    return shown;
}

}  // namespace

int main() {
    std::wstring program = RestOfLine(GetCommandLineW());
    STARTUPINFOW startup{};
    startup.cb = sizeof startup;
    if (program.rfind(L"--stdout-to ", 0) == 0) {
        program = program.substr(std::wstring(L"--stdout-to ").size());
        const std::wstring file = program.substr(0, program.find(L' '));
        SECURITY_ATTRIBUTES inherited{sizeof inherited, nullptr, TRUE};
        startup.dwFlags = STARTF_USESTDHANDLES;
        startup.hStdOutput = CreateFileW(file.c_str(), GENERIC_WRITE, FILE_SHARE_READ, &inherited,
                                         CREATE_ALWAYS, 0, nullptr);
        if (startup.hStdOutput == INVALID_HANDLE_VALUE) {
            return Fail("CreateFile");
        }
        program = RestOfLine(program);
    }
    if (program.empty()) {
        std::fprintf(
            stderr,
            "usage: quorvel_window_console.exe [--stdout-to FILE] PROGRAM [ARGUMENTS...]\n");
        return 2;
    }
    // This one's streams are the test's files; the console is a new one.
    const HANDLE out = GetStdHandle(STD_OUTPUT_HANDLE);
    FreeConsole();
    if (!AllocConsole()) {
        return Fail("AllocConsole");
    }
    PROCESS_INFORMATION started{};
    if (!CreateProcessW(nullptr, program.data(), nullptr, nullptr, startup.dwFlags != 0,
                        DETACHED_PROCESS, nullptr, nullptr, &startup, &started)) {
        return Fail("CreateProcess");
    }
    CloseHandle(started.hThread);
    if (WaitForSingleObject(started.hProcess, kEndMs) != WAIT_OBJECT_0) {
        TerminateProcess(started.hProcess, kHelperFailed);
        return Fail("waiting for the program");
    }
    DWORD status = kHelperFailed;
    GetExitCodeProcess(started.hProcess, &status);
    const HANDLE screen =
        CreateFileW(L"CONOUT$", GENERIC_READ | GENERIC_WRITE, FILE_SHARE_READ | FILE_SHARE_WRITE,
                    nullptr, OPEN_EXISTING, 0, nullptr);
    const std::string shown = Shown(screen);
    DWORD written = 0;
    WriteFile(out, shown.data(), static_cast<DWORD>(shown.size()), &written, nullptr);
    return static_cast<int>(status);
}
