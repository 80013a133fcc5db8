// How long the window's event loop can be held by a target that stalls,
// drips, does not read or floods, beside a bare event loop.
#pragma once

#include "hostile_target.h"
#include "turn_probe.h"

namespace quorvel::bench {

// How long a target is watched: at least `least` seconds, and when
// `until_given_up`, until the window has also dropped the connection and
// made the next one (at most `most` seconds), so the watch holds the moment
// the link gives up on the target.
struct Watch {
    double least = 6;
    double most = 20;
    bool until_given_up = false;
};

struct FreezeFigures {
    bool online = false;
    double watched_seconds = 0;
    TurnFigures turn;
    int boxes = 0;       // boxes the window showed meanwhile
    int reconnects = 0;  // connections the window made after the first
    long opens = 0;      // opens the window answered
};

// The window online with a target that behaves so.
FreezeFigures WindowFreeze(Hostility hostility, const Watch& watch);

}  // namespace quorvel::bench
