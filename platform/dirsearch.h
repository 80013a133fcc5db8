// Directory search with the classic name-pattern rule: a search for a path
// followed by "*.*" lists the entries of the path's directory whose names
// begin with the path's last component, compared as the system compares
// names (case counts on Linux, not on Windows).
#pragma once

#include <cstdint>
#include <memory>
#include <string>

#include "hostfs.h"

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
    // Starts a search for `path` followed by "*.*", with paths resolved by
    // `fs`, which must outlive the search. Returns no search when the
    // directory cannot be read, is one the system keeps for itself (Linux's
    // process file system) or holds no matching entry; otherwise the first
    // match is in `first`.
    static std::unique_ptr<DirSearch> Start(const HostFs& fs, const std::string& path,
                                            DirEntry* first);
    ~DirSearch();
    DirSearch(const DirSearch&) = delete;
    DirSearch& operator=(const DirSearch&) = delete;

    // The next matching entry; false once there are no more.
    bool Next(DirEntry* entry);

  private:
    // The system's open directory and what the search looks for in it.
    struct Listing;

    explicit DirSearch(std::unique_ptr<Listing> listing);

    std::unique_ptr<Listing> listing_;
};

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
