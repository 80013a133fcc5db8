/*
 * Reads a file whole, and replaces one through a new file beside it. A replace goes create, write,
 * flush, close, rename: the old file stays untouched until the rename, so an earlier failure has
 * only the new file to remove.
 */
#include <fcntl.h>
#include <stdlib.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

#include "whole_file.h"

namespace quorvel::platform {
namespace {

std::string Because(const std::string& what, int error) {
    return what + ": " + std::strerror(error);
}

std::string FolderOf(const std::string& file) {
    // "settings" gives ".", "/settings" gives "/" and "/etc/settings" gives "/etc".
    const std::size_t slash = file.find_last_of('/');
    if (slash == std::string::npos) {
        return ".";
    }
    return slash == 0 ? "/" : file.substr(0, slash);
}

}  // namespace

WholeRead ReadWholeFile(const std::string& file, std::string* data, std::string* error) {
    const int fd = open(file.c_str(), O_RDONLY | O_CLOEXEC);
    if (fd < 0) {
        if (errno == ENOENT || errno == ENOTDIR) {
            return WholeRead::kMissing;
        }
        *error = Because("cannot open " + file, errno);
        return WholeRead::kFailed;
    }
    // Cleared only once the file is open; a read that fails later leaves the part read so far in
    // `data`.
    data->clear();
    char chunk[4096];
    for (;;) {
        const ssize_t n = read(fd, chunk, sizeof chunk);
        if (n < 0 && errno == EINTR) {
            continue;
        }
        if (n < 0) {
            *error = Because("cannot read " + file, errno);
            close(fd);
            return WholeRead::kFailed;
        }
        if (n == 0) {
            break;
        }
        data->append(chunk, static_cast<std::size_t>(n));
    }
    close(fd);
    return WholeRead::kRead;
}

bool ReplaceWholeFile(const std::string& file, const std::string& data, std::string* error) {
    // mkstemp writes over the X's, so `temp` then holds the real name for the rename and the
    // unlinks.
    std::string temp = file + ".XXXXXX";
    const int fd = mkstemp(temp.data());
    if (fd < 0) {
        *error = Because("cannot create a file beside " + file, errno);
        return false;
    }
    // The reason is taken first, as close and unlink can change errno.
    const auto abandon = [&](const char* what) {
        *error = Because(std::string(what) + " " + temp, errno);
        close(fd);
        unlink(temp.c_str());
        return false;
    };
    // One write may take less than asked: after 4096 of 10000 bytes the next starts at 4096 with
    // 5904 left.
    for (std::size_t done = 0; done < data.size();) {
        const ssize_t n = write(fd, data.data() + done, data.size() - done);
        if (n < 0 && errno == EINTR) {
            continue;
        }
        if (n <= 0) {
            return abandon("cannot write");
        }
        done += static_cast<std::size_t>(n);
    }
    // Before the rename, or a power cut could leave the name on contents that never reached the
    // disk.
    if (fsync(fd) != 0) {
        return abandon("cannot flush");
    }
    if (close(fd) != 0) {
        *error = Because("cannot close " + temp, errno);
        unlink(temp.c_str());
        return false;
    }
    if (rename(temp.c_str(), file.c_str()) != 0) {
        *error = Because("cannot replace " + file, errno);
        unlink(temp.c_str());
        return false;
    }
    // The rename itself lives in the folder: flush it too, so the new file is
    // there after a power cut. The file is replaced whether or not this works.
    const int dir = open(FolderOf(file).c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (dir >= 0) {
        fsync(dir);
        close(dir);
    }
    return true;
}

}  // namespace quorvel::platform
