// One line on standard error while a program loads: a bar, bytes done of
// the total, the speed and the time left, redrawn a few times a second. It
// fits the terminal's width as it is at each redraw, and on a terminal that
// takes no control sequences it is drawn with carriage returns and spaces.
#pragma once

#include <chrono>
#include <functional>
#include <string>

#include "link/surface.h"
#include "output_queue.h"

namespace quorvel::cli {

class ProgressLine {
  public:
    using Clock = std::chrono::steady_clock;
    // The terminal's width in columns, asked at every redraw.
    using Width = std::function<int()>;

    // Draws nothing unless `enabled`: standard error must be a terminal.
    // `plain`: the terminal takes no control sequences (TERM=dumb, or a
    // Windows console without a virtual-terminal mode).
    ProgressLine(OutputQueue& out, bool enabled, bool plain, Width width);

    // A load's progress; drawn at most every quarter second, and at once
    // when the load is complete.
    void Update(const LoadProgress& progress, Clock::time_point now);
    // The load has ended: the last state stays on its line.
    void Finish();
    // Takes the line away so another line can be written in its place; the
    // next Update draws it again. A complete load's line stays.
    void Clear();

    // The line for a load, no longer than `columns` - 1 characters (the last
    // column would wrap on some terminals): the bar narrows first, then the
    // time left and the speed go.
    static std::string Compose(const LoadProgress& progress, double seconds, int columns);

  private:
    void Draw(Clock::time_point now);

    OutputQueue& out_;
    bool enabled_;
    bool plain_;
    Width width_;
    bool shown_ = false;
    std::size_t shown_length_ = 0;
    LoadProgress progress_;
    Clock::time_point started_;
    Clock::time_point drawn_;
};

// The columns of the terminal on `fd`; else $COLUMNS; else 80.
int TerminalColumns(int fd);

}  // namespace quorvel::cli
