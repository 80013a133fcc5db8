#include <fcntl.h>
#include <windows.h>

#include <cerrno>
#include <cstring>
#include <utility>

#include "confined_walk_windows.h"
#include "handles_windows.h"
#include "hostfs.h"
#include "path_rules_windows.h"
#include "utf16_windows.h"

namespace quorvel::platform {
namespace {

constexpr ULONG kShareAll = FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE;

HANDLE RootOf(const HostFs& fs) {
    return reinterpret_cast<HANDLE>(fs.root());
}

HANDLE Refuse(HANDLE handle, int error) {
    if (handle != INVALID_HANDLE_VALUE) {
        CloseHandle(handle);
    }
    errno = error;
    return INVALID_HANDLE_VALUE;
}

int Fail(HANDLE handle, int error) {
    Refuse(handle, error);
    return -1;
}

// Opening some devices already acts (a serial port, a pipe's server sees a
// client), so what leads to one is refused by its name before any open:
// device paths, device names in any folder, the shares of pipes and
// mailslots.
bool LeadsToDevice(const std::wstring& path) {
    const PathStart start = StartOf(path);
    if (start == PathStart::kDevice) {
        return true;
    }
    const std::vector<std::wstring> names = Names(path);
    if (start == PathStart::kShare && names.size() >= 2 && PipeShare(names[1])) {
        return true;
    }
    for (const std::wstring& name : names) {
        if (DeviceName(name)) {
            return true;
        }
    }
    return false;
}

// The path as the system resolves it, links followed unless `link_at_end`.
HANDLE OpenAnywhere(const std::string& path, ACCESS_MASK access, DWORD disposition,
                    bool link_at_end) {
    const std::optional<std::wstring> wide = Utf16(path);
    if (!wide) {
        return Refuse(INVALID_HANDLE_VALUE, EINVAL);
    }
    if (wide->empty()) {
        return Refuse(INVALID_HANDLE_VALUE, ENOENT);
    }
    if (LeadsToDevice(*wide)) {
        return Refuse(INVALID_HANDLE_VALUE, EACCES);
    }
    // Backup semantics open folders too.
    const DWORD flags = FILE_ATTRIBUTE_NORMAL | FILE_FLAG_BACKUP_SEMANTICS |
                        (link_at_end ? FILE_FLAG_OPEN_REPARSE_POINT : 0);
    const HANDLE handle = CreateFileW(wide->c_str(), access | FILE_READ_ATTRIBUTES, kShareAll,
                                      nullptr, disposition, flags, nullptr);
    if (handle == INVALID_HANDLE_VALUE) {
        FailWithLastError();
    }
    return handle;
}

// Open's flags as a walk's or CreateFile's wish; the truncation is left to
// Open, which makes it only once it knows what it opened.
struct Wish {
    ACCESS_MASK access;
    ULONG walk_disposition;
    DWORD disposition;
};

Wish WishOf(int flags) {
    const bool write = (flags & _O_WRONLY) != 0;
    const ACCESS_MASK access = write ? FILE_GENERIC_WRITE : FILE_GENERIC_READ;
    if ((flags & _O_CREAT) == 0) {
        return {access, FILE_OPEN, OPEN_EXISTING};
    }
    if ((flags & _O_EXCL) != 0) {
        return {access, FILE_CREATE, CREATE_NEW};
    }
    return {access, FILE_OPEN_IF, OPEN_ALWAYS};
}

HANDLE OpenFor(const HostFs& fs, const std::string& path, ACCESS_MASK access, bool link_at_end) {
    return fs.confined() ? OpenInside(RootOf(fs), path, {access, FILE_OPEN, link_at_end})
                         : OpenAnywhere(path, access, OPEN_EXISTING, link_at_end);
}

// What a handle was opened on: a directory, a file, or (nothing) anything
// else, which is never served.
std::optional<bool> IsDirectory(HANDLE handle) {
    FILE_BASIC_INFO info{};
    if (GetFileType(handle) != FILE_TYPE_DISK ||
        !GetFileInformationByHandleEx(handle, FileBasicInfo, &info, sizeof info)) {
        return std::nullopt;
    }
    return (info.FileAttributes & FILE_ATTRIBUTE_DIRECTORY) != 0;
}

}  // namespace

std::optional<HostFs> HostFs::Confined(const std::string& folder, std::string* error) {
    const std::optional<std::wstring> wide = Utf16(folder);
    const HANDLE root =
        wide ? CreateFileW(wide->c_str(),
                           FILE_TRAVERSE | FILE_LIST_DIRECTORY | FILE_READ_ATTRIBUTES | SYNCHRONIZE,
                           kShareAll, nullptr, OPEN_EXISTING, FILE_FLAG_BACKUP_SEMANTICS, nullptr)
             : INVALID_HANDLE_VALUE;
    if (root == INVALID_HANDLE_VALUE) {
        const int why = wide ? ErrnoOf(GetLastError()) : EINVAL;
        *error = "cannot open the folder " + folder + ": " + std::strerror(why);
        return std::nullopt;
    }
    if (IsDirectory(root) != true) {
        CloseHandle(root);
        *error = "cannot open the folder " + folder + ": " + std::strerror(ENOTDIR);
        return std::nullopt;
    }
    return HostFs(reinterpret_cast<std::intptr_t>(root));
}

HostFs::~HostFs() {
    if (root_ != kNoRoot) {
        CloseHandle(RootOf(*this));
    }
}

HostFs::HostFs(HostFs&& other) noexcept : root_(std::exchange(other.root_, kNoRoot)) {}

HostFs& HostFs::operator=(HostFs&& other) noexcept {
    if (this != &other) {
        if (root_ != kNoRoot) {
            CloseHandle(RootOf(*this));
        }
        root_ = std::exchange(other.root_, kNoRoot);
    }
    return *this;
}

int HostFs::Open(const std::string& path, int flags) const {
    const Wish wish = WishOf(flags);
    const HANDLE handle =
        confined() ? OpenInside(RootOf(*this), path, {wish.access, wish.walk_disposition, false})
                   : OpenAnywhere(path, wish.access, wish.disposition, false);
    if (handle == INVALID_HANDLE_VALUE) {
        return -1;
    }
    // Checked on what was opened: the path may have changed since it was
    // looked at.
    const std::optional<bool> directory = IsDirectory(handle);
    if (!directory) {
        return Fail(handle, EACCES);
    }
    if (*directory && (flags & _O_WRONLY) != 0) {
        return Fail(handle, EISDIR);
    }
    if ((flags & _O_TRUNC) != 0 && !*directory) {
        FILE_END_OF_FILE_INFO empty{};
        if (!SetFileInformationByHandle(handle, FileEndOfFileInfo, &empty, sizeof empty)) {
            return Fail(handle, ErrnoOf(GetLastError()));
        }
    }
    return AdoptHandle(handle, (flags & _O_APPEND) != 0);
}

bool HostFs::Exists(const std::string& path) const {
    const HANDLE handle = OpenFor(*this, path, 0, true);
    if (handle == INVALID_HANDLE_VALUE) {
        return false;
    }
    CloseHandle(handle);
    return true;
}

bool HostFs::DirectoryOrMissing(const std::string& path) const {
    const HANDLE handle = OpenFor(*this, path, 0, false);
    if (handle == INVALID_HANDLE_VALUE) {
        return true;
    }
    const std::optional<bool> directory = IsDirectory(handle);
    CloseHandle(handle);
    return directory.value_or(true);
}

bool HostFs::DanglingLink(const std::string& path) const {
    // A served folder follows no link at all, so none of its links leads
    // anywhere to be missing.
    if (confined()) {
        return false;
    }
    const HANDLE handle = OpenAnywhere(path, 0, OPEN_EXISTING, false);
    if (handle != INVALID_HANDLE_VALUE) {
        CloseHandle(handle);
        return false;
    }
    return errno == ENOENT && Exists(path);
}

}  // namespace quorvel::platform
