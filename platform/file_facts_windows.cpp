#include <windows.h>

#include <optional>

#include "file_facts.h"
#include "handles_windows.h"
#include "utf16_windows.h"

namespace quorvel::platform {
namespace {

// Shared every way, so that a file another program has open is looked at
// all the same, and nothing here stands in that program's way.
constexpr DWORD kShareAll = FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE;

// A handle on `path`, or INVALID_HANDLE_VALUE with the last error set. A
// folder opens too (backup semantics), as it does on POSIX; a pipe that is
// busy fails at once rather than waiting.
HANDLE Open(const std::string& path, DWORD access, DWORD disposition, DWORD flags) {
    const std::optional<std::wstring> name = Utf16(path);
    if (!name) {
        SetLastError(ERROR_INVALID_NAME);
        return INVALID_HANDLE_VALUE;
    }
    return CreateFileW(name->c_str(), access, kShareAll, nullptr, disposition,
                       flags | FILE_FLAG_BACKUP_SEMANTICS, nullptr);
}

FileKind KindOfHandle(HANDLE handle) {
    switch (GetFileType(handle)) {
        case FILE_TYPE_DISK: {
            BY_HANDLE_FILE_INFORMATION info{};
            const bool folder = GetFileInformationByHandle(handle, &info) != 0 &&
                                (info.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY) != 0;
            return folder ? FileKind::kFolder : FileKind::kRegular;
        }
        case FILE_TYPE_PIPE:
            return FileKind::kFifo;
        default:  // consoles, NUL, COM ports and other devices
            return FileKind::kOther;
    }
}

int Opened(HANDLE handle, FileKind* kind) {
    if (handle == INVALID_HANDLE_VALUE) {
        return ErrnoOf(GetLastError());
    }
    *kind = KindOfHandle(handle);
    CloseHandle(handle);
    return 0;
}

}  // namespace

int KindOf(const std::string& path, FileKind* kind) {
    // Attributes only: no right to read or write is asked for.
    return Opened(Open(path, FILE_READ_ATTRIBUTES, OPEN_EXISTING, 0), kind);
}

int OpenToSee(const std::string& path, bool write, FileKind* kind) {
    return Opened(Open(path, write ? GENERIC_WRITE : GENERIC_READ, OPEN_EXISTING, 0), kind);
}

int CreateToSee(const std::string& path) {
    // Taken away by the system when it is closed, even if the program ends
    // before that.
    const HANDLE handle = Open(path, GENERIC_WRITE | DELETE, CREATE_NEW,
                               FILE_ATTRIBUTE_TEMPORARY | FILE_FLAG_DELETE_ON_CLOSE);
    if (handle == INVALID_HANDLE_VALUE) {
        return ErrnoOf(GetLastError());
    }
    CloseHandle(handle);
    return 0;
}

bool IsSymbolicLink(const std::string& path) {
    const HANDLE handle =
        Open(path, FILE_READ_ATTRIBUTES, OPEN_EXISTING, FILE_FLAG_OPEN_REPARSE_POINT);
    if (handle == INVALID_HANDLE_VALUE) {
        return false;
    }
    FILE_ATTRIBUTE_TAG_INFO info{};
    const bool link =
        GetFileInformationByHandleEx(handle, FileAttributeTagInfo, &info, sizeof info) != 0 &&
        (info.FileAttributes & FILE_ATTRIBUTE_REPARSE_POINT) != 0 &&
        info.ReparseTag == IO_REPARSE_TAG_SYMLINK;
    CloseHandle(handle);
    return link;
}

}  // namespace quorvel::platform
