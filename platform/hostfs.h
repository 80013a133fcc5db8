// Where the target's paths lead on the PC: the whole file system, or one
// folder that stands in for "/", so that nothing outside it can be reached,
// not through "..", absolute paths or symbolic links either.
#pragma once

#include <optional>
#include <string>

namespace quorvel::platform {

class HostFs {
  public:
    // The whole file system; relative paths start at the working folder.
    HostFs() = default;
    // Confined to `folder`. Nothing, with the reason in `error`, when the
    // folder cannot be opened or the kernel cannot confine paths (no
    // openat2, or a policy refuses it): a confined service never falls back
    // to the whole file system.
    static std::optional<HostFs> Confined(const std::string& folder, std::string* error);

    ~HostFs();
    HostFs(HostFs&& other) noexcept;
    HostFs& operator=(HostFs&& other) noexcept;
    HostFs(const HostFs&) = delete;
    HostFs& operator=(const HostFs&) = delete;

    // Opens a file for the target with the OpenFile flags of hostfile.h; a
    // file it creates gets 0666 less the user's umask, as a new file of any
    // program does. Only regular files and directories are served, never
    // anything on the kernel's process file system nor what its magic links
    // (/proc/self/fd/N, cwd, root) lead to, and the open never waits (a FIFO
    // would wait for a writer): anything else fails with -1 and errno set.
    int Open(const std::string& path, int flags) const;

    // True when the path names an existing file, directory or link.
    bool Exists(const std::string& path) const;
    // True when the path is a directory or cannot be looked at.
    bool DirectoryOrMissing(const std::string& path) const;

    // A descriptor for `path` opened with the open(2) flags given, resolved
    // inside the root when confined and without following magic links
    // either way; -1 with errno on failure.
    int Resolve(const std::string& path, int flags) const;

    bool confined() const { return root_ >= 0; }

  private:
    explicit HostFs(int root) : root_(root) {}

    int root_ = -1;
};

// True when the descriptor lies on the kernel's process file system.
bool OnProcessFileSystem(int fd);

// Makes every openat2 of HostFs fail with `error`, as a kernel without it
// (ENOSYS) or a seccomp policy (EPERM) does; 0 asks the kernel again. Only
// tests call it, to reach the fallback on a kernel that has openat2.
void FailOpenat2ForTesting(int error);

}  // namespace quorvel::platform
