/*
 * Passes descriptor-based file calls straight to their POSIX counterparts, so a failure comes back
 * as -1 with errno set.
 */
#include "hostfile.h"

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

namespace quorvel::platform {

int OpenWriteOnly() {
    return O_WRONLY;
}
int OpenAppend() {
    return O_APPEND;
}
int OpenCreate() {
    return O_CREAT;
}
int OpenTruncate() {
    return O_TRUNC;
}

int OpenFile(const std::string& path, int flags) {
    // The mode counts only when the flags create the file: read and write for its owner alone.
    return open(path.c_str(), flags, 0600);
}

long ReadFile(int fd, void* data, std::size_t count) {
    return read(fd, data, count);
}

long WriteFile(int fd, const void* data, std::size_t count) {
    return write(fd, data, count);
}

std::int64_t SeekFile(int fd, std::int64_t offset, int origin) {
    static constexpr int kWhence[] = {SEEK_SET, SEEK_CUR, SEEK_END};
    // Checked before the table is indexed: an origin of 3 would read past its end.
    if (origin < 0 || origin > 2) {
        errno = EINVAL;
        return -1;
    }
    return lseek(fd, static_cast<off_t>(offset), kWhence[origin]);
}

int CloseFile(int fd) {
    return close(fd);
}

std::string ErrorText(int error) {
    return std::strerror(error);
}

}  // namespace quorvel::platform
