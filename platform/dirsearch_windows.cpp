#include <windows.h>

#include <vector>

#include "dirsearch.h"
#include "handles_windows.h"
#include "hostfile.h"
#include "utf16_windows.h"

namespace quorvel::platform {
namespace {

// 100-nanosecond steps from 1601 to 1970.
constexpr std::int64_t kEpochInFileTime = 116444736000000000;
constexpr std::int64_t kStepsPerSecond = 10000000;

std::int64_t Seconds(const LARGE_INTEGER& file_time) {
    const std::int64_t steps = file_time.QuadPart - kEpochInFileTime;
    // Rounded down, so that an instant before 1970 keeps its second.
    return steps / kStepsPerSecond - (steps % kStepsPerSecond < 0 ? 1 : 0);
}

bool Separator(char c) {
    return c == '/' || c == '\\';
}

// Letter case does not count, as in every name Windows compares.
bool Begins(const std::wstring& name, const std::wstring& prefix) {
    const int length = static_cast<int>(prefix.size());
    return prefix.empty() ||
           (name.size() >= prefix.size() &&
            CompareStringOrdinal(name.data(), length, prefix.data(), length, TRUE) == CSTR_EQUAL);
}

}  // namespace

// The folder is read through its handle, opened by the served file system's
// rules, so that a listing goes nowhere an open could not; its names are
// matched here rather than by a system pattern, which would match short
// names and take '?' and '*' in the path as wildcards.
struct DirSearch::Listing {
    Listing(int fd, std::wstring prefix) : fd(fd), prefix(std::move(prefix)) {}
    ~Listing() { CloseFile(fd); }
    Listing(const Listing&) = delete;
    Listing& operator=(const Listing&) = delete;

    int fd;
    std::wstring prefix;
    // Records of the folder as the system hands them out, a buffer at a time.
    std::vector<LONGLONG> records = std::vector<LONGLONG>(8192);
    std::size_t next = 0;
    bool have_records = false;
};

DirSearch::DirSearch(std::unique_ptr<Listing> listing) : listing_(std::move(listing)) {}

DirSearch::~DirSearch() = default;

std::unique_ptr<DirSearch> DirSearch::Start(const HostFs& fs, const std::string& path,
                                            DirEntry* first) {
    std::size_t cut = path.size();
    while (cut > 0 && !Separator(path[cut - 1])) {
        --cut;
    }
    // "C:name" lists C:'s own folder.
    if (cut == 0 && path.size() >= 2 && path[1] == ':') {
        cut = 2;
    }
    const std::string directory = cut == 0 ? "." : path.substr(0, cut);
    const std::optional<std::wstring> prefix = Utf16(path.substr(cut));
    if (!prefix) {
        return nullptr;
    }
    const int fd = fs.Open(directory, kOpenReadOnly);
    if (fd < 0) {
        return nullptr;
    }
    std::unique_ptr<DirSearch> search(new DirSearch(std::make_unique<Listing>(fd, *prefix)));
    if (!search->Next(first)) {
        return nullptr;
    }
    return search;
}

bool DirSearch::Next(DirEntry* entry) {
    Listing& l = *listing_;
    for (;;) {
        if (!l.have_records) {
            // The first call on a new handle starts at the folder's start;
            // a file's handle is refused here, so that only folders list.
            l.have_records = GetFileInformationByHandleEx(
                HandleOf(l.fd), FileFullDirectoryInfo, l.records.data(),
                static_cast<DWORD>(l.records.size() * sizeof(LONGLONG)));
            l.next = 0;
            if (!l.have_records) {
                return false;
            }
        }
        const auto* record = reinterpret_cast<const FILE_FULL_DIR_INFO*>(
            reinterpret_cast<const char*>(l.records.data()) + l.next);
        if (record->NextEntryOffset == 0) {
            l.have_records = false;
        } else {
            l.next += record->NextEntryOffset;
        }
        const std::wstring name(record->FileName, record->FileNameLength / sizeof(wchar_t));
        if (!Begins(name, l.prefix)) {
            continue;
        }
        DirEntry next;
        next.name = Utf8(name);
        next.is_directory = (record->FileAttributes & FILE_ATTRIBUTE_DIRECTORY) != 0;
        next.size = next.is_directory ? 0 : static_cast<std::uint64_t>(record->EndOfFile.QuadPart);
        next.created = Seconds(record->CreationTime);
        next.accessed = Seconds(record->LastAccessTime);
        next.written = Seconds(record->LastWriteTime);
        *entry = std::move(next);
        return true;
    }
}

CalendarTime LocalCalendarTime(std::int64_t seconds) {
    ULARGE_INTEGER steps{};
    steps.QuadPart = static_cast<ULONGLONG>(seconds * kStepsPerSecond + kEpochInFileTime);
    const FILETIME file_time{steps.LowPart, steps.HighPart};
    SYSTEMTIME universal{};
    SYSTEMTIME local{};
    // The time zone's rule for that date, summer time included, as
    // localtime_r gives it on POSIX.
    if (!FileTimeToSystemTime(&file_time, &universal) ||
        !SystemTimeToTzSpecificLocalTime(nullptr, &universal, &local)) {
        return {};
    }
    return {local.wSecond, local.wMinute, local.wHour, local.wDay, local.wMonth, local.wYear};
}

}  // namespace quorvel::platform
