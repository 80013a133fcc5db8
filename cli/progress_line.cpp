#include "progress_line.h"

#include <algorithm>
#include <cstdlib>

#include "platform/console.h"

namespace quorvel::cli {
namespace {

constexpr int kWidestBar = 24;
constexpr int kNarrowestBar = 10;
constexpr auto kRedraw = std::chrono::milliseconds(250);

std::string Size(double bytes) {
    char text[32];
    if (bytes < 1024 * 1024) {
        std::snprintf(text, sizeof text, "%.1f KiB", bytes / 1024);
    } else {
        std::snprintf(text, sizeof text, "%.1f MiB", bytes / (1024 * 1024));
    }
    return text;
}

// `share` must lie in 0 to 1, which Compose's clamp ensures; above 1 a negative count would reach
// std::string. Rounding down keeps the bar short of full until the end: 0.99 of 24 gives 23.
std::string Bar(double share, int width) {
    const int filled = static_cast<int>(share * width);
    return "[" + std::string(filled, '#') + std::string(width - filled, '-') + "] ";
}

}  // namespace

int TerminalColumns(int fd) {
    if (const std::optional<int> columns = platform::TerminalColumns(fd)) {
        return *columns;
    }
    if (const char* columns = std::getenv("COLUMNS")) {
        const int value = std::atoi(columns);
        if (value > 0) {
            return value;
        }
    }
    return 80;
}

ProgressLine::ProgressLine(OutputQueue& out, bool enabled, bool plain, Width width)
    : out_(out), enabled_(enabled), plain_(plain), width_(std::move(width)) {}

std::string ProgressLine::Compose(const LoadProgress& progress, double seconds, int columns) {
    const double share = std::clamp(
        static_cast<double>(progress.sent_bytes) / static_cast<double>(progress.file_bytes), 0.0,
        1.0);
    // The average since the load began; it is 0 at the first draw, which leaves the time at
    // "--:--".
    const double rate = seconds > 0 ? static_cast<double>(progress.sent_bytes) / seconds : 0;
    std::string left = "--:--";
    if (rate > 0) {
        const auto remaining = static_cast<long>(
            static_cast<double>(progress.file_bytes - progress.sent_bytes) / rate + 0.5);
        char text[48];
        std::snprintf(text, sizeof text, "%ld:%02ld", remaining / 60, remaining % 60);
        left = text;
    }
    const std::string amount = Size(static_cast<double>(progress.sent_bytes)) + " of " +
                               Size(static_cast<double>(progress.file_bytes));
    const std::string speed = "  " + Size(rate) + "/s";
    const std::string time_left = "  " + left + " left";
    const auto room = static_cast<std::size_t>(std::max(columns - 1, 0));
    // The fullest line that fits, giving up the least first.
    for (const std::string& tail : {amount + speed + time_left, amount + speed, amount}) {
        // A bar takes its width plus 3. At 50 columns room is 49: "512.0 KiB of 2.0 MiB  256.0
        // KiB/s  0:06 left" is 44 long and leaves no space for a bar of 10, so the time goes and
        // the other 33 get a bar of 13.
        for (int bar = kWidestBar; bar >= kNarrowestBar; --bar) {
            const std::string line = Bar(share, bar) + tail;
            if (line.size() <= room) {
                return line;
            }
        }
    }
    return amount.substr(0, room);
}

void ProgressLine::Update(const LoadProgress& progress, Clock::time_point now) {
    if (!enabled_ || progress.file_bytes <= 0) {
        return;
    }
    // A count lower than the last also means a new load; restarting the clock keeps the earlier
    // load's time out of its speed.
    if (progress_.file_bytes == 0 || progress.sent_bytes < progress_.sent_bytes) {
        started_ = now;  // a new load
    }
    progress_ = progress;
    const bool complete = progress.sent_bytes >= progress.file_bytes;
    if (!shown_ || complete || now - drawn_ >= kRedraw) {
        Draw(now);
    }
}

void ProgressLine::Draw(Clock::time_point now) {
    const double seconds = std::chrono::duration<double>(now - started_).count();
    const std::string line = Compose(progress_, seconds, width_());
    std::string drawn = "\r" + line;
    if (plain_) {
        // Spaces over what is left of a longer line before it.
        if (shown_ && shown_length_ > line.size()) {
            drawn += std::string(shown_length_ - line.size(), ' ');
        }
    } else {
        drawn += "\x1b[K";
    }
    out_.Add(drawn);
    shown_ = true;
    // Without an erase sequence, the next draw and Clear need this length to know how many spaces
    // to write.
    shown_length_ = line.size();
    drawn_ = now;
}

void ProgressLine::Finish() {
    if (shown_) {
        // Update may have held back the newest progress within the quarter second, so it is drawn
        // before the line is left.
        Draw(Clock::now());
        out_.Add("\n");
        shown_ = false;
    }
    progress_ = {};
}

void ProgressLine::Clear() {
    if (!shown_) {
        return;
    }
    // A load that is complete keeps its line: what follows goes below it.
    if (progress_.sent_bytes >= progress_.file_bytes) {
        Finish();
        return;
    }
    out_.Add(plain_ ? "\r" + std::string(shown_length_, ' ') + "\r" : std::string("\r\x1b[K"));
    shown_ = false;
}

}  // namespace quorvel::cli
