// The sleeping half of a driver for front ends without a toolkit: poll() on
// what the driver asks for, plus descriptors of the front end's own (a
// signal descriptor, its output streams).
#pragma once

#include <poll.h>

#include <vector>

#include "driver.h"

namespace quorvel {

struct Woken {
    bool sockets = false;  // a socket the driver watches is ready
    bool extra = false;    // the front end's own descriptor is ready
};

// Sleeps until something in `wait` is ready, a descriptor in `own` has an
// event it asks for (or an error), or the wait's time runs out, but never
// longer than `cap_ms` (-1: no cap). Fills in the revents of `own`; true
// when a socket of the driver's is ready.
bool SleepOn(const Driver::Wait& wait, std::vector<pollfd>& own, int cap_ms);

// The same with one readable descriptor of the front end's own (-1: none).
Woken SleepOn(const Driver::Wait& wait, int extra, int cap_ms);

}  // namespace quorvel
