#include "hostfs.h"

#include <fcntl.h>
#include <linux/magic.h>
#include <linux/openat2.h>
#include <sys/stat.h>
#include <sys/statfs.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <utility>

namespace quorvel::platform {
namespace {

// openat2 with the resolve rules given, retried when the kernel asks.
int OpenAt2(int dir, const std::string& path, int flags, mode_t mode, std::uint64_t resolve) {
    open_how how{};
    how.flags = static_cast<std::uint64_t>(flags);
    // O_TMPFILE shares its bits with O_DIRECTORY; a mode with neither is refused.
    const bool creates = (flags & O_CREAT) != 0 || (flags & O_TMPFILE) == O_TMPFILE;
    how.mode = creates ? mode : 0;
    how.resolve = resolve;
    for (;;) {
        const long fd = syscall(SYS_openat2, dir, path.c_str(), &how, sizeof how);
        // The kernel asks for a retry when a rename raced the resolution.
        if (fd >= 0 || errno != EAGAIN) {
            return static_cast<int>(fd);
        }
    }
}

// Closes `fd` and fails with `error`, keeping errno for the caller.
int Refuse(int fd, int error) {
    close(fd);
    errno = error;
    return -1;
}

bool ServedKind(mode_t mode) {
    return S_ISREG(mode) || S_ISDIR(mode);
}

}  // namespace

bool OnProcessFileSystem(int fd) {
    struct statfs info {};
    return fstatfs(fd, &info) == 0 && info.f_type == PROC_SUPER_MAGIC;
}

std::optional<HostFs> HostFs::Confined(const std::string& folder, std::string* error) {
    const int root = open(folder.c_str(), O_PATH | O_DIRECTORY | O_CLOEXEC);
    if (root < 0) {
        *error = "cannot open the folder " + folder + ": " + std::strerror(errno);
        return std::nullopt;
    }
    HostFs fs(root);
    const int probe = fs.Resolve(".", O_PATH | O_CLOEXEC);
    if (probe < 0) {
        *error = errno == ENOSYS || errno == EINVAL || errno == E2BIG
                     ? "this kernel cannot confine paths to a folder (openat2 with "
                       "RESOLVE_IN_ROOT needs Linux 5.6 or later)"
                     : "cannot use the folder " + folder + ": " + std::strerror(errno);
        return std::nullopt;
    }
    close(probe);
    return fs;
}

HostFs::~HostFs() {
    if (root_ >= 0) {
        close(root_);
    }
}

HostFs::HostFs(HostFs&& other) noexcept : root_(std::exchange(other.root_, -1)) {}

HostFs& HostFs::operator=(HostFs&& other) noexcept {
    if (this != &other) {
        if (root_ >= 0) {
            close(root_);
        }
        root_ = std::exchange(other.root_, -1);
    }
    return *this;
}

int HostFs::Resolve(const std::string& path, int flags) const {
    // The magic links of /proc (fd/N, cwd, root, exe) lead to whatever the
    // program itself holds: its log, its settings, files that no longer
    // have a path. No check of where a path ended can tell those apart from
    // files the target may have, so they are never followed.
    if (root_ >= 0) {
        // RESOLVE_IN_ROOT treats the root as "/" for "..", absolute paths and
        // every link met on the way.
        return OpenAt2(root_, path, flags, 0666, RESOLVE_IN_ROOT | RESOLVE_NO_MAGICLINKS);
    }
    const int fd = OpenAt2(AT_FDCWD, path, flags, 0666, RESOLVE_NO_MAGICLINKS);
    // Kernels before 5.6 lack openat2; there the checks of Open are all.
    if (fd < 0 && errno == ENOSYS) {
        return open(path.c_str(), flags, 0666);
    }
    return fd;
}

int HostFs::Open(const std::string& path, int flags) const {
    // Looked at before it is opened, since opening some devices already acts.
    const int look = Resolve(path, O_PATH | O_CLOEXEC);
    if (look >= 0) {
        struct stat info {};
        const bool served = fstat(look, &info) == 0 && ServedKind(info.st_mode);
        if (!served || OnProcessFileSystem(look)) {
            return Refuse(look, served ? EACCES : EPERM);
        }
        close(look);
    }
    const int fd = Resolve(path, flags | O_NONBLOCK | O_NOCTTY | O_CLOEXEC);
    if (fd < 0) {
        return -1;
    }
    // Checked again on what was opened: the path may have changed meanwhile.
    struct stat info {};
    if (fstat(fd, &info) != 0 || !ServedKind(info.st_mode)) {
        return Refuse(fd, EPERM);
    }
    if (OnProcessFileSystem(fd)) {
        return Refuse(fd, EACCES);
    }
    const int status = fcntl(fd, F_GETFL);
    if (status >= 0) {
        fcntl(fd, F_SETFL, status & ~O_NONBLOCK);
    }
    return fd;
}

bool HostFs::Exists(const std::string& path) const {
    if (path.empty()) {
        return false;
    }
    const int fd = Resolve(path, O_PATH | O_NOFOLLOW | O_CLOEXEC);
    if (fd < 0) {
        return false;
    }
    close(fd);
    return true;
}

bool HostFs::DirectoryOrMissing(const std::string& path) const {
    const int fd = Resolve(path, O_PATH | O_CLOEXEC);
    if (fd < 0) {
        return true;
    }
    struct stat info {};
    const bool directory = fstat(fd, &info) != 0 || S_ISDIR(info.st_mode);
    close(fd);
    return directory;
}

}  // namespace quorvel::platform
