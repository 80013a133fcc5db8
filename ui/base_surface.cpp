// The main-window surface: how the link shows its state in this window.
#include <algorithm>

#include "base.h"
#include "console_lines.h"
#include "topmost.h"

namespace quorvel {
namespace {

// The link's texts are 8-bit, as the target and the PC's paths give them.
QString FromLink(const std::string& text) {
    return ShownText(text);
}

// QTimer::start restarts a running timer; enabling an enabled timer must
// leave its interval counting.
void Enable(QTimer* timer, bool on) {
    if (!on) {
        timer->stop();
    } else if (!timer->isActive()) {
        timer->start();
    }
}

}  // namespace

void TForm1::AppendLine(const std::string& text) {
    AppendConsoleLine(m_output, text);
}

void TForm1::AppendOutput(const std::string& text) {
    AppendConsoleLine(m_output, text);
}

void TForm1::ClearLog() {
    but_clearlog1Click();
}

int ProgressPixels(const LoadProgress& progress) {
    if (progress.file_kb <= 0) {
        return progress.sent_bytes > 0 ? kProgressFull : 0;
    }
    const double width =
        static_cast<double>(progress.sent_kb) / progress.file_kb * 100 * static_cast<double>(3.4f);
    return std::clamp(static_cast<int>(std::min(width, 1e6)), 0, kProgressFull);
}

// The bar's picture is drawn unscaled from the left: the width is the part
// that shows.
void TForm1::SetProgress(const LoadProgress& progress) {
    im_progress->resize(ProgressPixels(progress), im_progress->height());
}

void TForm1::SetSpeedText(const std::string& text) {
    lab_speed->setText(FromLink(text));
}

void TForm1::ShowSpeed(bool visible) {
    lab_speed->setVisible(visible);
}

// Every way out of a poll step and every change of the back-off passes
// here, so the status follows the link without a timer of its own.
void TForm1::EnablePollTimer(bool on) {
    Enable(PollTimer, on);
    if (on) {
        link_started_ = true;
        RefreshStatus();
    }
}

void TForm1::EnableDelayTimer(bool on) {
    Enable(DelayTimer, on);
    RefreshStatus();
}

void TForm1::MessageBox(const std::string& caption, const std::string& text) {
    // A box about the link (a taken log port) comes up with the status it
    // explains already shown behind it.
    RefreshStatus();
    choices_->Message(FromLink(caption), FromLink(text));
}

bool TForm1::AskYesNo(const std::string& caption, const std::string& text) {
    const TopmostsLowered lowered;
    return choices_->YesNo(FromLink(caption), FromLink(text));
}

}  // namespace quorvel
