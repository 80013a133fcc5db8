// Starting with no target to be had: how soon the window first paints, and
// the longest the event loop stalls while the link retries.
#pragma once

#include <string>

namespace quorvel::bench {

struct StartFigures {
    double first_paint_ms = -1;  // from the process's start
    double longest_stall_ms = -1;
};

// Run in a process of its own (see main): the window, or a bare QWidget when
// `bare`, against a target whose connect is never answered.
StartFigures MeasureStart(bool bare, double watch_seconds, long long started_ns);

// Runs this program again as such a process and reads its figures.
StartFigures StartInChild(const std::string& self, bool bare, double watch_seconds);

}  // namespace quorvel::bench
