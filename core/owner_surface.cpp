// Every event the link gives the owner's surface: the own front end's
// first, then every attached front end's, as a message.
#include "core/owner.h"

namespace quorvel {
namespace {

// How often attached front ends are told a load's progress.
constexpr auto kProgressEvery = std::chrono::milliseconds(40);

// Counts a box open for as long as it is, however it closes.
class OpenBox {
  public:
    explicit OpenBox(int& boxes) : boxes_(boxes) { ++boxes_; }
    ~OpenBox() { --boxes_; }
    OpenBox(const OpenBox&) = delete;
    OpenBox& operator=(const OpenBox&) = delete;

  private:
    int& boxes_;
};

}  // namespace

void Owner::SendProgress(bool now) {
    if (!progress_ || (!now && Clock::now() < progress_sent_at_ + kProgressEvery)) {
        return;
    }
    const std::string message = EncodeLoadProgress(*progress_);
    progress_.reset();
    progress_sent_at_ = Clock::now();
    front_ends_.SendAll(message);
}

void Owner::SendAll(const std::string& message) {
    // What was said before this goes first: the progress held back.
    if (progress_) {
        SendProgress(true);
    }
    front_ends_.SendAll(message);
}

// Every event of the link passes here, most of them while no front end is
// attached: a message is made only when someone is there to take it.
void Owner::AppendLine(const std::string& text) {
    own_.AppendLine(text);
    if (!attached_.empty()) {
        SendAll(MessageWriter(OwnerKind::kLine).Text(text).Take());
    }
    PassOnStoppedAnswering();
}

// The link counts a console that stopped answering as it drops the
// connection, then says so in a line: told after that line, an attached run
// has printed why before it ends on it. Lines reach attached front ends
// inside a box's loop too, so the event never waits for a box to close.
void Owner::PassOnStoppedAnswering() {
    if (link_ == nullptr || link_->StoppedAnsweringCount() == stopped_seen_) {
        return;
    }
    stopped_seen_ = link_->StoppedAnsweringCount();
    if (!attached_.empty()) {
        SendAll(MessageWriter(OwnerKind::kStoppedAnswering).Take());
    }
}

void Owner::AppendOutput(const std::string& text) {
    own_.AppendOutput(text);
}

void Owner::TargetText(std::string_view text) {
    own_.TargetText(text);
    if (!attached_.empty()) {
        SendAll(MessageWriter(OwnerKind::kOutput).Text(text).Take());
    }
}

void Owner::ClearLog() {
    own_.ClearLog();
}

void Owner::SetOnline(bool online) {
    own_.SetOnline(online);
    // The link says it at every step; attached front ends hear of changes.
    if (online == online_) {
        return;
    }
    online_ = online;
    SendAll(MessageWriter(OwnerKind::kOnline).U8(online ? 1 : 0).Take());
}

void Owner::SetProgress(const LoadProgress& progress) {
    own_.SetProgress(progress);
    for (auto& [key, attached] : attached_) {
        if (attached.run) {
            attached.run->load.Progress(*link_, progress);
        }
    }
    // A load's every read would wake each attached front end; they are
    // told its progress at the pace a progress line is drawn. With none
    // there, nothing is held back to wake the owner for.
    if (attached_.empty()) {
        return;
    }
    progress_ = progress;
    SendProgress(false);
}

void Owner::SetSpeedText(const std::string& text) {
    own_.SetSpeedText(text);
}

void Owner::ShowSpeed(bool visible) {
    own_.ShowSpeed(visible);
    if (!visible) {
        for (auto& [key, attached] : attached_) {
            if (attached.run) {
                attached.run->load.Ended(*link_);
            }
        }
    }
    if (visible != speed_shown_) {
        speed_shown_ = visible;
        SendAll(MessageWriter(OwnerKind::kShowSpeed).U8(visible ? 1 : 0).Take());
    }
}

// While the box is open its event loop runs, and nothing it reaches may act
// on the link or forget a front end: Service and AfterSteps wait for it.
void Owner::MessageBox(const std::string& caption, const std::string& text) {
    // The box of a failed open names only the error; an attached front end
    // is told the path the target asked for too.
    const std::string shown =
        link_->ShowingOpenFailure() ? "cannot open " + link_->OpenPath() + " for the target" : text;
    SendAll(MessageWriter(OwnerKind::kBox).Text(caption).Text(shown).Take());
    const OpenBox open(boxes_);
    own_.MessageBox(caption, text);
}

// An attached front end's dump carries its answer in its order, so the
// link asks only about the own front end's dumps.
bool Owner::AskYesNo(const std::string& caption, const std::string& text) {
    const OpenBox open(boxes_);
    return own_.AskYesNo(caption, text);
}

}  // namespace quorvel
