#include <poll.h>

#include <vector>

#include "waiting.h"

namespace quorvel::platform {

// poll rather than select: select cannot watch a descriptor numbered 1024 or
// above, which a program holding many files easily gets. Every kind of
// Waitable is a descriptor here.
int Wait(std::span<Watch> watches, int timeout_ms) {
    // Kept from wait to wait, so a wait makes no room once it has grown.
    thread_local std::vector<pollfd> fds;
    fds.resize(watches.size());
    for (std::size_t i = 0; i < watches.size(); ++i) {
        const Watch& watch = watches[i];
        // A negative descriptor is left alone by poll: a watch of nothing.
        const int fd =
            watch.what.kind == Waitable::Kind::kNone ? -1 : static_cast<int>(watch.what.handle);
        fds[i] = {fd, static_cast<short>((watch.read ? POLLIN : 0) | (watch.write ? POLLOUT : 0)),
                  0};
    }
    const int ready = poll(fds.data(), fds.size(), timeout_ms);
    for (std::size_t i = 0; i < watches.size(); ++i) {
        const short revents = ready > 0 ? fds[i].revents : 0;
        Watch& watch = watches[i];
        watch.readable = (revents & POLLIN) != 0;
        watch.writable = (revents & POLLOUT) != 0;
        watch.hung_up = (revents & (POLLHUP | POLLERR)) != 0;
        watch.invalid = (revents & POLLNVAL) != 0;
    }
    return ready;
}

}  // namespace quorvel::platform
