// The sleeping half of a driver for front ends without a toolkit: the
// platform's wait on what the driver asks for, plus watches of the front
// end's own (its Ctrl events, its output streams, a file it follows).
#pragma once

#include <span>

#include "driver.h"
#include "platform/waiting.h"

namespace quorvel {

struct Woken {
    bool sockets = false;  // a socket the driver watches is ready
    bool extra = false;    // the front end's own watch is ready
};

// Sleeps until something in `wait` is ready, one of `own` has what it asks
// for (or hung up), or the wait's time runs out, but never longer than
// `cap_ms` (-1: no cap). Fills in what was found of `own`; true when a
// socket of the driver's is ready.
bool SleepOn(const Driver::Wait& wait, std::span<platform::Watch> own, int cap_ms);

// The same with one socket of the front end's own to read (kNoSocket: none).
Woken SleepOn(const Driver::Wait& wait, platform::SocketHandle extra, int cap_ms);

}  // namespace quorvel
