/*
 * Reads a file whole, and replaces one through a new file beside it, with Win32 calls on names
 * turned into UTF-16. A replace tries new names until one is free, then writes, flushes and closes
 * that file before moving it over the old one. Up to the move the old file is untouched, so each
 * failure after the create only has to delete the new file.
 */
#include <windows.h>

#include <algorithm>
#include <cstdio>
#include <optional>

#include "handles_windows.h"
#include "hostfile.h"
#include "utf16_windows.h"
#include "whole_file.h"

namespace quorvel::platform {
namespace {

// Takes a Win32 error code, not an errno: the code goes through ErrnoOf before the text is made.
std::string Because(const std::string& what, DWORD error) {
    return what + ": " + ErrorText(ErrnoOf(error));
}

// Names for the new file beside the old: tried until one is free, as
// mkstemp does.
std::string TempName(const std::string& file, unsigned attempt) {
    LARGE_INTEGER now{};
    QueryPerformanceCounter(&now);
    char suffix[16];
    // The mask keeps 24 bits, so at most six hex digits: with the dot and the closing null that is
    // 8 of the 16 characters. The attempt number is mixed in so that a retry gets another name
    // even if the counter has not moved on.
    std::snprintf(
        suffix, sizeof suffix, ".%06lx",
        static_cast<unsigned long>(
            (now.QuadPart ^ GetCurrentProcessId() * 2654435761u ^ attempt * 40503u) & 0xffffff));
    return file + suffix;
}

constexpr unsigned kTempAttempts = 100;

}  // namespace

WholeRead ReadWholeFile(const std::string& file, std::string* data, std::string* error) {
    const std::optional<std::wstring> name = Utf16(file);
    if (!name) {
        *error = Because("cannot open " + file, ERROR_INVALID_NAME);
        return WholeRead::kFailed;
    }
    // Shared every way: a reader never stands in the way of a replace.
    const HANDLE handle = CreateFileW(name->c_str(), GENERIC_READ,
                                      FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE,
                                      nullptr, OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr);
    if (handle == INVALID_HANDLE_VALUE) {
        // Kept at once, as later calls may overwrite the thread's last error.
        const DWORD failure = GetLastError();
        if (failure == ERROR_FILE_NOT_FOUND || failure == ERROR_PATH_NOT_FOUND) {
            return WholeRead::kMissing;
        }
        *error = Because("cannot open " + file, failure);
        return WholeRead::kFailed;
    }
    data->clear();
    char chunk[4096];
    for (;;) {
        DWORD got = 0;
        if (!::ReadFile(handle, chunk, sizeof chunk, &got, nullptr)) {
            *error = Because("cannot read " + file, GetLastError());
            CloseHandle(handle);
            return WholeRead::kFailed;
        }
        // A read that succeeds with no bytes is the end of the file.
        if (got == 0) {
            break;
        }
        data->append(chunk, got);
    }
    CloseHandle(handle);
    return WholeRead::kRead;
}

bool ReplaceWholeFile(const std::string& file, const std::string& data, std::string* error) {
    const std::optional<std::wstring> target = Utf16(file);
    if (!target) {
        *error = Because("cannot create a file beside " + file, ERROR_INVALID_NAME);
        return false;
    }
    std::string temp;
    std::wstring temp_name;
    HANDLE handle = INVALID_HANDLE_VALUE;
    for (unsigned attempt = 0; attempt < kTempAttempts && handle == INVALID_HANDLE_VALUE;
         ++attempt) {
        temp = TempName(file, attempt);
        temp_name = *Utf16(temp);
        // CREATE_NEW fails on a name that exists, so a file already there is never opened or
        // overwritten.
        handle = CreateFileW(temp_name.c_str(), GENERIC_WRITE, 0, nullptr, CREATE_NEW,
                             FILE_ATTRIBUTE_NORMAL, nullptr);
        // Only a taken name is worth another attempt; other failures, such as a denied folder, end
        // the loop at once.
        if (handle == INVALID_HANDLE_VALUE && GetLastError() != ERROR_FILE_EXISTS &&
            GetLastError() != ERROR_ALREADY_EXISTS) {
            break;
        }
    }
    if (handle == INVALID_HANDLE_VALUE) {
        *error = Because("cannot create a file beside " + file, GetLastError());
        return false;
    }
    const auto abandon = [&](const char* what) {
        *error = Because(std::string(what) + " " + temp, GetLastError());
        // Closed before the delete: the handle shares nothing, so the file cannot be deleted while
        // it is open.
        CloseHandle(handle);
        DeleteFileW(temp_name.c_str());
        return false;
    };
    for (std::size_t done = 0; done < data.size();) {
        DWORD wrote = 0;
        // WriteFile counts in a DWORD, so a piece is at most 1 GiB: 2.5 GiB goes as 1, 1 and 0.5.
        // Without the limit, a size of exactly 4 GiB would be cast to 0.
        const auto piece = static_cast<DWORD>(std::min<std::size_t>(data.size() - done, 1u << 30));
        if (!::WriteFile(handle, data.data() + done, piece, &wrote, nullptr) || wrote == 0) {
            return abandon("cannot write");
        }
        done += wrote;
    }
    if (!FlushFileBuffers(handle)) {
        return abandon("cannot flush");
    }
    // The move needs the handle closed as well, for it was opened without sharing.
    if (!CloseHandle(handle)) {
        *error = Because("cannot close " + temp, GetLastError());
        DeleteFileW(temp_name.c_str());
        return false;
    }
    // Write-through: the move is on the disk when the call returns, as the
    // flush of the folder makes it on POSIX.
    if (!MoveFileExW(temp_name.c_str(), target->c_str(),
                     MOVEFILE_REPLACE_EXISTING | MOVEFILE_WRITE_THROUGH)) {
        *error = Because("cannot replace " + file, GetLastError());
        DeleteFileW(temp_name.c_str());
        return false;
    }
    return true;
}

}  // namespace quorvel::platform
