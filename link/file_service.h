// What the target holds through its file and directory requests: its open
// files and its listing, the file a dump order opened, the load the progress
// bar follows, and the stream its requests and replies pass through.
#pragma once

#include <cstdint>
#include <memory>
#include <set>
#include <string>

#include "link_mode.h"
#include "platform/dirsearch.h"
#include "platform/hostfs.h"
#include "request_stream.h"

namespace quorvel {

class FileService {
  public:
    FileService() = default;
    // What the target still holds is closed with the link it came through.
    ~FileService() { CloseAll(); }
    FileService(const FileService&) = delete;
    FileService& operator=(const FileService&) = delete;

    bool IsTargetFd(std::int32_t fd) const;
    // Whether there is a file, folder or link with something behind it at
    // the path: what an overwrite would replace.
    bool PathExists(const std::string& path) const;
    // Opens a file for the target with the flags of hostfile.h; -1 with the
    // reason in `error` when it cannot. A file is only ever created where
    // nothing is: never through a symbolic link that leads to nothing.
    int Open(const std::string& path, int flags, std::string* error) const;
    // Closes every file and listing the target still holds.
    void CloseAll();

    // A listing: its start answers whether the path is a folder (or
    // missing), each read fills one entry of the dread reply after its
    // header and answers whether there was one, and its close ends it.
    std::int32_t StartListing(const std::string& path);
    std::int32_t ReadListing(std::uint8_t* reply);
    void CloseListing();

    // Where the target's "host:" paths lead: the whole file system unless a
    // front end confines them to one folder.
    platform::HostFs host_fs;
    // Descriptors that the target's own open requests returned and that are
    // still open: the only ones its other requests may touch.
    std::set<int> target_fds;
    // The file a dump order opened, so its close can say the dump is done.
    std::int32_t dump_fd = -1;
    std::int32_t dump_mode = kIdle;
    std::uint32_t dump_order = 0;
    // The path of the target's latest open request, as it asked for it.
    std::string open_path;
    // What the latest open returned, and for a tracked load the whole KiB
    // of its file and of what has been sent.
    std::int32_t file_fd = -1;
    std::int32_t file_kb = 0;
    std::int32_t sent_kb = 0;
    // The tracked load's timing on the link's clock, from its first read,
    // and its speed in kb/s.
    std::uint8_t timing = 0;
    std::int32_t tick_start = 0;
    std::int32_t tick_last = 0;
    std::int32_t speed = 0;
    std::unique_ptr<platform::DirSearch> dir_handle;
    platform::DirEntry dir_entry;
    std::uint8_t dir_more = 0;
    RequestStream stream;
};

}  // namespace quorvel
