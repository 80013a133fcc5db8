#include "draw_pacer.h"

#include <QDateTime>
#include <algorithm>

namespace quorvel {
namespace {

// A screen shows some sixty frames a second; text and bar need fewer.
constexpr qint64 kLinesEveryMs = 30;
constexpr qint64 kProgressEveryMs = 30;
// A number that changes faster than this cannot be read.
constexpr qint64 kSpeedEveryMs = 250;

// Times in ms on the pacer's own clock; kNever for what was never drawn.
constexpr qint64 kNever = -1;

qint64 Left(qint64 drawn, qint64 every, qint64 now) {
    return drawn == kNever ? 0 : std::max<qint64>(every - (now - drawn), 0);
}

}  // namespace

int ProgressPixels(const LoadProgress& progress) {
    if (progress.file_kb <= 0) {
        return progress.sent_bytes > 0 ? kProgressFull : 0;
    }
    const double width =
        static_cast<double>(progress.sent_kb) / progress.file_kb * 100 * static_cast<double>(3.4f);
    return std::clamp(static_cast<int>(std::min(width, 1e6)), 0, kProgressFull);
}

DrawPacer::DrawPacer(ConsoleView* console, QWidget* progress_bar, QLabel* speed)
    : QObject(console),
      console_(console),
      bar_(progress_bar),
      speed_(speed),
      timer_(new QTimer(this)) {
    clock_.start();
    timer_->setSingleShot(true);
    connect(timer_, &QTimer::timeout, this, [this] { RunOver(); });
}

void DrawPacer::Line(ConsoleText text, bool gather) {
    lines_.push_back(std::move(text));
    if (!gather) {
        DrawLines();
    }
}

void DrawPacer::Progress(const LoadProgress& progress, bool gather) {
    progress_ = progress;
    // The end of a load and an emptied bar show at once.
    const int width = ProgressPixels(progress);
    if (!gather || width == 0 || width == kProgressFull) {
        DrawProgress();
    }
}

void DrawPacer::Speed(const std::string& text, bool gather) {
    speed_text_ = text;
    if (!gather || speed_->isHidden()) {
        DrawSpeed();
    }
}

void DrawPacer::ShowSpeed(bool visible) {
    if (!visible) {
        speed_text_.reset();
    }
    speed_->setVisible(visible);
}

// Runs after every run of steps, so after every read of a load: the clock
// is read once, and the timer is asked nothing, as its due time is kept here.
void DrawPacer::RunOver() {
    const qint64 now = clock_.elapsed();
    qint64 next = -1;
    const auto pace = [&](qint64 drawn, qint64 every, void (DrawPacer::*draw)()) {
        const qint64 left = Left(drawn, every, now);
        if (left == 0) {
            (this->*draw)();
        } else {
            next = next < 0 ? left : std::min(next, left);
        }
    };
    if (!lines_.empty()) {
        pace(lines_drawn_, kLinesEveryMs, &DrawPacer::DrawLines);
    }
    if (progress_) {
        pace(progress_drawn_, kProgressEveryMs, &DrawPacer::DrawProgress);
    }
    if (speed_text_) {
        pace(speed_drawn_, kSpeedEveryMs, &DrawPacer::DrawSpeed);
    }
    if (next >= 0 && (!timer_->isActive() || timer_due_ - now > next)) {
        timer_due_ = now + next;
        timer_->start(static_cast<int>(next));
    }
}

void DrawPacer::Flush() {
    DrawLines();
    if (progress_) {
        DrawProgress();
    }
    if (speed_text_) {
        DrawSpeed();
    }
}

void DrawPacer::DrawLines() {
    if (lines_.empty()) {
        return;
    }
    console_->AppendTexts(lines_);
    // Said once: a user who scrolls up for the start of a long session, or
    // saves the log, learns why it is not there.
    if (console_->Trim(kConsoleLines, kConsoleSlack) && !trimming_told_) {
        trimming_told_ = true;
        console_->AppendTexts(
            {{"Older lines are no longer kept; " + std::to_string(kConsoleLines) + " lines are.",
              QDateTime::currentMSecsSinceEpoch(), false}});
    }
    lines_.clear();
    console_->repaint();
    lines_drawn_ = clock_.elapsed();
}

// The bar's picture is drawn unscaled from the left: the width is the part
// that shows.
//
// Each is painted at once rather than at the window's next update: on
// Windows that update waits for a timer message, which comes only when no
// other message waits, and through a load or a flood of text one always
// does, so nothing would show until it ended.
void DrawPacer::DrawProgress() {
    bar_->resize(ProgressPixels(*progress_), bar_->height());
    bar_->repaint();
    progress_.reset();
    progress_drawn_ = clock_.elapsed();
}

void DrawPacer::DrawSpeed() {
    const QString text = QString::fromStdString(*speed_text_);
    if (speed_->text() != text) {
        speed_->setText(text);
        speed_->repaint();
    }
    speed_text_.reset();
    speed_drawn_ = clock_.elapsed();
}

}  // namespace quorvel
