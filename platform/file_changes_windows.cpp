#include <windows.h>

#include "file_changes.h"
#include "handles_windows.h"
#include "hostfile.h"
#include "utf16_windows.h"

namespace quorvel::platform {
namespace {

// A name made, renamed or taken away, and a file written or grown: a
// linker's output, however it writes it.
constexpr DWORD kChanges =
    FILE_NOTIFY_CHANGE_FILE_NAME | FILE_NOTIFY_CHANGE_LAST_WRITE | FILE_NOTIFY_CHANGE_SIZE;

HANDLE HandleOf(const Waitable& source) {
    return reinterpret_cast<HANDLE>(source.handle);
}

bool FolderIsThere(const std::string& folder) {
    const std::optional<std::wstring> wide = Utf16(folder);
    if (!wide) {
        return false;
    }
    const DWORD attributes = GetFileAttributesW(wide->c_str());
    return attributes != INVALID_FILE_ATTRIBUTES && (attributes & FILE_ATTRIBUTE_DIRECTORY) != 0;
}

// Taken away while watched, the folder may wait for its last handle, the
// watch's own, before its name goes: it is pending deletion until then.
bool DeletePending(HANDLE watched) {
    FILE_STANDARD_INFO info{};
    return GetFileInformationByHandleEx(watched, FileStandardInfo, &info, sizeof info) != 0 &&
           info.DeletePending != 0;
}

}  // namespace

std::unique_ptr<FileChanges> FileChanges::Open(const std::string& folder, std::string* error) {
    const std::optional<std::wstring> wide = Utf16(folder);
    if (!wide) {
        *error = "cannot watch the folder " + folder + ": its name is not UTF-8";
        return nullptr;
    }
    const HANDLE handle = FindFirstChangeNotificationW(wide->c_str(), FALSE, kChanges);
    if (handle == INVALID_HANDLE_VALUE) {
        *error = "cannot watch the folder " + folder + ": " + ErrorText(ErrnoOf(GetLastError()));
        return nullptr;
    }
    return std::unique_ptr<FileChanges>(new FileChanges(
        Waitable{Waitable::Kind::kFileChanges, reinterpret_cast<std::intptr_t>(handle)}, folder));
}

FileChanges::~FileChanges() {
    if (source_.kind != Waitable::Kind::kNone) {
        FindCloseChangeNotification(HandleOf(source_));
    }
}

// Windows tells that the folder changed, not which name: every change may
// have been the file's. Once the folder is gone its handle would stay
// signalled, so it is closed and the source watches nothing from then on.
FileChanges::News FileChanges::Take(const std::string&) {
    News news;
    if (source_.kind == Waitable::Kind::kNone) {
        return news;
    }
    if (WaitForSingleObject(HandleOf(source_), 0) != WAIT_OBJECT_0) {
        return news;
    }
    news.named = true;
    if (!FolderIsThere(folder_) || DeletePending(HandleOf(source_)) ||
        FindNextChangeNotification(HandleOf(source_)) == 0) {
        news.folder_gone = true;
        FindCloseChangeNotification(HandleOf(source_));
        source_ = Waitable{};
    }
    return news;
}

}  // namespace quorvel::platform
