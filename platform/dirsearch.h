// Directory search with the classic name-pattern rule: a search for a path
// followed by "*.*" lists the entries of the path's directory whose names
// begin with the path's last component.
#pragma once

#include <dirent.h>

#include <cstdint>
#include <memory>
#include <string>

namespace quorvel::platform {

struct DirEntry {
    std::string name;
    bool is_directory = false;
    std::uint64_t size = 0;
    // Seconds since the epoch. Where the file system keeps no creation time,
    // the last-write time stands in for it.
    std::int64_t created = 0;
    std::int64_t accessed = 0;
    std::int64_t written = 0;
};

class DirSearch {
  public:
    // Starts a search for `path` followed by "*.*". Returns no search when
    // the directory cannot be read or holds no matching entry; otherwise the
    // first match is in `first`.
    static std::unique_ptr<DirSearch> Start(const std::string& path, DirEntry* first);
    ~DirSearch();
    DirSearch(const DirSearch&) = delete;
    DirSearch& operator=(const DirSearch&) = delete;

    // The next matching entry; false once there are no more.
    bool Next(DirEntry* entry);

  private:
    DirSearch(DIR* dir, std::string directory, std::string prefix);

    DIR* dir_;
    std::string directory_;
    std::string prefix_;
};

// True when the path names an existing file or directory.
bool PathExists(const std::string& path);
// True when the path is a directory or cannot be looked at.
bool DirectoryOrMissing(const std::string& path);

struct CalendarTime {
    int second = 0;
    int minute = 0;
    int hour = 0;
    int day = 0;    // 1 to 31
    int month = 0;  // 1 to 12
    int year = 0;   // e.g. 2004
};

CalendarTime LocalCalendarTime(std::int64_t seconds);

}  // namespace quorvel::platform
