#include "hostfs.h"

#include <fcntl.h>
#include <linux/magic.h>
#include <linux/openat2.h>
#include <sys/stat.h>
#include <sys/statfs.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <climits>
#include <cstring>
#include <deque>
#include <utility>

#include "hostfs_posix.h"

namespace quorvel::platform {
namespace {

// What tests make every openat2 fail with; 0 leaves the answer to the kernel.
std::atomic<int> pretended_refusal{0};

// ENOSYS where the kernel lacks openat2 (before Linux 5.6), EPERM where a
// seccomp policy refuses it, as some container runtimes do; 0 where it works.
// Asked once, so that the fallback does not cost a failed call per open.
int Openat2Refusal() {
    if (const int pretended = pretended_refusal.load(); pretended != 0) {
        return pretended;
    }
    static const int refusal = [] {
        open_how how{};
        how.flags = O_PATH | O_CLOEXEC;
        const long fd = syscall(SYS_openat2, AT_FDCWD, "/", &how, sizeof how);
        if (fd >= 0) {
            close(static_cast<int>(fd));
            return 0;
        }
        return errno == ENOSYS || errno == EPERM ? errno : 0;
    }();
    return refusal;
}

// openat2 with the resolve rules given, retried when the kernel asks.
int OpenAt2(int dir, const std::string& path, int flags, mode_t mode, std::uint64_t resolve) {
    if (const int refusal = Openat2Refusal(); refusal != 0) {
        errno = refusal;
        return -1;
    }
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

// The names of a path in order; a trailing slash asks for a directory, as a
// "." after it does.
std::deque<std::string> Names(const std::string& path) {
    std::deque<std::string> names;
    std::size_t start = 0;
    while (start < path.size()) {
        const std::size_t end = std::min(path.find('/', start), path.size());
        if (end > start) {
            names.push_back(path.substr(start, end - start));
        }
        start = end + 1;
    }
    if (names.empty() || path.back() == '/') {
        names.push_back(".");
    }
    return names;
}

// The text of the link that `fd` was opened on with O_PATH | O_NOFOLLOW;
// 0, or the errno of the failure.
int ReadLink(int fd, std::string* target) {
    char text[PATH_MAX];
    const ssize_t length = readlinkat(fd, "", text, sizeof text);
    if (length < 0) {
        return errno;
    }
    if (length == 0 || static_cast<std::size_t>(length) == sizeof text) {
        return length == 0 ? ENOENT : ENAMETOOLONG;
    }
    target->assign(text, static_cast<std::size_t>(length));
    return 0;
}

int OpenStart(bool absolute) {
    return open(absolute ? "/" : ".", O_PATH | O_DIRECTORY | O_CLOEXEC);
}

// open(2) where openat2 cannot be had, without following a magic link. Each
// name is opened with O_NOFOLLOW from the directory held before it, so the
// kernel never follows a link by itself, not even one put in place while
// the path is walked. Links are read and followed here, unless they lie on
// the process file system, the only place magic links (fd/N, cwd, root,
// exe, map_files, ns) exist; those fail with ELOOP, as openat2 says for a
// magic link. The ordinary links there (/proc/self, /proc/mounts) are
// refused with them; Open refuses all of /proc anyway.
int OpenByNames(const std::string& path, int flags, mode_t mode) {
    if (path.empty()) {
        errno = ENOENT;
        return -1;
    }
    // What open(2) does with a link as the last name.
    const bool follow_last =
        (flags & O_NOFOLLOW) == 0 && (flags & (O_CREAT | O_EXCL)) != (O_CREAT | O_EXCL);
    constexpr int kMostLinks = 40;  // the kernel's own bound
    int links = 0;
    std::deque<std::string> names = Names(path);
    std::string name;
    int dir = OpenStart(path.front() == '/');
    while (dir >= 0) {
        name = std::move(names.front());
        names.pop_front();
        const bool last = names.empty();
        const int found = openat(dir, name.c_str(), O_PATH | O_NOFOLLOW | O_CLOEXEC);
        if (found < 0) {
            if (last && errno == ENOENT) {
                break;  // the open below creates it or says it is missing
            }
            return Refuse(dir, errno);
        }
        struct stat info {};
        if (fstat(found, &info) != 0) {
            const int error = errno;
            close(found);
            return Refuse(dir, error);
        }
        if (S_ISLNK(info.st_mode) && (!last || follow_last)) {
            std::string target;
            const int error = OnProcessFileSystem(found) || ++links > kMostLinks
                                  ? ELOOP
                                  : ReadLink(found, &target);
            close(found);
            if (error != 0) {
                return Refuse(dir, error);
            }
            if (target.front() == '/') {
                close(dir);
                dir = OpenStart(true);
            }
            std::deque<std::string> more = Names(target);
            names.insert(names.begin(), more.begin(), more.end());
            continue;
        }
        if (last || !S_ISDIR(info.st_mode)) {
            close(found);
            if (last) {
                break;
            }
            return Refuse(dir, ENOTDIR);
        }
        close(dir);
        dir = found;
    }
    if (dir < 0) {
        return -1;
    }
    const int fd = openat(dir, name.c_str(), flags | O_NOFOLLOW, mode);
    const int error = errno;
    close(dir);
    errno = error;
    return fd;
}

}  // namespace

bool OnProcessFileSystem(int fd) {
    struct statfs info {};
    return fstatfs(fd, &info) == 0 && info.f_type == PROC_SUPER_MAGIC;
}

void FailOpenat2ForTesting(int error) {
    pretended_refusal.store(error);
}

std::optional<HostFs> HostFs::Confined(const std::string& folder, std::string* error) {
    const int root = open(folder.c_str(), O_PATH | O_DIRECTORY | O_CLOEXEC);
    if (root < 0) {
        *error = "cannot open the folder " + folder + ": " + std::strerror(errno);
        return std::nullopt;
    }
    HostFs fs(root);
    const int probe = Resolve(fs, ".", O_PATH | O_CLOEXEC);
    if (probe < 0) {
        if (errno == EPERM && Openat2Refusal() == EPERM) {
            *error =
                "a security policy (a container's seccomp profile) refuses openat2 here, "
                "and without it paths cannot be confined to a folder";
        } else {
            *error = errno == ENOSYS || errno == EINVAL || errno == E2BIG
                         ? "this kernel cannot confine paths to a folder (openat2 with "
                           "RESOLVE_IN_ROOT needs Linux 5.6 or later)"
                         : "cannot use the folder " + folder + ": " + std::strerror(errno);
        }
        return std::nullopt;
    }
    close(probe);
    return fs;
}

HostFs::~HostFs() {
    if (root_ != kNoRoot) {
        close(static_cast<int>(root_));
    }
}

HostFs::HostFs(HostFs&& other) noexcept : root_(std::exchange(other.root_, kNoRoot)) {}

HostFs& HostFs::operator=(HostFs&& other) noexcept {
    if (this != &other) {
        if (root_ != kNoRoot) {
            close(static_cast<int>(root_));
        }
        root_ = std::exchange(other.root_, kNoRoot);
    }
    return *this;
}

int Resolve(const HostFs& fs, const std::string& path, int flags) {
    // The magic links of /proc (fd/N, cwd, root, exe) lead to whatever the
    // program itself holds: its log, its settings, files that no longer
    // have a path. No check of where a path ended can tell those apart from
    // files the target may have, so they are never followed.
    if (fs.confined()) {
        // RESOLVE_IN_ROOT treats the root as "/" for "..", absolute paths and
        // every link met on the way.
        return OpenAt2(static_cast<int>(fs.root()), path, flags, 0666,
                       RESOLVE_IN_ROOT | RESOLVE_NO_MAGICLINKS);
    }
    // Without openat2 the same rule is kept by walking the names here.
    if (Openat2Refusal() != 0) {
        return OpenByNames(path, flags, 0666);
    }
    return OpenAt2(AT_FDCWD, path, flags, 0666, RESOLVE_NO_MAGICLINKS);
}

int HostFs::Open(const std::string& path, int flags) const {
    // Looked at before it is opened, since opening some devices already acts.
    const int look = Resolve(*this, path, O_PATH | O_CLOEXEC);
    if (look >= 0) {
        struct stat info {};
        const bool served = fstat(look, &info) == 0 && ServedKind(info.st_mode);
        if (!served || OnProcessFileSystem(look)) {
            return Refuse(look, served ? EACCES : EPERM);
        }
        close(look);
    }
    const int fd = Resolve(*this, path, flags | O_NONBLOCK | O_NOCTTY | O_CLOEXEC);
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
    const int fd = Resolve(*this, path, O_PATH | O_NOFOLLOW | O_CLOEXEC);
    if (fd < 0) {
        return false;
    }
    close(fd);
    return true;
}

bool HostFs::DirectoryOrMissing(const std::string& path) const {
    const int fd = Resolve(*this, path, O_PATH | O_CLOEXEC);
    if (fd < 0) {
        return true;
    }
    struct stat info {};
    const bool directory = fstat(fd, &info) != 0 || S_ISDIR(info.st_mode);
    close(fd);
    return directory;
}

bool HostFs::DanglingLink(const std::string& path) const {
    const int fd = Resolve(*this, path, O_PATH | O_CLOEXEC);
    if (fd >= 0) {
        close(fd);
        return false;
    }
    return errno == ENOENT && Exists(path);
}

}  // namespace quorvel::platform
