#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>

#include "file_facts.h"

namespace quorvel::platform {
namespace {

FileKind KindOfMode(mode_t mode) {
    if (S_ISREG(mode)) {
        return FileKind::kRegular;
    }
    if (S_ISDIR(mode)) {
        return FileKind::kFolder;
    }
    return S_ISFIFO(mode) ? FileKind::kFifo : FileKind::kOther;
}

// Never waits: a FIFO without its other end would hold the open, and a
// terminal device is never made the program's own.
int OpenNow(const std::string& path, int access) {
    return open(path.c_str(), access | O_NONBLOCK | O_NOCTTY | O_CLOEXEC, 0600);
}

}  // namespace

int KindOf(const std::string& path, FileKind* kind) {
    struct stat info {};
    if (stat(path.c_str(), &info) != 0) {
        return errno;
    }
    *kind = KindOfMode(info.st_mode);
    return 0;
}

int OpenToSee(const std::string& path, bool write, FileKind* kind) {
    const int fd = OpenNow(path, write ? O_WRONLY : O_RDONLY);
    if (fd < 0) {
        return errno;
    }
    struct stat info {};
    // An open file whose kind cannot be told is taken for a regular one.
    *kind = fstat(fd, &info) == 0 ? KindOfMode(info.st_mode) : FileKind::kRegular;
    close(fd);
    return 0;
}

int CreateToSee(const std::string& path) {
    const int fd = OpenNow(path, O_WRONLY | O_CREAT | O_EXCL);
    if (fd < 0) {
        return errno;
    }
    close(fd);
    unlink(path.c_str());
    return 0;
}

bool IsSymbolicLink(const std::string& path) {
    struct stat info {};
    return lstat(path.c_str(), &info) == 0 && S_ISLNK(info.st_mode);
}

}  // namespace quorvel::platform
