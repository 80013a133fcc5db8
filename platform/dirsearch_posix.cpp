/*
 * Lists the entries of one directory whose names begin with a given prefix, and breaks times down
 * into local calendar fields. Start splits the path at its last slash, opens the directory through
 * Resolve and hands it to a Listing, which closes it when the search is destroyed. Start and its
 * callers both draw entries through Next, which moves the directory's single read position
 * forward, so a search runs once and does not rewind.
 */
#include "dirsearch.h"

#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <ctime>

#include "hostfs_posix.h"

namespace quorvel::platform {
namespace {

// An entry's link is followed to what it names; a dangling one describes
// itself.
bool Describe(const HostFs& fs, const std::string& path, DirEntry* entry) {
    // O_PATH needs no read permission on the file itself and does not wait on a FIFO, so such
    // entries can be described too.
    int fd = Resolve(fs, path, O_PATH | O_CLOEXEC);
    if (fd < 0) {
        fd = Resolve(fs, path, O_PATH | O_NOFOLLOW | O_CLOEXEC);
    }
    if (fd < 0) {
        return false;
    }
    struct statx info {};
    const int result = statx(fd, "", AT_EMPTY_PATH, STATX_BASIC_STATS | STATX_BTIME, &info);
    close(fd);
    if (result != 0) {
        return false;
    }
    entry->is_directory = S_ISDIR(info.stx_mode);
    entry->size = entry->is_directory ? 0 : info.stx_size;
    entry->accessed = info.stx_atime.tv_sec;
    entry->written = info.stx_mtime.tv_sec;
    // The mask tells which fields the file system really filled in; without the birth-time bit,
    // stx_btime means nothing.
    entry->created = (info.stx_mask & STATX_BTIME) ? info.stx_btime.tv_sec : info.stx_mtime.tv_sec;
    return true;
}

}  // namespace

struct DirSearch::Listing {
    Listing(const HostFs& fs, DIR* dir, std::string directory, std::string prefix)
        : fs(fs), dir(dir), directory(std::move(directory)), prefix(std::move(prefix)) {}
    ~Listing() { closedir(dir); }
    Listing(const Listing&) = delete;
    Listing& operator=(const Listing&) = delete;

    const HostFs& fs;
    DIR* dir;
    std::string directory;
    std::string prefix;
};

DirSearch::DirSearch(std::unique_ptr<Listing> listing) : listing_(std::move(listing)) {}

DirSearch::~DirSearch() = default;

std::unique_ptr<DirSearch> DirSearch::Start(const HostFs& fs, const std::string& path,
                                            DirEntry* first) {
    // "logs/ab" gives "logs/" and "ab"; "ab" gives "." and "ab". The slash stays with the
    // directory so that "/ab" searches "/". A path ending in a slash leaves an empty prefix, which
    // matches every name, "." and ".." included.
    const auto slash = path.rfind('/');
    std::string directory = slash == std::string::npos ? "." : path.substr(0, slash + 1);
    std::string prefix = slash == std::string::npos ? path : path.substr(slash + 1);
    const int fd = Resolve(fs, directory, O_RDONLY | O_DIRECTORY | O_NONBLOCK | O_CLOEXEC);
    if (fd < 0) {
        return nullptr;
    }
    if (OnProcessFileSystem(fd)) {
        close(fd);
        return nullptr;
    }
    // On success the stream owns fd and closedir closes it; on failure fd is still ours to close.
    DIR* dir = fdopendir(fd);
    if (dir == nullptr) {
        close(fd);
        return nullptr;
    }
    std::unique_ptr<DirSearch> search(
        new DirSearch(std::make_unique<Listing>(fs, dir, std::move(directory), std::move(prefix))));
    if (!search->Next(first)) {
        return nullptr;
    }
    return search;
}

bool DirSearch::Next(DirEntry* entry) {
    const Listing& l = *listing_;
    while (const dirent* found = readdir(l.dir)) {
        const std::string name = found->d_name;
        // A name shorter than the prefix compares unequal: "ab" does not match "abc".
        if (name.compare(0, l.prefix.size(), l.prefix) != 0) {
            continue;
        }
        DirEntry next;
        next.name = name;
        const std::string full =
            l.directory.back() == '/' ? l.directory + name : l.directory + "/" + name;
        // An entry that cannot be described, such as one just removed, is still returned, with its
        // name and zero size and times.
        Describe(l.fs, full, &next);
        *entry = std::move(next);
        return true;
    }
    return false;
}

CalendarTime LocalCalendarTime(std::int64_t seconds) {
    const time_t t = static_cast<time_t>(seconds);
    tm local{};
    localtime_r(&t, &local);
    // tm counts months from 0 and years from 1900: 0 and 104 become 1 and 2004.
    return {local.tm_sec,  local.tm_min,     local.tm_hour,
            local.tm_mday, local.tm_mon + 1, local.tm_year + 1900};
}

}  // namespace quorvel::platform
