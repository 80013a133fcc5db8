// What the link shows while it works flat out, a program load or a flood of
// target text, is gathered and drawn a few dozen times a second rather than
// after every request or datagram; what it shows between runs of steps is
// drawn at once.
#pragma once

#include <QElapsedTimer>
#include <QLabel>
#include <QObject>
#include <QTimer>
#include <optional>
#include <string>
#include <vector>

#include "console_view.h"
#include "link/surface.h"

namespace quorvel {

class DrawPacer : public QObject {
  public:
    DrawPacer(ConsoleView* console, QWidget* progress_bar, QLabel* speed);

    // `gather`: the effect comes from a run of poll steps, and may wait for
    // the next drawing; otherwise it is drawn now, after what is gathered.
    void Line(ConsoleText text, bool gather);
    void Progress(const LoadProgress& progress, bool gather);
    void Speed(const std::string& text, bool gather);
    void ShowSpeed(bool visible);
    // Drops the lines not yet drawn: they came before a clear.
    void DropLines() { lines_.clear(); }

    // A run of steps is over: draws what is due and waits for the rest.
    void RunOver();
    // Draws everything gathered, before a box, a save or a clear.
    void Flush();

  private:
    void DrawLines();
    void DrawProgress();
    void DrawSpeed();

    ConsoleView* console_;
    QWidget* bar_;
    QLabel* speed_;
    QTimer* timer_;
    std::vector<ConsoleText> lines_;
    std::optional<LoadProgress> progress_;
    std::optional<std::string> speed_text_;
    // When each was last drawn, in ms on clock_; -1 before the first time.
    QElapsedTimer clock_;
    qint64 lines_drawn_ = -1;
    qint64 progress_drawn_ = -1;
    qint64 speed_drawn_ = -1;
    // When timer_ fires, while it is active, on clock_.
    qint64 timer_due_ = 0;
    // The console has said that it no longer keeps its oldest lines.
    bool trimming_told_ = false;
};

// The progress bar's picture, whole.
inline constexpr int kProgressFull = 340;

// The width of the progress bar for a load: the share of whole KiB sent,
// times 340 as the single-precision 3.4 gives it, cut toward zero and kept
// inside the bar's frame; a file under 1 KiB shows whole once it was read.
int ProgressPixels(const LoadProgress& progress);

}  // namespace quorvel
