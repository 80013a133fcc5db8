#include <sys/inotify.h>
#include <unistd.h>

#include <cerrno>
#include <climits>
#include <cstring>
#include <string_view>

#include "file_changes.h"
#include "hostfile.h"

namespace quorvel::platform {
namespace {

// In place (IN_CLOSE_WRITE, IN_MODIFY), renamed over it (IN_MOVED_TO), made
// anew (IN_CREATE), and taken away (IN_DELETE, IN_MOVED_FROM); a linker
// often removes its output before it writes a new one.
constexpr std::uint32_t kNameEvents =
    IN_CLOSE_WRITE | IN_MODIFY | IN_MOVED_TO | IN_CREATE | IN_DELETE | IN_MOVED_FROM;
// The folder itself going away ends the watch.
constexpr std::uint32_t kFolderEvents = IN_DELETE_SELF | IN_MOVE_SELF | IN_ONLYDIR;
constexpr int kReadsPerTake = 16;

}  // namespace

std::unique_ptr<FileChanges> FileChanges::Open(const std::string& folder, std::string* error) {
    const int fd = inotify_init1(IN_NONBLOCK | IN_CLOEXEC);
    if (fd < 0) {
        *error = "cannot watch files: " + ErrorText(errno);
        return nullptr;
    }
    if (inotify_add_watch(fd, folder.c_str(), kNameEvents | kFolderEvents) < 0) {
        *error = "cannot watch the folder " + folder + ": " + ErrorText(errno);
        close(fd);
        return nullptr;
    }
    return std::unique_ptr<FileChanges>(
        new FileChanges(Waitable{Waitable::Kind::kFileChanges, fd}));
}

FileChanges::~FileChanges() {
    close(static_cast<int>(source_.handle));
}

FileChanges::News FileChanges::Take(const std::string& name) {
    News news;
    alignas(inotify_event) char buffer[16 * (sizeof(inotify_event) + NAME_MAX + 1)];
    for (int reads = 0; reads < kReadsPerTake; ++reads) {
        const ssize_t got = read(static_cast<int>(source_.handle), buffer, sizeof buffer);
        if (got <= 0) {
            break;
        }
        for (ssize_t at = 0; at < got;) {
            inotify_event event{};
            std::memcpy(&event, buffer + at, sizeof event);
            const char* named = buffer + at + sizeof event;
            at += static_cast<ssize_t>(sizeof event + event.len);
            if ((event.mask & (IN_DELETE_SELF | IN_MOVE_SELF | IN_IGNORED | IN_UNMOUNT)) != 0) {
                news.folder_gone = true;
            } else if ((event.mask & IN_Q_OVERFLOW) != 0) {
                news.named = true;  // events were lost: the file may be among them
            } else if (event.len > 0 &&
                       name == std::string_view(named, strnlen(named, event.len))) {
                news.named = true;
            }
        }
    }
    return news;
}

}  // namespace quorvel::platform
