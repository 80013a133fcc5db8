// --timestamps: each line of the target's output begins with the time its
// first byte arrived, on the PC's clock to the millisecond, as the window
// writes it in a saved log.
#pragma once

#include <chrono>
#include <string>
#include <string_view>

namespace quorvel::cli {

using WallClock = std::chrono::system_clock;

class LineStamps {
  public:
    // `text` with the time before each line that begins in it; a line that
    // began in an earlier text keeps that text's time.
    std::string Stamp(std::string_view text, WallClock::time_point arrived);

  private:
    bool line_begins_ = true;
};

}  // namespace quorvel::cli
