// Where the target's paths lead on the PC: the whole file system, or one
// folder that stands in for "/", so that nothing outside it can be reached,
// not through "..", absolute paths or links either.
#pragma once

#include <cstdint>
#include <optional>
#include <string>

namespace quorvel::platform {

class HostFs {
  public:
    // The whole file system; relative paths start at the working folder.
    HostFs() = default;
    // Confined to `folder`. Nothing, with the reason in `error`, when the
    // folder cannot be opened or the system cannot confine paths to it: a
    // confined service never falls back to the whole file system.
    static std::optional<HostFs> Confined(const std::string& folder, std::string* error);

    ~HostFs();
    HostFs(HostFs&& other) noexcept;
    HostFs& operator=(HostFs&& other) noexcept;
    HostFs(const HostFs&) = delete;
    HostFs& operator=(const HostFs&) = delete;

    // Opens a file for the target with the OpenFile flags of hostfile.h and
    // returns its descriptor; a file it creates gets the rights a new file
    // of any program gets (0666 less the umask on POSIX, what its folder
    // passes on on Windows). Only regular files and directories are served,
    // never devices or pipes, nor anything on Linux's process file system
    // or what its magic links (/proc/self/fd/N, cwd, root) lead to, and the
    // open never waits (a FIFO would wait for a writer): anything else
    // fails with -1 and errno set.
    int Open(const std::string& path, int flags) const;

    // True when the path names an existing file, directory or link.
    bool Exists(const std::string& path) const;
    // True when the path is a directory or cannot be looked at.
    bool DirectoryOrMissing(const std::string& path) const;
    // True when the path is a link whose end, followed, is missing.
    bool DanglingLink(const std::string& path) const;

    bool confined() const { return root_ != kNoRoot; }

    // The system's handle on the served folder, for the platform's own
    // sources: a descriptor, or a file handle as an integer.
    std::intptr_t root() const { return root_; }

  private:
    // No descriptor, and Windows' invalid handle too.
    static constexpr std::intptr_t kNoRoot = -1;

    explicit HostFs(std::intptr_t root) : root_(root) {}

    std::intptr_t root_ = kNoRoot;
};

}  // namespace quorvel::platform
