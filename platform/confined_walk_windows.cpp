#include "confined_walk_windows.h"

#include <winternl.h>

#include <cerrno>
#include <utility>
#include <vector>

#include "handles_windows.h"
#include "path_rules_windows.h"
#include "utf16_windows.h"

namespace quorvel::platform {
namespace {

constexpr NTSTATUS kFileIsADirectory = static_cast<NTSTATUS>(0xC00000BA);
// What a folder on the way is opened with: enough to open what is in it.
constexpr ACCESS_MASK kPassThrough = FILE_TRAVERSE | FILE_READ_ATTRIBUTES | SYNCHRONIZE;
// Others may read, write, rename and delete what the target holds, as on
// Linux: a rebuilt program replaces the one being loaded.
constexpr ULONG kShareAll = FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE;

FinalPathQuery& FinalPathFake() {
    static FinalPathQuery fake;
    return fake;
}

AttributesQuery& AttributesFake() {
    static AttributesQuery fake;
    return fake;
}

std::optional<std::wstring> FinalPathOf(HANDLE handle) {
    return FinalPathFake() ? FinalPathFake()(handle) : SystemFinalPath(handle);
}

std::optional<DWORD> AttributesOf(HANDLE handle) {
    return AttributesFake() ? AttributesFake()(handle) : SystemAttributes(handle);
}

HANDLE Refuse(HANDLE handle, int error) {
    if (handle != INVALID_HANDLE_VALUE) {
        CloseHandle(handle);
    }
    errno = error;
    return INVALID_HANDLE_VALUE;
}

class Held {
  public:
    Held() = default;
    ~Held() { Close(); }
    Held(const Held&) = delete;
    Held& operator=(const Held&) = delete;

    void Reset(HANDLE handle) {
        Close();
        handle_ = handle;
    }

  private:
    void Close() {
        if (handle_ != INVALID_HANDLE_VALUE) {
            CloseHandle(handle_);
        }
    }

