// One line on standard error while a program loads: a bar, bytes done of
// the total, the speed and the time left, redrawn a few times a second.
#pragma once

#include <chrono>
#include <cstdio>

#include "link/surface.h"

namespace quorvel::cli {

class ProgressLine {
  public:
    using Clock = std::chrono::steady_clock;

    // Draws nothing unless `enabled`: standard error must be a terminal.
    ProgressLine(std::FILE* out, bool enabled) : out_(out), enabled_(enabled) {}

    // A load's progress; drawn at most every quarter second, and at once
    // when the load is complete.
    void Update(const LoadProgress& progress, Clock::time_point now);
    // The load has ended: the last state stays on its line.
    void Finish();
    // Takes the line away so another line can be written in its place; the
    // next Update draws it again. A complete load's line stays.
    void Clear();

  private:
    void Draw(Clock::time_point now);

    std::FILE* out_;
    bool enabled_;
    bool shown_ = false;
    LoadProgress progress_;
    Clock::time_point started_;
    Clock::time_point drawn_;
};

}  // namespace quorvel::cli
