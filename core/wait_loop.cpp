/*
 * Joins the driver's sockets and the caller's watches into one platform wait, then hands the
 * findings back to both. The driver's sockets come first in the joined list, and that order is how
 * results find their owners.
 */
#include "wait_loop.h"

#include <algorithm>
#include <vector>

namespace quorvel {

bool SleepOn(const Driver::Wait& wait, std::span<platform::Watch> own, int cap_ms) {
    // Kept from sleep to sleep, so a sleep makes no room of its own.
    thread_local std::vector<platform::Watch> watches;
    watches.clear();
    for (const Driver::Watch& watch : wait.sockets) {
        watches.push_back({platform::Waitable::Socket(watch.socket), !watch.write, watch.write});
    }
    watches.insert(watches.end(), own.begin(), own.end());
    int timeout = wait.timeout_ms;
    // A negative timeout counts as endless, so with a cap of 40 both -1 and 100 become 40, while
    // 10 stays 10.
    if (cap_ms >= 0 && (timeout < 0 || timeout > cap_ms)) {
        timeout = cap_ms;
    }
    const int ready = platform::Wait(watches, timeout);
    if (ready >= 0 && wait.driver != nullptr) {
        wait.driver->NoteAllSeen();
    }
    std::copy(watches.begin() + static_cast<std::ptrdiff_t>(wait.sockets.size()), watches.end(),
              own.begin());
    bool sockets = false;
    for (std::size_t i = 0; i < wait.sockets.size(); ++i) {
        if (watches[i].ready()) {
            sockets = true;
            // The driver then serves only whoever has something to do.
            if (wait.driver != nullptr) {
                wait.driver->NoteReady(wait.sockets[i].socket, wait.sockets[i].write);
            }
        }
    }
    return sockets;
}

Woken SleepOn(const Driver::Wait& wait, platform::SocketHandle extra, int cap_ms) {
    platform::Watch own{platform::Waitable::Socket(extra), true, false};
    Woken woken;
    // With no extra socket the span is empty, so the placeholder watch is left out of the wait.
    woken.sockets = SleepOn(wait, std::span(&own, extra == platform::kNoSocket ? 0 : 1), cap_ms);
    woken.extra = own.ready();
    return woken;
}

}  // namespace quorvel
