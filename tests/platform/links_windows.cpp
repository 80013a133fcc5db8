// The C++ library of mingw-w64 makes no symbolic link on Windows, so the
// system is asked directly. Wine's CreateSymbolicLinkW answers yes and makes
// nothing, and Wine sets no reparse point, so each link is looked for once
// made.
#include <windows.h>
#include <winioctl.h>

#include <cstring>

#include "links.h"

namespace quorvel::test {
namespace {

// A mount point's reparse data, as FSCTL_SET_REPARSE_POINT takes it: the
// target's NT path and the path shown for it, each ended by a zero.
struct MountPoint {
    DWORD tag;
    WORD data_length;
    WORD reserved;
    WORD substitute_offset;
    WORD substitute_length;
    WORD print_offset;
    WORD print_length;
    WCHAR paths[1024];
};

std::string Failure(const char* what) {
    return std::string(what) + " failed: error " + std::to_string(GetLastError());
}

}  // namespace

bool IsLink(const std::filesystem::path& path) {
    const DWORD attributes = GetFileAttributesW(path.c_str());
    return attributes != INVALID_FILE_ATTRIBUTES &&
           (attributes & FILE_ATTRIBUTE_REPARSE_POINT) != 0;
}

// A link to a folder and a junction are folders to remove; removing them
// leaves what they lead to as it is.
Links::~Links() {
    for (auto link = made_.rbegin(); link != made_.rend(); ++link) {
        const DWORD attributes = GetFileAttributesW(link->c_str());
        if (attributes != INVALID_FILE_ATTRIBUTES && (attributes & FILE_ATTRIBUTE_DIRECTORY) != 0) {
            RemoveDirectoryW(link->c_str());
        } else {
            DeleteFileW(link->c_str());
        }
    }
}

bool Links::Symbolic(const std::filesystem::path& to, const std::filesystem::path& at, bool folder,
                     std::string* why) {
    const std::filesystem::path target = std::filesystem::path(to).make_preferred();
    const DWORD flags =
        SYMBOLIC_LINK_FLAG_ALLOW_UNPRIVILEGED_CREATE | (folder ? SYMBOLIC_LINK_FLAG_DIRECTORY : 0);
    if (CreateSymbolicLinkW(at.c_str(), target.c_str(), flags) == 0) {
        *why = Failure("CreateSymbolicLinkW");
        return false;
    }
    made_.push_back(at);
    if (!IsLink(at)) {
        *why = "CreateSymbolicLinkW answered yes and made no link";
        return false;
    }
    return true;
}

bool Links::Junction(const std::filesystem::path& to, const std::filesystem::path& at,
                     std::string* why) {
    const std::wstring shown = std::filesystem::absolute(to).make_preferred().wstring();
    const std::wstring substitute = L"\\??\\" + shown;
    MountPoint data{};
    const std::size_t substitute_bytes = substitute.size() * sizeof(WCHAR);
    const std::size_t shown_bytes = shown.size() * sizeof(WCHAR);
    if (substitute_bytes + shown_bytes + 2 * sizeof(WCHAR) > sizeof data.paths) {
        *why = "the target's path is too long for a junction";
        return false;
    }
    data.tag = IO_REPARSE_TAG_MOUNT_POINT;
    data.substitute_offset = 0;
    data.substitute_length = static_cast<WORD>(substitute_bytes);
    data.print_offset = static_cast<WORD>(substitute_bytes + sizeof(WCHAR));
    data.print_length = static_cast<WORD>(shown_bytes);
    std::memcpy(data.paths, substitute.c_str(), substitute_bytes);
    std::memcpy(reinterpret_cast<char*>(data.paths) + data.print_offset, shown.c_str(),
                shown_bytes);
    // The four offsets and lengths, both paths and their zeros.
    data.data_length =
        static_cast<WORD>(4 * sizeof(WORD) + substitute_bytes + shown_bytes + 2 * sizeof(WCHAR));
    const DWORD header = sizeof data.tag + sizeof data.data_length + sizeof data.reserved;

    if (CreateDirectoryW(at.c_str(), nullptr) == 0) {
        *why = Failure("CreateDirectoryW");
        return false;
    }
    made_.push_back(at);
    const HANDLE folder =
        CreateFileW(at.c_str(), GENERIC_WRITE, 0, nullptr, OPEN_EXISTING,
                    FILE_FLAG_BACKUP_SEMANTICS | FILE_FLAG_OPEN_REPARSE_POINT, nullptr);
    if (folder == INVALID_HANDLE_VALUE) {
        *why = Failure("CreateFileW");
        return false;
    }
    DWORD returned = 0;
    const BOOL set = DeviceIoControl(folder, FSCTL_SET_REPARSE_POINT, &data,
                                     header + data.data_length, nullptr, 0, &returned, nullptr);
    *why = set ? "the junction was set and is not there" : Failure("FSCTL_SET_REPARSE_POINT");
    CloseHandle(folder);
    return set != 0 && IsLink(at);
}

}  // namespace quorvel::test
