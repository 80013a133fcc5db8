/*
 * Turns the inotify events of a folder into settled changes of one file in it. Take reads the
 * waiting events and notes the time of those that bear the file's name, Due works out from these
 * times when the burst counts as over, and Next then looks whether the file exists and reports the
 * outcome once. A caller should run Take before Next, so that fresh events can still put the
 * change off.
 */
#include "file_watch.h"

#include <sys/inotify.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <climits>
#include <cstring>
#include <filesystem>

#include "platform/hostfile.h"

namespace quorvel::cli {
namespace {

// In place (IN_CLOSE_WRITE, IN_MODIFY), renamed over it (IN_MOVED_TO), made
// anew (IN_CREATE), and taken away (IN_DELETE, IN_MOVED_FROM); a linker
// often removes its output before it writes a new one.
constexpr std::uint32_t kNameEvents =
    IN_CLOSE_WRITE | IN_MODIFY | IN_MOVED_TO | IN_CREATE | IN_DELETE | IN_MOVED_FROM;
// The folder itself going away ends the watch.
constexpr std::uint32_t kFolderEvents = IN_DELETE_SELF | IN_MOVE_SELF | IN_ONLYDIR;
// Reads per Take: a flood of events in the folder cannot hold the session.
constexpr int kReadsPerTake = 16;

bool Exists(const std::string& path) {
    struct stat info {};
    return stat(path.c_str(), &info) == 0;
}

}  // namespace

std::unique_ptr<FileWatch> FileWatch::Open(const std::string& path, std::string* error,
                                           Timing timing) {
    const std::filesystem::path file(path);
    // A bare name such as a.elf has no parent path, so the current folder is watched.
    const std::string folder =
        file.has_parent_path() ? file.parent_path().string() : std::string(".");
    const int fd = inotify_init1(IN_NONBLOCK | IN_CLOEXEC);
    if (fd < 0) {
        *error = "cannot watch files: " + platform::ErrorText(errno);
        return nullptr;
    }
    if (inotify_add_watch(fd, folder.c_str(), kNameEvents | kFolderEvents) < 0) {
        *error = "cannot watch the folder " + folder + ": " + platform::ErrorText(errno);
        // Closed only after the error text is made, since close may overwrite errno.
        close(fd);
        return nullptr;
    }
    return std::unique_ptr<FileWatch>(new FileWatch(fd, path, file.filename().string(), timing));
}

FileWatch::FileWatch(int fd, std::string path, std::string name, Timing timing)
    : fd_(fd), path_(std::move(path)), name_(std::move(name)), timing_(timing) {}

FileWatch::~FileWatch() {
    close(fd_);
}

void FileWatch::Noted(Clock::time_point now) {
    if (!first_) {
        first_ = now;
    }
    last_ = now;
}

void FileWatch::Take(Clock::time_point now) {
    // A read fails when the next event does not fit, so the buffer holds 16 events even with the
    // longest names.
    alignas(inotify_event) char buffer[16 * (sizeof(inotify_event) + NAME_MAX + 1)];
    for (int reads = 0; reads < kReadsPerTake; ++reads) {
        const ssize_t got = read(fd_, buffer, sizeof buffer);
        if (got <= 0) {
            return;
        }
        for (ssize_t at = 0; at < got;) {
            inotify_event event{};
            std::memcpy(&event, buffer + at, sizeof event);
            const char* name = buffer + at + sizeof event;
            // Records vary in size: event.len counts the name and its NUL padding, which is why
            // strnlen cuts the name below.
            at += static_cast<ssize_t>(sizeof event + event.len);
            if ((event.mask & (IN_DELETE_SELF | IN_MOVE_SELF | IN_IGNORED | IN_UNMOUNT)) != 0) {
                lost_ = true;
            } else if ((event.mask & IN_Q_OVERFLOW) != 0) {
                Noted(now);  // events were lost: the file may be among them
            } else if (event.len > 0 && name_ == std::string(name, strnlen(name, event.len))) {
                Noted(now);
            }
        }
    }
}

std::optional<FileWatch::Clock::time_point> FileWatch::Due() const {
    if (lost_) {
        // The earliest possible time makes the loss due at once; after it was told, nothing is due
        // and no caller is woken for it again.
        return lost_said_ ? std::nullopt : std::optional(Clock::time_point::min());
    }
    if (!first_) {
        return std::nullopt;
    }
    // With the default timing, events at 0 and 100 ms are due at 300 ms; if they go on until 1900
    // ms, the limit of 2000 ms comes before 2100 ms.
    return std::min(last_ + timing_.quiet, *first_ + timing_.longest);
}

FileWatch::Change FileWatch::Next(Clock::time_point now) {
    if (lost_) {
        if (lost_said_) {
            return Change::kNone;
        }
        lost_said_ = true;
        return Change::kLost;
    }
    const std::optional<Clock::time_point> due = Due();
    if (!due || now < *due) {
        return Change::kNone;
    }
    // Ends this burst whatever the outcome, so the next event starts a new one with its own limit.
    first_.reset();
    if (Exists(path_)) {
        gone_said_ = false;
        return Change::kRewritten;
    }
    if (gone_said_) {
        return Change::kNone;
    }
    gone_said_ = true;
    return Change::kGone;
}

}  // namespace quorvel::cli
