// The sleeping half of a driver for front ends without a toolkit: poll() on
// what the driver asks for, plus one descriptor of the front end's own (a
// signal pipe, say).
#pragma once

#include "driver.h"

namespace quorvel {

struct Woken {
    bool sockets = false;  // a socket the driver watches is ready
    bool extra = false;    // the front end's own descriptor is ready
};

// Sleeps until something in `wait` is ready, `extra` (if not -1) is
// readable, or the wait's time runs out, but never longer than `cap_ms`
// (-1: no cap).
Woken SleepOn(const Driver::Wait& wait, int extra, int cap_ms);

}  // namespace quorvel
