// The longest turn of this thread's event loop while the probe lives.
#pragma once

#include <QElapsedTimer>
#include <QTimer>
#include <cstdint>

namespace quorvel::bench {

struct TurnFigures {
    double longest_ms = 0;
    // The same with the time the thread stood ready to run but another
    // process had the CPU taken out, turn by turn: what is left is the
    // loop's own doing, working or waiting. -1 where the kernel does not
    // keep that time.
    double longest_own_ms = -1;
};

// A precise 1 ms timer notes the gap between each of its firings and the
// one before. The loop runs a timer that is due as soon as the turn under
// way is over, so a gap is that turn plus at most the 1 ms interval: it
// never reads a turn as shorter than it was, and a loop kept busy by many
// short events still reads as short turns. (The dispatcher's awake and
// aboutToBlock signals would not: a loop that never sleeps would look like
// one long turn.)
//
// Any event loop of the thread fires the timer, a box's own loop as well:
// the time a modal box stands open is counted as the short turns of its
// loop, not as one long turn of the loop beneath it. What the turn that
// opened the box did before the box and does after it still counts.
//
// On a shared machine a turn also grows while other processes have the
// CPU; the kernel's count of the time this thread waited for one
// (/proc/thread-self/schedstat) tells that part apart. A turn that blocks
// in a wait is not waiting for a CPU and stays whole.
class TurnProbe {
  public:
    TurnProbe();
    ~TurnProbe();
    TurnProbe(const TurnProbe&) = delete;
    TurnProbe& operator=(const TurnProbe&) = delete;

    TurnFigures figures() const { return figures_; }

  private:
    // Nanoseconds this thread has waited for a CPU; -1 when unknown.
    std::int64_t RunDelayNs() const;

    int schedstat_;
    QTimer timer_;
    QElapsedTimer since_;
    std::int64_t delay_at_ = -1;
    TurnFigures figures_;
};

// The same probe on a bare event loop with nothing else to do, over
// `seconds`.
TurnFigures BareLongestTurn(double seconds);

}  // namespace quorvel::bench
