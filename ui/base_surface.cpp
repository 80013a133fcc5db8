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

}  // namespace

void TForm1::AppendLine(const std::string& text) {
    pacer_->Line({text, console_clock(), false}, Gathering());
}

void TForm1::AppendOutput(const std::string& text) {
    pacer_->Line({text, console_clock(), true}, Gathering());
}

void TForm1::ClearLog() {
    but_clearlog1Click();
}

void TForm1::SetProgress(const LoadProgress& progress) {
    pacer_->Progress(progress, Gathering());
}

void TForm1::SetSpeedText(const std::string& text) {
    pacer_->Speed(text, Gathering());
}

void TForm1::ShowSpeed(bool visible) {
    pacer_->ShowSpeed(visible);
}

bool TForm1::PollLoopOn() const {
    return link->PollEnabled();
}

void TForm1::EnablePollTimer(bool on) {
    link->EnablePoll(on);
    if (on) {
        link_started_ = true;
        RefreshStatus();
        pump->Schedule();
    }
}

void TForm1::ApplySettings(const LinkSettings& settings) {
    link->ApplySettings(settings);
    if (settings.resume) {
        EnablePollTimer(true);
    }
}

void TForm1::MessageBox(const std::string& caption, const std::string& text) {
    // A box comes up with what led to it already shown behind it: the
    // console's last lines, the status of a taken log port.
    pacer_->Flush();
    RefreshStatus();
    choices_->Message(FromLink(caption), FromLink(text));
}

bool TForm1::AskYesNo(const std::string& caption, const std::string& text) {
    pacer_->Flush();
    const TopmostsLowered lowered;
    return choices_->YesNo(FromLink(caption), FromLink(text));
}

// A second start of the window asks for this one instead: it comes back
// from the task bar and to the front, as far as the window manager lets a
// window that did not have the focus take it.
bool TForm1::Present() {
    setWindowState((windowState() & ~Qt::WindowMinimized) | Qt::WindowActive);
    show();
    raise();
    activateWindow();
    return true;
}

}  // namespace quorvel
