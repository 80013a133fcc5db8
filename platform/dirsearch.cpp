/*
 * Lists the entries of one directory whose names begin with a prefix, and answers small questions
 * about paths and local time. Start splits the path, opens the directory and fetches the first
 * match; Next continues on the same directory stream, which the destructor closes. Matches come in
 * readdir's order, unsorted.
 */
#include "dirsearch.h"

#include <fcntl.h>
#include <sys/stat.h>

#include <ctime>

namespace quorvel::platform {
namespace {

bool Describe(const std::string& path, DirEntry* entry) {
    struct statx info {};
    // Follows a link first; if its target cannot be reached, the second call describes the link
    // itself.
    if (statx(AT_FDCWD, path.c_str(), 0, STATX_BASIC_STATS | STATX_BTIME, &info) != 0 &&
        statx(AT_FDCWD, path.c_str(), AT_SYMLINK_NOFOLLOW, STATX_BASIC_STATS | STATX_BTIME,
              &info) != 0) {
        return false;
    }
    entry->is_directory = S_ISDIR(info.stx_mode);
    entry->size = entry->is_directory ? 0 : info.stx_size;
    entry->accessed = info.stx_atime.tv_sec;
    entry->written = info.stx_mtime.tv_sec;
    // Not every filesystem records a creation time; the last write stands in for it.
    entry->created = (info.stx_mask & STATX_BTIME) ? info.stx_btime.tv_sec : info.stx_mtime.tv_sec;
    return true;
}

}  // namespace

DirSearch::DirSearch(DIR* dir, std::string directory, std::string prefix)
    : dir_(dir), directory_(std::move(directory)), prefix_(std::move(prefix)) {}

DirSearch::~DirSearch() {
    closedir(dir_);
}

std::unique_ptr<DirSearch> DirSearch::Start(const std::string& path, DirEntry* first) {
    const auto slash = path.rfind('/');
    // The slash stays with the directory, so "/fo" searches "/" for "fo"; "logs/" leaves an empty
    // prefix, which matches every name.
    std::string directory = slash == std::string::npos ? "." : path.substr(0, slash + 1);
    std::string prefix = slash == std::string::npos ? path : path.substr(slash + 1);
    DIR* dir = opendir(directory.c_str());
    if (dir == nullptr) {
        return nullptr;
    }
    std::unique_ptr<DirSearch> search(new DirSearch(dir, std::move(directory), std::move(prefix)));
    // Null also means that nothing matched, so a returned search has always filled `first`.
    if (!search->Next(first)) {
        return nullptr;
    }
    return search;
}

bool DirSearch::Next(DirEntry* entry) {
    while (const dirent* found = readdir(dir_)) {
        const std::string name = found->d_name;
        if (name.compare(0, prefix_.size(), prefix_) != 0) {
            continue;
        }
        DirEntry next;
        next.name = name;
        const std::string full =
            directory_.back() == '/' ? directory_ + name : directory_ + "/" + name;
        Describe(full, &next);
        *entry = std::move(next);
        return true;
    }
    return false;
}

bool PathExists(const std::string& path) {
    struct stat info {};
    // lstat does not follow links, so a dangling link still exists here.
    return !path.empty() && lstat(path.c_str(), &info) == 0;
}

bool DirectoryOrMissing(const std::string& path) {
    struct stat info {};
    return stat(path.c_str(), &info) != 0 || S_ISDIR(info.st_mode);
}

CalendarTime LocalCalendarTime(std::int64_t seconds) {
    const time_t t = static_cast<time_t>(seconds);
    tm local{};
    localtime_r(&t, &local);
    // tm counts months from 0 and years from 1900: 0 and 124 become January 2024.
    return {local.tm_sec,  local.tm_min,     local.tm_hour,
            local.tm_mday, local.tm_mon + 1, local.tm_year + 1900};
}

}  // namespace quorvel::platform
