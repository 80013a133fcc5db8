#include "wait_loop.h"

#include <poll.h>

#include <cerrno>
#include <vector>

namespace quorvel {

Woken SleepOn(const Driver::Wait& wait, int extra, int cap_ms) {
    std::vector<pollfd> fds;
    fds.reserve(wait.sockets.size() + 1);
    for (const Driver::Watch& watch : wait.sockets) {
        fds.push_back({watch.socket, static_cast<short>(watch.write ? POLLOUT : POLLIN), 0});
    }
    if (extra >= 0) {
        fds.push_back({extra, POLLIN, 0});
    }
    int timeout = wait.timeout_ms;
    if (cap_ms >= 0 && (timeout < 0 || timeout > cap_ms)) {
        timeout = cap_ms;
    }
    Woken woken;
    if (poll(fds.data(), fds.size(), timeout) <= 0) {
        return woken;
    }
    for (std::size_t i = 0; i < wait.sockets.size(); ++i) {
        woken.sockets = woken.sockets || fds[i].revents != 0;
    }
    woken.extra = extra >= 0 && fds.back().revents != 0;
    return woken;
}

}  // namespace quorvel
