#include "owner_folder.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>

#include "platform/hostfile.h"
#include "platform/local_socket.h"

namespace quorvel {
namespace {

constexpr const char* kSocketName = "owner";
constexpr const char* kInfoName = "owner.info";
// A process number, a space, an address and the end of the line: far less.
constexpr std::size_t kLargestWord = 4096;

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

std::string OwnerFolder() {
    const char* runtime = std::getenv("XDG_RUNTIME_DIR");
    if (runtime != nullptr && runtime[0] == '/' && WritableByUserAlone(runtime)) {
        return std::string(runtime) + "/quorvel";
    }
    return "/tmp/quorvel-" + std::to_string(geteuid());
}

std::string OwnerSocketPath(const std::string& folder) {
    return folder + "/" + kSocketName;
}

std::string ReadOwnerInfo(const std::string& folder) {
    // Not blocking: a pipe put in the file's place would never be written.
    const int fd =
        open((folder + "/" + kInfoName).c_str(), O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC);
    if (fd < 0) {
        return {};
    }
    std::string word;
    struct stat info {};
    if (fstat(fd, &info) == 0 && S_ISREG(info.st_mode) && info.st_uid == geteuid()) {
        // One byte more than the largest tells a file too large to be a word.
        word.resize(kLargestWord + 1);
        std::size_t have = 0;
        long got = 0;
        while (have < word.size() &&
               (got = platform::ReadFile(fd, word.data() + have, word.size() - have)) > 0) {
            have += static_cast<std::size_t>(got);
        }
        word.resize(have > kLargestWord ? 0 : have);
    }
    close(fd);
    return word;
}

OwnerFolderHandle::~OwnerFolderHandle() {
    if (fd_ >= 0) {
        close(fd_);
    }
}

bool OwnerFolderHandle::Open(const std::string& folder, std::string* error) {
    if (fd_ >= 0) {
        close(fd_);
        fd_ = -1;
    }
    if (!platform::PrivateFolder(folder, error)) {
        return false;
    }
    // What was checked by its path may have been swapped since: the folder
    // opened is checked again, and a link in its place is not opened.
    const int fd = ::open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
    if (fd < 0 && errno != ELOOP && errno != ENOTDIR) {
        *error = "cannot open " + folder + ": " + platform::ErrorText(errno);
        return false;
    }
    struct stat info {};
    if (fd < 0 || fstat(fd, &info) != 0 || !S_ISDIR(info.st_mode) || info.st_uid != geteuid() ||
        (info.st_mode & 077) != 0) {
        if (fd >= 0) {
            close(fd);
        }
        *error = folder + " was swapped for another while it was checked";
        return false;
    }
    fd_ = fd;
    path_ = folder;
    return true;
}

bool OwnerFolderHandle::LeaveWord(const std::string& target, std::string* error) {
    const std::string word = std::to_string(getpid()) + ' ' + target + '\n';
    const std::string temp = std::string(kInfoName) + '.' + std::to_string(getpid()) + ".new";
    // Made anew, never opened where it is: whatever has the name already,
    // a link included, is removed rather than written through.
    constexpr int kFlags = O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC;
    int fd = openat(fd_, temp.c_str(), kFlags, 0600);
    if (fd < 0 && errno == EEXIST && unlinkat(fd_, temp.c_str(), 0) == 0) {
        fd = openat(fd_, temp.c_str(), kFlags, 0600);
    }
    if (fd < 0) {
        *error = "cannot write " + path_ + "/" + temp + ": " + platform::ErrorText(errno);
        return false;
    }
    const bool whole =
        platform::WriteAll(fd, word.data(), word.size()) == static_cast<long>(word.size());
    const int write_error = errno;
    close(fd);
    if (!whole) {
        unlinkat(fd_, temp.c_str(), 0);
        *error = "cannot write " + path_ + "/" + temp + ": " + platform::ErrorText(write_error);
        return false;
    }
    // The name is put in place of whatever had it, a link included.
    if (renameat(fd_, temp.c_str(), fd_, kInfoName) != 0) {
        const int rename_error = errno;
        unlinkat(fd_, temp.c_str(), 0);
        *error =
            "cannot replace " + path_ + "/" + kInfoName + ": " + platform::ErrorText(rename_error);
        return false;
    }
    return true;
}

void OwnerFolderHandle::RemoveSocket() {
    unlinkat(fd_, kSocketName, 0);
}

void OwnerFolderHandle::RemoveAll() {
    RemoveSocket();
    unlinkat(fd_, kInfoName, 0);
}

}  // namespace quorvel
