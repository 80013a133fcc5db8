#include "owner.h"

#include "platform/process.h"

namespace quorvel {
namespace {

// How often an owner that found another answering looks again whether it
// may listen now.
constexpr auto kListenAgainEvery = std::chrono::seconds(2);

}  // namespace

Owner::Owner(MainSurface& own, std::string name) : own_(own), name_(std::move(name)) {}

// An owner that is not listening leaves the folder as it is, since another may be answering there.
Owner::~Owner() {
    if (listening()) {
        front_ends_.StopListening();
        folder_.RemoveAll();
    }
}

void Owner::Attach(BrevokInterface& link) {
    link_ = &link;
    taken_seen_ = link.TargetTaken();
    stopped_seen_ = link.StoppedAnsweringCount();
}

bool Owner::Listen(const std::string& folder, std::string* error) {
    folder_path_ = folder;
    // Path and time are set before anything can fail, so ListenAgainIfDue knows where to retry and
    // waits between tries.
    listen_again_at_ = Clock::now() + kListenAgainEvery;
    if (!folder_.open() && !folder_.Open(folder, error)) {
        return false;
    }
    if (!front_ends_.Listen(
            OwnerSocketPath(folder), [this] { folder_.RemoveSocket(); }, error)) {
        return false;
    }
    // A lone newline differs from the empty target too, so word is left even before there is a
    // target.
    word_left_for_ = "\n";
    LeaveWord();
    return true;
}

// An owner that started while another held the link takes over its socket
// once it holds the log port itself: the other has ended.
void Owner::ListenAgainIfDue() {
    if (listening() || folder_path_.empty() || Clock::now() < listen_again_at_ ||
        link_->Status().state == LinkState::kLogPortTaken) {
        return;
    }
    std::string error;
    Listen(folder_path_, &error);
}

// Who listens, for a front end that finds the log port taken and no answer
// here; again whenever the target changes.
// Asked after every run of steps: the address is compared where it is held.
void Owner::LeaveWord() {
    const char* target = link_ != nullptr ? link_->StatusAddress() : "";
    if (word_left_for_ == target) {
        return;
    }
    word_left_for_ = target;
    std::string error;
    folder_.LeaveWord(word_left_for_, &error);
}

std::string Owner::Target() const {
    return link_ != nullptr ? link_->StatusAddress() : std::string();
}

std::string Owner::Who(std::uint32_t front_end) const {
    if (front_end == kOwnFrontEnd) {
        return name_ + " (process " + std::to_string(platform::ThisProcess()) + ")";
    }
    const auto it = attached_.find(front_end);
    return it != attached_.end() ? it->second.who : "a front end that has left";
}

void Owner::Answer(std::uint32_t front_end, std::string message) {
    if (FrontEnds::FrontEnd* found = front_ends_.Find(front_end)) {
        front_ends_.Send(*found, std::move(message));
    }
}

void Owner::AddWatches(std::vector<Driver::Watch>* watches) const {
    front_ends_.AddWatches(watches);
}

std::optional<Owner::Clock::time_point> Owner::NextDeadline() const {
    std::optional<Clock::time_point> next = front_ends_.NextDeadline();
    const auto earlier = [&next](Clock::time_point at) {
        if (!next || at < *next) {
            next = at;
        }
    };
    // Progress held back is due 40 ms after the last was sent: sent at 1000 ms, the deadline is
    // 1040.
    if (progress_) {
        earlier(progress_sent_at_ + std::chrono::milliseconds(40));
    }
    if (!waiting_.empty() && WaitsFor().empty()) {
        earlier(Clock::now());
    }
    if (!listening() && !folder_path_.empty()) {
        earlier(listen_again_at_);
    }
    return next;
}

void Owner::Service() {
    if (InBox()) {
        return;
    }
    NoteOwnTargetTaken();
    front_ends_.Serve([this](FrontEnds::FrontEnd& front_end,
                             std::string_view message) { Take(front_end, message); },
                      [this](FrontEnds::FrontEnd& front_end) { Misread(front_end); },
                      [this] { return Refusal("too many front ends are attached to it already"); });
    front_ends_.Sweep([this](const FrontEnds::FrontEnd& front_end) { Gone(front_end); });
    CarryNext();
    SayWhatWaits();
}

void Owner::AfterSteps() {
    if (InBox()) {
        return;
    }
    NoteOwnTargetTaken();
    SendProgress(false);
    for (auto& [key, attached] : attached_) {
        Follow(key, attached);
    }
    if (!link_->RunPending()) {
        parked_for_ = kNobody;
    }
    front_ends_.Flush();
    front_ends_.Sweep([this](const FrontEnds::FrontEnd& front_end) { Gone(front_end); });
    EndTracking();
    if (listening()) {
        LeaveWord();
    } else {
        ListenAgainIfDue();
    }
}

void Owner::Take(FrontEnds::FrontEnd& front_end, std::string_view message) {
    if (!front_end.greeted) {
        Greet(front_end, message);
        return;
    }
    const std::optional<OwnerCommand> command = DecodeCommand(message);
    if (!command || command->kind == OwnerKind::kHello) {
        Misread(front_end);
        return;
    }
    Ask(front_end, *command);
}

// A message that does not read, or one that cannot even be told from the
// next: a front end that said hello is told why it is dropped, one that
// never did hears nothing, as though it had not said a word.
void Owner::Misread(FrontEnds::FrontEnd& front_end) {
    front_ends_.Dismiss(front_end, front_end.greeted
                                       ? MessageWriter(OwnerKind::kDropped)
                                             .Text("the owner did not understand a message")
                                             .Take()
                                       : std::string());
}

void Owner::Greet(FrontEnds::FrontEnd& front_end, std::string_view message) {
    MessageReader reader(message);
    const std::uint32_t version = reader.U32();
    const std::string target = reader.Text();
    const std::string name = reader.Text();
    if (reader.kind() != OwnerKind::kHello) {
        front_ends_.Dismiss(front_end, std::string());
        return;
    }
    if (version != kOwnerProtocol) {
        front_ends_.Dismiss(front_end,
                            Refusal("it speaks another version of the front ends' protocol"));
        return;
    }
    if (!reader.ok()) {
        front_ends_.Dismiss(front_end, std::string());
        return;
    }
    if (!target.empty() && target != Target()) {
        front_ends_.Dismiss(front_end, Refusal("it holds the link to " + Target()));
        return;
    }
    front_ends_.Greeted(front_end);
    attached_[front_end.key].who = (name.empty() ? std::string("a front end") : name) +
                                   " (process " + std::to_string(front_end.pid) + ")";
    front_ends_.Send(front_end, MessageWriter(OwnerKind::kWelcome)
                                    .U32(static_cast<std::uint32_t>(platform::ThisProcess()))
                                    .Text(Target())
                                    .Text(name_)
                                    .Take());
    front_ends_.Send(front_end, MessageWriter(OwnerKind::kOnline).U8(online_ ? 1 : 0).Take());
}

std::string Owner::Refusal(const std::string& why) const {
    return MessageWriter(OwnerKind::kRefused)
        .U32(static_cast<std::uint32_t>(platform::ThisProcess()))
        .Text(Target())
        .Text(name_)
        .Text(why)
        .Take();
}

// A front end that left withdraws what it still had waiting, its run
// parked behind a reset included, unless it handed the run over for good.
void Owner::Gone(const FrontEnds::FrontEnd& front_end) {
    const std::uint32_t key = front_end.key;
    std::erase_if(waiting_, [key](const Asked& asked) {
        return asked.front_end == key && !asked.command.stays;
    });
    if (parked_for_ == key) {
        if (link_->RunPending() && !parked_stays_) {
            link_->WithdrawParkedRun();
        }
        parked_for_ = kNobody;
    }
    // With no holder left, the next command to take the target displaces nobody and announces
    // nothing.
    if (holder_ == key) {
        holder_ = kNobody;
    }
    attached_.erase(key);
}

}  // namespace quorvel
