#include "progress_line.h"

#include <algorithm>
#include <string>

namespace quorvel::cli {
namespace {

constexpr int kBarWidth = 24;
constexpr auto kRedraw = std::chrono::milliseconds(250);

std::string Size(std::int64_t bytes) {
    char text[32];
    if (bytes < 1024 * 1024) {
        std::snprintf(text, sizeof text, "%.1f KiB", static_cast<double>(bytes) / 1024);
    } else {
        std::snprintf(text, sizeof text, "%.1f MiB", static_cast<double>(bytes) / (1024 * 1024));
    }
    return text;
}

}  // namespace

void ProgressLine::Update(const LoadProgress& progress, Clock::time_point now) {
    if (!enabled_ || progress.file_bytes <= 0) {
        return;
    }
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
    const double share =
        std::clamp(static_cast<double>(progress_.sent_bytes) / progress_.file_bytes, 0.0, 1.0);
    const int filled = static_cast<int>(share * kBarWidth);
    const std::string bar = std::string(filled, '#') + std::string(kBarWidth - filled, '-');
    const double seconds = std::chrono::duration<double>(now - started_).count();
    const double rate = seconds > 0 ? progress_.sent_bytes / seconds : 0;
    std::string left = "--:--";
    if (rate > 0) {
        const auto remaining =
            static_cast<long>((progress_.file_bytes - progress_.sent_bytes) / rate + 0.5);
        char text[48];
        std::snprintf(text, sizeof text, "%ld:%02ld", remaining / 60, remaining % 60);
        left = text;
    }
    std::fprintf(out_, "\r[%s] %s of %s  %s/s  %s left\x1b[K", bar.c_str(),
                 Size(progress_.sent_bytes).c_str(), Size(progress_.file_bytes).c_str(),
                 Size(static_cast<std::int64_t>(rate)).c_str(), left.c_str());
    std::fflush(out_);
    shown_ = true;
    drawn_ = now;
}

void ProgressLine::Finish() {
    if (shown_) {
        Draw(Clock::now());
        std::fputc('\n', out_);
        std::fflush(out_);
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
    std::fputs("\r\x1b[K", out_);
    shown_ = false;
}

}  // namespace quorvel::cli
