#include "file_checks.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>

#include "platform/hostfile.h"

namespace quorvel::cli {
namespace {

// Opened and closed at once: nothing is read, written or cut, and a FIFO or
// device never holds the open.
int OpenToSee(const std::string& file, int access) {
    return open(file.c_str(), access | O_NONBLOCK | O_NOCTTY | O_CLOEXEC, 0600);
}

std::string NotRegular(const std::string& file, const struct stat& info) {
    if (S_ISDIR(info.st_mode)) {
        return file + " is a folder";
    }
    if (S_ISFIFO(info.st_mode)) {
        return file + " is a FIFO, not a regular file";
    }
    return S_ISREG(info.st_mode) ? std::string() : file + " is not a regular file";
}

}  // namespace

std::string ProgramProblem(const std::string& file) {
    const int fd = OpenToSee(file, O_RDONLY);
    if (fd < 0) {
        return "cannot read " + file + ": " + platform::ErrorText(errno);
    }
    struct stat info {};
    const bool known = fstat(fd, &info) == 0;
    close(fd);
    return known ? NotRegular(file, info) : std::string();
}

std::string DumpProblem(const std::string& file, bool* exists) {
    struct stat info {};
    *exists = stat(file.c_str(), &info) == 0;
    if (*exists) {
        if (std::string problem = NotRegular(file, info); !problem.empty()) {
            return problem;
        }
        const int fd = OpenToSee(file, O_WRONLY);
        if (fd < 0) {
            return "cannot write " + file + ": " + platform::ErrorText(errno);
        }
        close(fd);
        return {};
    }
    if (errno != ENOENT) {
        return "cannot write " + file + ": " + platform::ErrorText(errno);
    }
    // The target's file service never creates a file through a link.
    if (lstat(file.c_str(), &info) == 0 && S_ISLNK(info.st_mode)) {
        return file + " is a symbolic link to a file that does not exist";
    }
    // Made and taken away again: only the attempt tells, since a folder's
    // permission bits say nothing to root, and some file systems take no
    // new files at all.
    const int fd = OpenToSee(file, O_WRONLY | O_CREAT | O_EXCL);
    if (fd < 0) {
        return "cannot create " + file + ": " + platform::ErrorText(errno);
    }
    close(fd);
    unlink(file.c_str());
    return {};
}

}  // namespace quorvel::cli
