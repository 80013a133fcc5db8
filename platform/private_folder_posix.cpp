#include "private_folder.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>

#include "hostfile.h"

namespace quorvel::platform {
namespace {

// Whether `folder` itself, not where a link would lead, is the user's and
// no one else may put anything in it.
bool WritableByUserAlone(std::string folder) {
    // A trailing slash would have lstat follow a link.
    while (folder.size() > 1 && folder.back() == '/') {
        folder.pop_back();
    }
    struct stat info {};
    return lstat(folder.c_str(), &info) == 0 && S_ISDIR(info.st_mode) && info.st_uid == geteuid() &&
           (info.st_mode & (S_IWGRP | S_IWOTH)) == 0;
}

}  // namespace

bool PrivateFolder(const std::string& path, std::string* error) {
    if (mkdir(path.c_str(), 0700) != 0 && errno != EEXIST) {
        *error = "cannot make " + path + ": " + ErrorText(errno);
        return false;
    }
    struct stat info {};
    if (lstat(path.c_str(), &info) != 0) {
        *error = "cannot look at " + path + ": " + ErrorText(errno);
        return false;
    }
    if (!S_ISDIR(info.st_mode)) {
        *error = path + " is not a folder";
        return false;
    }
    if (info.st_uid != geteuid()) {
        *error = path + " belongs to another user";
        return false;
    }
    if ((info.st_mode & 077) != 0) {
        *error = path + " may be entered by other users";
        return false;
    }
    return true;
}

std::string UserRuntimeFolder(const std::string& name) {
    const char* runtime = std::getenv("XDG_RUNTIME_DIR");
    if (runtime != nullptr && runtime[0] == '/' && WritableByUserAlone(runtime)) {
        return std::string(runtime) + "/" + name;
    }
    return "/tmp/" + name + "-" + std::to_string(geteuid());
}

std::string InFolder(const std::string& folder, const std::string& name) {
    return folder + "/" + name;
}

std::string ReadOwnSmallFile(const std::string& path, std::size_t most) {
    // Not blocking: a pipe put in the file's place would never be written.
    const int fd = open(path.c_str(), O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC);
    if (fd < 0) {
        return {};
    }
    std::string bytes;
    struct stat info {};
    if (fstat(fd, &info) == 0 && S_ISREG(info.st_mode) && info.st_uid == geteuid()) {
        // One byte more than the most tells a file too large.
        bytes.resize(most + 1);
        std::size_t have = 0;
        long got = 0;
        while (have < bytes.size() &&
               (got = ReadFile(fd, bytes.data() + have, bytes.size() - have)) > 0) {
            have += static_cast<std::size_t>(got);
        }
        bytes.resize(have > most ? 0 : have);
    }
    close(fd);
    return bytes;
}

HeldFolder::~HeldFolder() {
    if (fd_ >= 0) {
        close(fd_);
    }
}

bool HeldFolder::Open(const std::string& path, std::string* error) {
    if (fd_ >= 0) {
        close(fd_);
        fd_ = -1;
    }
    if (!PrivateFolder(path, error)) {
        return false;
    }
    // What was checked by its path may have been swapped since: the folder
    // opened is checked again, and a link in its place is not opened.
    const int fd = ::open(path.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
    if (fd < 0 && errno != ELOOP && errno != ENOTDIR) {
        *error = "cannot open " + path + ": " + ErrorText(errno);
        return false;
    }
    struct stat info {};
    if (fd < 0 || fstat(fd, &info) != 0 || !S_ISDIR(info.st_mode) || info.st_uid != geteuid() ||
        (info.st_mode & 077) != 0) {
        if (fd >= 0) {
            close(fd);
        }
        *error = path + " was swapped for another while it was checked";
        return false;
    }
    fd_ = fd;
    path_ = path;
    return true;
}

bool HeldFolder::Replace(const std::string& name, const std::string& temp, const std::string& bytes,
                         std::string* error) {
    // Made anew, never opened where it is: whatever has the name already,
    // a link included, is removed rather than written through.
    constexpr int kFlags = O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC;
    int fd = openat(fd_, temp.c_str(), kFlags, 0600);
    if (fd < 0 && errno == EEXIST && unlinkat(fd_, temp.c_str(), 0) == 0) {
        fd = openat(fd_, temp.c_str(), kFlags, 0600);
    }
    if (fd < 0) {
        *error = "cannot write " + path_ + "/" + temp + ": " + ErrorText(errno);
        return false;
    }
    const bool whole = WriteAll(fd, bytes.data(), bytes.size()) == static_cast<long>(bytes.size());
    const int write_error = errno;
    close(fd);
    if (!whole) {
        unlinkat(fd_, temp.c_str(), 0);
        *error = "cannot write " + path_ + "/" + temp + ": " + ErrorText(write_error);
        return false;
    }
    // The name is put in place of whatever had it, a link included.
    if (renameat(fd_, temp.c_str(), fd_, name.c_str()) != 0) {
        const int rename_error = errno;
        unlinkat(fd_, temp.c_str(), 0);
        *error = "cannot replace " + path_ + "/" + name + ": " + ErrorText(rename_error);
        return false;
    }
    return true;
}

void HeldFolder::Remove(const std::string& name) {
    if (fd_ >= 0) {
        unlinkat(fd_, name.c_str(), 0);
    }
}

}  // namespace quorvel::platform
