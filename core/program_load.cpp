#include "program_load.h"

#include <string_view>

namespace quorvel {
namespace {

// A loader may name the file with its device or without.
std::string_view WithoutDevice(std::string_view path) {
    constexpr std::string_view kDevice = "host:";
    return path.starts_with(kDevice) ? path.substr(kDevice.size()) : path;
}

}  // namespace

void ProgramLoad::Expect(std::string path) {
    path_ = std::move(path);
    fd_ = -1;
    loaded_ = false;
}

void ProgramLoad::Progress(const BrevokInterface& link, const LoadProgress& progress) {
    if (path_.empty() || loaded_) {
        return;
    }
    if (progress == LoadProgress{}) {
        fd_ = -1;  // the target was reset: whatever it had read is gone
        return;
    }
    if (progress.sent_bytes > 0 && link.LoadFd() >= 0 &&
        WithoutDevice(link.OpenPath()) == WithoutDevice(path_)) {
        fd_ = link.LoadFd();
    }
}

void ProgramLoad::Ended(const BrevokInterface& link) {
    if (fd_ >= 0 && !link.IsTargetFd(fd_)) {
        loaded_ = true;
        fd_ = -1;
    }
}

}  // namespace quorvel
