/*
 * Gives Win32 file handles small descriptor numbers and carries read, write, seek and close on
 * them. AdoptHandle puts a handle into a process-wide table, the other calls look it up there
 * through SlotOf, and CloseFile empties the slot for reuse. Each slot also remembers whether its
 * file appends, which decides where WriteFile writes and what WritePosition reports. Win32
 * failures are turned into errno values by ErrnoOf, so callers see -1 and errno as on POSIX.
 */
#include <fcntl.h>
#include <windows.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <vector>

#include "handles_windows.h"
#include "hostfile.h"
#include "socket_errors_windows.h"

namespace quorvel::platform {
namespace {

// 0 to 2 are the standard streams' numbers everywhere else: no file gets one.
constexpr int kFirstDescriptor = 3;
// Windows bounds its handles by memory alone; a bound here keeps a leak from
// growing for ever and gives the link's reserve rule a limit to keep below.
constexpr int kMostDescriptors = 8192;

// A slot is free exactly when its handle is INVALID_HANDLE_VALUE; its index in the table is the
// descriptor number.
struct Slot {
    HANDLE handle = INVALID_HANDLE_VALUE;
    bool append = false;
};

// Used from the program's one thread, as everything of the link is.
std::vector<Slot>& Slots() {
    // The first three slots exist but are never filled, so index and descriptor number agree
    // without an offset.
    static std::vector<Slot> slots(kFirstDescriptor);
    return slots;
}

// The pointer leads into the vector, so it must not be kept across AdoptHandle, which may grow the
// table and move the slots. On failure errno is already set, and callers just return.
Slot* SlotOf(int fd) {
    std::vector<Slot>& slots = Slots();
    if (fd < kFirstDescriptor || static_cast<std::size_t>(fd) >= slots.size() ||
        slots[static_cast<std::size_t>(fd)].handle == INVALID_HANDLE_VALUE) {
        errno = EBADF;
        return nullptr;
    }
    return &slots[static_cast<std::size_t>(fd)];
}

// The most one ReadFile or WriteFile call moves.
DWORD Chunk(std::size_t count) {
    // A DWORD would drop the high bits of a count of 4 GiB or more. The cap of 1 GiB also lets the
    // result fit the 32-bit long of Windows; a larger request simply moves fewer bytes than asked.
    return static_cast<DWORD>(std::min<std::size_t>(count, 1u << 30));
}

}  // namespace

int AdoptHandle(HANDLE handle, bool append) {
    std::vector<Slot>& slots = Slots();
    // With 3 and 5 in use, 4 is found. With no gap the search stops at the end, whose index is the
    // next new number.
    const auto free = std::find_if(slots.begin() + kFirstDescriptor, slots.end(),
                                   [](const Slot& s) { return s.handle == INVALID_HANDLE_VALUE; });
    const auto fd = static_cast<int>(free - slots.begin());
    if (fd >= kMostDescriptors) {
        CloseHandle(handle);
        errno = EMFILE;
        return -1;
    }
    // Growing the vector invalidates `free`, so the slot is addressed by number from here on.
    if (free == slots.end()) {
        slots.emplace_back();
    }
    slots[static_cast<std::size_t>(fd)] = {handle, append};
    return fd;
}

HANDLE HandleOf(int fd) {
    const Slot* slot = SlotOf(fd);
    return slot != nullptr ? slot->handle : INVALID_HANDLE_VALUE;
}

// Several Win32 codes share one errno value, so the exact cause cannot be recovered from it. A
// code not listed becomes EIO.
int ErrnoOf(DWORD error) {
    switch (error) {
        case ERROR_FILE_NOT_FOUND:
        case ERROR_PATH_NOT_FOUND:
        case ERROR_INVALID_NAME:
        case ERROR_BAD_NETPATH:
        case ERROR_BAD_NET_NAME:
        case ERROR_INVALID_DRIVE:
            return ENOENT;
        case ERROR_ACCESS_DENIED:
        case ERROR_SHARING_VIOLATION:
        case ERROR_LOCK_VIOLATION:
        case ERROR_CANT_ACCESS_FILE:
            return EACCES;
        case ERROR_FILE_EXISTS:
        case ERROR_ALREADY_EXISTS:
            return EEXIST;
        case ERROR_DIRECTORY:
            return ENOTDIR;
        case ERROR_TOO_MANY_OPEN_FILES:
            return EMFILE;
        case ERROR_DISK_FULL:
        case ERROR_HANDLE_DISK_FULL:
            return ENOSPC;
        case ERROR_INVALID_HANDLE:
            return EBADF;
        case ERROR_NEGATIVE_SEEK:
        case ERROR_INVALID_PARAMETER:
            return EINVAL;
        case ERROR_NOT_ENOUGH_MEMORY:
        case ERROR_OUTOFMEMORY:
            return ENOMEM;
        case ERROR_WRITE_PROTECT:
            return EROFS;
        case ERROR_FILENAME_EXCED_RANGE:
            return ENAMETOOLONG;
        default:
            return EIO;
    }
}

int FailWithLastError() {
    // Must run before another Win32 call can replace the last error.
    errno = ErrnoOf(GetLastError());
    return -1;
}

int OpenWriteOnly() {
    return _O_WRONLY;
}
int OpenAppend() {
    return _O_APPEND;
}
int OpenCreate() {
    return _O_CREAT;
}
int OpenTruncate() {
    return _O_TRUNC;
}
int OpenExclusive() {
    return _O_EXCL;
}

long ReadFile(int fd, void* data, std::size_t count) {
    const HANDLE handle = HandleOf(fd);
    DWORD got = 0;
    if (handle == INVALID_HANDLE_VALUE) {
        return -1;
    }
    // The leading :: picks the Win32 function; without it this function would be named. End of
    // file reported as an error becomes 0, the usual sign of the end.
    if (!::ReadFile(handle, data, Chunk(count), &got, nullptr)) {
        return GetLastError() == ERROR_HANDLE_EOF ? 0 : FailWithLastError();
    }
    return static_cast<long>(got);
}

long WriteFile(int fd, const void* data, std::size_t count) {
    const Slot* slot = SlotOf(fd);
    if (slot == nullptr) {
        return -1;
    }
    // An offset of all ones writes at the end of the file, as the system
    // does for a handle opened to append only.
    OVERLAPPED at_end{};
    at_end.Offset = 0xFFFFFFFF;
    at_end.OffsetHigh = 0xFFFFFFFF;
    DWORD put = 0;
    if (!::WriteFile(slot->handle, data, Chunk(count), &put, slot->append ? &at_end : nullptr)) {
        return FailWithLastError();
    }
    return static_cast<long>(put);
}

long WriteAll(int fd, const void* data, std::size_t count) {
    const auto* bytes = static_cast<const char*>(data);
    std::size_t done = 0;
    while (done < count) {
        // Going through WriteFile keeps the append rule and the size cap: 1.5 GiB takes at least
        // two calls. A count of 0 returns 0 without looking at fd.
        const long n = WriteFile(fd, bytes + done, count - done);
        if (n <= 0) {
            return done > 0 ? static_cast<long>(done) : -1;
        }
        done += static_cast<std::size_t>(n);
    }
    return static_cast<long>(done);
}

std::int64_t SeekFile(int fd, std::int64_t offset, int origin) {
    static constexpr DWORD kMethod[] = {FILE_BEGIN, FILE_CURRENT, FILE_END};
    const HANDLE handle = HandleOf(fd);
    if (handle == INVALID_HANDLE_VALUE) {
        return -1;
    }
    // The origin indexes kMethod, so it is checked first.
    if (origin < 0 || origin > 2) {
        errno = EINVAL;
        return -1;
    }
    LARGE_INTEGER distance{};
    distance.QuadPart = offset;
    LARGE_INTEGER position{};
    // The new position counts from the start of the file: offset -1 from the end of a 10-byte file
    // gives 9.
    if (!SetFilePointerEx(handle, distance, &position, kMethod[origin])) {
        return FailWithLastError();
    }
    return position.QuadPart;
}

std::int64_t WritePosition(int fd) {
    const Slot* slot = SlotOf(fd);
    if (slot == nullptr) {
        return -1;
    }
    LARGE_INTEGER position{};
    // An appending descriptor's file pointer does not tell where the next write goes, so the size
    // is asked for. Otherwise a move by zero reads the pointer without changing it.
    const bool known = slot->append ? GetFileSizeEx(slot->handle, &position)
                                    : SetFilePointerEx(slot->handle, {}, &position, FILE_CURRENT);
    return known ? position.QuadPart : FailWithLastError();
}

int CloseFile(int fd) {
    Slot* slot = SlotOf(fd);
    if (slot == nullptr) {
        return -1;
    }
    // The slot is emptied before the handle is closed, so the number is free even when CloseHandle
    // fails, and a second CloseFile gets EBADF.
    const HANDLE handle = slot->handle;
    *slot = Slot{};
    return CloseHandle(handle) ? 0 : FailWithLastError();
}

int DescriptorLimit() {
    // Numbers run from 3 to 8191, the last one AdoptHandle gives out.
    return kMostDescriptors;
}

// The C run-time's table ends before the network's error numbers.
std::string ErrorText(int error) {
    // Network errors are looked up first; null sends the number on to strerror.
    const char* text = SocketErrorText(error);
    return text != nullptr ? text : std::strerror(error);
}

}  // namespace quorvel::platform
