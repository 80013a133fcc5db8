#include <fcntl.h>
#include <io.h>
#include <windows.h>

#include <algorithm>
#include <cerrno>
#include <cstdint>
#include <cstdlib>

#include "console.h"
#include "handles_windows.h"

namespace quorvel::platform {
namespace {

// What the program changed of the console it was started in, put back when
// it ends: the console outlives the program, and the shell it returns to
// would show its own text in the program's code page and modes.
struct ConsoleChanges {
    UINT output_code_page = 0;
    HANDLE vt_console = INVALID_HANDLE_VALUE;
    DWORD vt_mode = 0;
};

ConsoleChanges& Changes() {
    static ConsoleChanges changes;
    return changes;
}

void PutConsoleBack() {
    const ConsoleChanges& changes = Changes();
    if (changes.output_code_page != 0) {
        SetConsoleOutputCP(changes.output_code_page);
    }
    if (changes.vt_console != INVALID_HANDLE_VALUE) {
        SetConsoleMode(changes.vt_console, changes.vt_mode);
    }
}

void PutBackAtExit() {
    static const bool registered = std::atexit(PutConsoleBack) == 0;
    (void)registered;
}

HANDLE HandleOfStream(int stream) {
    const std::intptr_t handle = _get_osfhandle(stream);
    // -2: a standard stream of a program started without a console.
    return handle == -1 || handle == -2 ? INVALID_HANDLE_VALUE : reinterpret_cast<HANDLE>(handle);
}

}  // namespace

void PrepareStandardStreams() {
    for (int stream = 0; stream <= 2; ++stream) {
        if (HandleOfStream(stream) != INVALID_HANDLE_VALUE) {
            continue;
        }
        // Opened for reading only, so a write to it fails as one to a
        // closed stream does.
        const int stand_in = _open("NUL", _O_RDONLY | _O_BINARY);
        if (stand_in >= 0 && stand_in != stream) {
            _dup2(stand_in, stream);
            _close(stand_in);
        }
    }
    // The target's bytes and the program's lines go out as they are: no
    // line feed becomes CR LF. A reader that went away fails the write with
    // EPIPE; Windows has no signal for it.
    _setmode(1, _O_BINARY);
    _setmode(2, _O_BINARY);
    const UINT code_page = GetConsoleOutputCP();
    if (code_page != 0 && code_page != CP_UTF8 && SetConsoleOutputCP(CP_UTF8)) {
        Changes().output_code_page = code_page;
        PutBackAtExit();
    }
}

bool IsTerminal(int stream) {
    // _isatty() answers true for any character device, NUL among them.
    DWORD mode = 0;
    return GetConsoleMode(HandleOfStream(stream), &mode) != 0;
}

std::optional<int> TerminalColumns(int stream) {
    CONSOLE_SCREEN_BUFFER_INFO info{};
    if (GetConsoleScreenBufferInfo(HandleOfStream(stream), &info) == 0) {
        return std::nullopt;
    }
    // The window's width, not the buffer's: the buffer may be far wider and
    // scroll sideways.
    const int columns = info.srWindow.Right - info.srWindow.Left + 1;
    return columns > 0 ? std::optional<int>(columns) : std::nullopt;
}

bool TerminalTakesControls(int stream) {
    const HANDLE console = HandleOfStream(stream);
    DWORD mode = 0;
    if (GetConsoleMode(console, &mode) == 0) {
        return false;
    }
    if ((mode & ENABLE_VIRTUAL_TERMINAL_PROCESSING) != 0) {
        return true;
    }
    // Consoles before Windows 10 refuse the mode; some take it and keep it
    // off, so the mode is read back.
    DWORD now = 0;
    if (SetConsoleMode(console, mode | ENABLE_VIRTUAL_TERMINAL_PROCESSING) == 0 ||
        GetConsoleMode(console, &now) == 0 || (now & ENABLE_VIRTUAL_TERMINAL_PROCESSING) == 0) {
        return false;
    }
    ConsoleChanges& changes = Changes();
    if (changes.vt_console == INVALID_HANDLE_VALUE) {
        changes.vt_console = console;
        changes.vt_mode = mode;
        PutBackAtExit();
    }
    return true;
}

long ReadStream(int stream, void* data, std::size_t count) {
    const HANDLE handle = HandleOfStream(stream);
    if (handle == INVALID_HANDLE_VALUE) {
        errno = EBADF;
        return -1;
    }
    DWORD got = 0;
    SetLastError(ERROR_SUCCESS);
    const BOOL read = ::ReadFile(
        handle, data, static_cast<DWORD>(std::min<std::size_t>(count, 1u << 30)), &got, nullptr);
    const DWORD error = GetLastError();
    // Ctrl-C breaks a console's read off, with no bytes or as a failure:
    // the caller looks at what the signal asked for, as after EINTR.
    if (error == ERROR_OPERATION_ABORTED && got == 0) {
        errno = EINTR;
        return -1;
    }
    if (read == 0) {
        // The writer of a pipe went away: the end of the input.
        if (error == ERROR_BROKEN_PIPE || error == ERROR_HANDLE_EOF) {
            return 0;
        }
        errno = ErrnoOf(error);
        return -1;
    }
    return static_cast<long>(got);
}

}  // namespace quorvel::platform
