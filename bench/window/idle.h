// The window online with nothing to do, beside a bare 1 ms Qt timer.
#pragma once

namespace quorvel::bench {

struct IdleFigures {
    double cpu_percent = 0;  // of one core
    double wakeups_per_second = 0;
};

// The window connected to an idle target for `seconds`.
IdleFigures WindowIdle(double seconds);
// A bare 1 ms QTimer for `seconds`, in this process's main thread.
IdleFigures BareTimer(double seconds);

}  // namespace quorvel::bench
