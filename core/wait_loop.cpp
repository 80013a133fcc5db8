#include "wait_loop.h"

namespace quorvel {

bool SleepOn(const Driver::Wait& wait, std::vector<pollfd>& own, int cap_ms) {
    // Kept from sleep to sleep, so a sleep makes no room of its own.
    thread_local std::vector<pollfd> fds;
    fds.clear();
    for (const Driver::Watch& watch : wait.sockets) {
        fds.push_back({watch.socket, static_cast<short>(watch.write ? POLLOUT : POLLIN), 0});
    }
    fds.insert(fds.end(), own.begin(), own.end());
    int timeout = wait.timeout_ms;
    if (cap_ms >= 0 && (timeout < 0 || timeout > cap_ms)) {
        timeout = cap_ms;
    }
    const int ready = poll(fds.data(), fds.size(), timeout);
    if (ready >= 0 && wait.driver != nullptr) {
        wait.driver->NoteAllSeen();
    }
    bool sockets = false;
    for (std::size_t i = 0; i < fds.size(); ++i) {
        const short revents = ready > 0 ? fds[i].revents : 0;
        if (i >= wait.sockets.size()) {
            own[i - wait.sockets.size()].revents = revents;
        } else if (revents != 0) {
            sockets = true;
            // The driver then serves only whoever has something to do.
            if (wait.driver != nullptr) {
                wait.driver->NoteReady(wait.sockets[i].socket, wait.sockets[i].write);
            }
        }
    }
    return sockets;
}

Woken SleepOn(const Driver::Wait& wait, int extra, int cap_ms) {
    thread_local std::vector<pollfd> own;
    own.clear();
    if (extra >= 0) {
        own.push_back({extra, POLLIN, 0});
    }
    Woken woken;
    woken.sockets = SleepOn(wait, own, cap_ms);
    woken.extra = !own.empty() && own.front().revents != 0;
    return woken;
}

}  // namespace quorvel