    HANDLE handle_ = INVALID_HANDLE_VALUE;
};

// `name` in the folder `dir`, opened relative to that handle and never
// through a link or junction: the link itself is opened instead. An empty
// name opens `dir` itself.
HANDLE OpenIn(HANDLE dir, const std::wstring& name, ACCESS_MASK access, ULONG disposition,
              ULONG options) {
    if (name.size() > 32767) {
        return Refuse(INVALID_HANDLE_VALUE, ENAMETOOLONG);
    }
    UNICODE_STRING text{};
    text.Buffer = const_cast<PWSTR>(name.c_str());
    text.Length = static_cast<USHORT>(name.size() * sizeof(wchar_t));
    text.MaximumLength = text.Length;
    OBJECT_ATTRIBUTES attributes{};
    InitializeObjectAttributes(&attributes, &text, OBJ_CASE_INSENSITIVE, dir, nullptr);
    IO_STATUS_BLOCK io{};
    HANDLE handle = INVALID_HANDLE_VALUE;
    // No security descriptor: a new file gets the rights its folder gives.
    const NTSTATUS status =
        NtCreateFile(&handle, access | FILE_READ_ATTRIBUTES | SYNCHRONIZE, &attributes, &io,
                     nullptr, FILE_ATTRIBUTE_NORMAL, kShareAll, disposition,
                     options | FILE_OPEN_REPARSE_POINT | FILE_SYNCHRONOUS_IO_NONALERT, nullptr, 0);
    if (status < 0) {
        const int error =
            status == kFileIsADirectory ? EISDIR : ErrnoOf(RtlNtStatusToDosError(status));
        return Refuse(INVALID_HANDLE_VALUE, error);
    }
    return handle;
}

// 0 when `handle` may be served as a part of the path: no link or junction
// (unless `link_ok`), and its final path inside the root's; else the errno.
int Trespass(HANDLE handle, const std::wstring& root_path, bool link_ok) {
    const std::optional<DWORD> attributes = AttributesOf(handle);
    if (!attributes) {
        return ErrnoOf(GetLastError());
    }
    if ((*attributes & FILE_ATTRIBUTE_REPARSE_POINT) != 0 && !link_ok) {
        return EACCES;
    }
    const std::optional<std::wstring> path = FinalPathOf(handle);
    return path && InsideFolder(root_path, *path) ? 0 : EACCES;
}

}  // namespace

std::optional<std::wstring> SystemFinalPath(HANDLE handle) {
    std::wstring path(MAX_PATH, L'\0');
    for (;;) {
        const DWORD length =
            GetFinalPathNameByHandleW(handle, path.data(), static_cast<DWORD>(path.size()),
                                      FILE_NAME_NORMALIZED | VOLUME_NAME_NT);
        if (length == 0) {
            return std::nullopt;
        }
        const bool fits = length < path.size();
        path.resize(length);
        if (fits) {
            return path;
        }
    }
}

std::optional<DWORD> SystemAttributes(HANDLE handle) {
    FILE_ATTRIBUTE_TAG_INFO info{};
    if (!GetFileInformationByHandleEx(handle, FileAttributeTagInfo, &info, sizeof info)) {
        return std::nullopt;
    }
    return info.FileAttributes;
}

void FakeFinalPathForTesting(FinalPathQuery query) {
    FinalPathFake() = std::move(query);
}

void FakeAttributesForTesting(AttributesQuery query) {
    AttributesFake() = std::move(query);
}

HANDLE OpenInside(HANDLE root, const std::string& path, const WalkWish& wish) {
    const std::optional<std::wstring> wide = Utf16(path);
    if (!wide) {
        return Refuse(INVALID_HANDLE_VALUE, EINVAL);
    }
    if (wide->empty()) {
        return Refuse(INVALID_HANDLE_VALUE, ENOENT);
    }
    const PathStart start = StartOf(*wide);
    if (start != PathStart::kRelative && start != PathStart::kRooted) {
        return Refuse(INVALID_HANDLE_VALUE, EACCES);
    }
    const std::vector<std::wstring> given = Names(*wide);
    std::vector<std::wstring> names;
    for (const std::wstring& name : given) {
        if (name == L"..") {
            if (names.empty()) {
                return Refuse(INVALID_HANDLE_VALUE, EACCES);
            }
            names.pop_back();
        } else if (RefusedName(name)) {
            return Refuse(INVALID_HANDLE_VALUE, EACCES);
        } else if (name != L".") {
            names.push_back(name);
        }
    }
    const std::optional<std::wstring> root_path = FinalPathOf(root);
    if (!root_path) {
        return Refuse(INVALID_HANDLE_VALUE, EACCES);
    }
    HANDLE folder = root;
    Held held;
    for (std::size_t i = 0; i + 1 < names.size(); ++i) {
        const HANDLE next = OpenIn(folder, names[i], kPassThrough, FILE_OPEN, FILE_DIRECTORY_FILE);
        if (next == INVALID_HANDLE_VALUE) {
            return next;
        }
        if (const int error = Trespass(next, *root_path, false); error != 0) {
            return Refuse(next, error);
        }
        held.Reset(next);
        folder = next;
    }
    // A path that ends with "." or "..", a separator too, asks for a folder,
    // and none is ever made for it.
    const bool directory = names.empty() || given.back() == L"." || given.back() == L"..";
    const HANDLE end =
        OpenIn(folder, names.empty() ? std::wstring() : names.back(), wish.access,
               directory ? FILE_OPEN : wish.disposition, directory ? FILE_DIRECTORY_FILE : 0);
    if (end == INVALID_HANDLE_VALUE) {
        return end;
    }
    if (const int error = Trespass(end, *root_path, wish.link_at_end); error != 0) {
        return Refuse(end, error);
    }
    return end;
}

}  // namespace quorvel::platform
