#include <fcntl.h>
#include <io.h>
#include <windows.h>

#include <cstdint>
#include <iostream>
#include <optional>
#include <streambuf>
#include <string>

#include "parent_console.h"
#include "utf16_windows.h"

namespace quorvel::platform {
namespace {

// Writes to the console as it comes: the few lines said before the program
// ends. The console takes UTF-16 whatever its code page.
class ConsoleBuffer final : public std::streambuf {
  public:
    explicit ConsoleBuffer(HANDLE console) : console_(console) {}

  protected:
    std::streamsize xsputn(const char* data, std::streamsize count) override {
        const std::string bytes(data, static_cast<std::size_t>(count));
        DWORD written = 0;
        if (const std::optional<std::wstring> text = Utf16(bytes)) {
            WriteConsoleW(console_, text->data(), static_cast<DWORD>(text->size()), &written,
                          nullptr);
        } else {
            WriteFile(console_, bytes.data(), static_cast<DWORD>(bytes.size()), &written, nullptr);
        }
        return count;
    }

    int_type overflow(int_type c) override {
        if (!traits_type::eq_int_type(c, traits_type::eof())) {
            const char byte = traits_type::to_char_type(c);
            xsputn(&byte, 1);
        }
        return traits_type::not_eof(c);
    }

  private:
    HANDLE console_;
};

struct Stream {
    int number;
    DWORD standard;
    std::ostream& shown;
};

bool LeadsNowhere(int stream) {
    const std::intptr_t handle = _get_osfhandle(stream);
    // -2: a standard stream of a program started without a console.
    return handle == -1 || handle == -2;
}

// The stream's number leads to the console, for whatever asks by number
// (whether stderr is a terminal); the C++ stream writes there. The C
// library's own FILE stays unusable: it takes no new number, under Wine
// not even from freopen().
void ShowOnConsole(const Stream& stream) {
    // Readable too: asking a handle whether it is a console needs that.
    const HANDLE screen =
        CreateFileW(L"CONOUT$", GENERIC_READ | GENERIC_WRITE, FILE_SHARE_READ | FILE_SHARE_WRITE,
                    nullptr, OPEN_EXISTING, 0, nullptr);
    if (screen == INVALID_HANDLE_VALUE) {
        return;
    }
    const int opened = _open_osfhandle(reinterpret_cast<std::intptr_t>(screen), _O_WRONLY);
    if (opened < 0) {
        CloseHandle(screen);
        return;
    }
    if (opened != stream.number) {
        _dup2(opened, stream.number);
        _close(opened);
    }
    const auto console = reinterpret_cast<HANDLE>(_get_osfhandle(stream.number));
    SetStdHandle(stream.standard, console);
    // Kept to the end of the program, which the streams may write until.
    stream.shown.rdbuf(new ConsoleBuffer(console));
    stream.shown.clear();
}

}  // namespace

void UseParentConsole() {
    const Stream streams[] = {{1, STD_OUTPUT_HANDLE, std::cout}, {2, STD_ERROR_HANDLE, std::cerr}};
    bool wanted = false;
    for (const Stream& stream : streams) {
        wanted = wanted || LeadsNowhere(stream.number);
    }
    if (!wanted || !AttachConsole(ATTACH_PARENT_PROCESS)) {
        return;
    }
    for (const Stream& stream : streams) {
        if (LeadsNowhere(stream.number)) {
            ShowOnConsole(stream);
        }
    }
}

}  // namespace quorvel::platform
