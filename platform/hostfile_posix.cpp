/*
 * Carries descriptor-based file I/O on POSIX calls, with errno left to tell why a call failed. No
 * state is kept here: WritePosition asks the descriptor itself whether it appends, and WriteAll
 * adds the loop that a single write lacks.
 */
#include "hostfile.h"

#include <fcntl.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <climits>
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
int OpenExclusive() {
    return O_EXCL;
}

long ReadFile(int fd, void* data, std::size_t count) {
    return read(fd, data, count);
}

long WriteFile(int fd, const void* data, std::size_t count) {
    return write(fd, data, count);
}

long WriteAll(int fd, const void* data, std::size_t count) {
    const auto* bytes = static_cast<const char*>(data);
    std::size_t done = 0;
    while (done < count) {
        const long n = write(fd, bytes + done, count - done);
        // A signal came before any byte moved, so the same bytes are tried again.
        if (n < 0 && errno == EINTR) {
            continue;
        }
        if (n <= 0) {
            // An error after some progress shows as a short count: 6 of 10 bytes written before
            // the disk fills returns 6, not -1.
            return done > 0 ? static_cast<long>(done) : -1;
        }
        done += static_cast<std::size_t>(n);
    }
    return static_cast<long>(done);
}

int DescriptorLimit() {
    rlimit limit{};
    // No limit, an unknown one or one too large for an int all become INT_MAX, which keeps the
    // cast below in range.
    if (getrlimit(RLIMIT_NOFILE, &limit) != 0 || limit.rlim_cur == RLIM_INFINITY ||
        limit.rlim_cur > static_cast<rlim_t>(INT_MAX)) {
        return INT_MAX;
    }
    return static_cast<int>(limit.rlim_cur);
}

std::int64_t SeekFile(int fd, std::int64_t offset, int origin) {
    static constexpr int kWhence[] = {SEEK_SET, SEEK_CUR, SEEK_END};
    if (origin < 0 || origin > 2) {
        errno = EINVAL;
        return -1;
    }
    return lseek(fd, static_cast<off_t>(offset), kWhence[origin]);
}

std::int64_t WritePosition(int fd) {
    const int status = fcntl(fd, F_GETFL);
    if (status < 0) {
        return -1;
    }
    // Appending writes ignore the current position, so only a descriptor without O_APPEND can
    // answer with it.
    if ((status & O_APPEND) == 0) {
        return lseek(fd, 0, SEEK_CUR);
    }
    struct stat info {};
    return fstat(fd, &info) == 0 ? static_cast<std::int64_t>(info.st_size) : -1;
}

int CloseFile(int fd) {
    return close(fd);
}

std::string ErrorText(int error) {
    return std::strerror(error);
}

}  // namespace quorvel::platform
