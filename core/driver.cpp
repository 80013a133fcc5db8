#include "driver.h"

#include <algorithm>

#include "core/owner.h"
#include "platform/clock.h"
#include "platform/waiting.h"

namespace quorvel {
namespace {

// Poll steps in a row before the front end gets a turn: enough for a burst
// of datagrams, few enough that a window never waits long. A run also ends
// once it has taken this long, whatever the steps were doing.
constexpr int kStepsPerRun = 16;
constexpr std::int32_t kRunBudgetMs = 10;

// Whether a socket the next step would read is ready now, without waiting:
// a burst is then taken on without a round through the front end's loop.
bool ReadyNow(const PollWait& wait) {
    platform::Watch watches[4];
    std::size_t count = 0;
    for (const platform::SocketHandle s : {wait.log, wait.request}) {
        if (s != platform::kNoSocket) {
            watches[count++] = {platform::Waitable::Socket(s), true, false};
        }
    }
    for (const platform::SocketHandle s : {wait.connecting, wait.replying}) {
        if (s != platform::kNoSocket) {
            watches[count++] = {platform::Waitable::Socket(s), false, true};
        }
    }
    return count > 0 && platform::Wait(std::span(watches, count), 0) > 0;
}

}  // namespace

Driver::Driver(BrevokInterface& link) : link_(link) {
    wait_.driver = this;
}

void Driver::NoteReady(platform::SocketHandle socket, bool write) {
    noted_.any = true;
    const auto begin = wait_.sockets.begin();
    const auto found = std::find_if(begin, wait_.sockets.end(), [&](const Watch& watch) {
        return watch.socket == socket && watch.write == write;
    });
    if (found == wait_.sockets.end()) {
        // A socket this driver did not hand out: whose it is cannot be told.
        noted_.link = noted_.owner = true;
    } else if (static_cast<std::size_t>(found - begin) < link_watches_) {
        noted_.link = true;
        noted_.log = noted_.log || socket == log_;
    } else {
        noted_.owner = true;
    }
}

bool Driver::StepDue(const PollWait& wait, bool ready) const {
    if (!link_.PollEnabled()) {
        return false;
    }
    return wait.step_now || ready || (wait.deadline && link_.Until(*wait.deadline) <= 0);
}

// The owner's service accepts, reads every front end and looks at what
// waits: worth its calls unless the sleeper said what woke it and none of
// it was a front end's, no command waits, none of its deadlines came and no
// command took the target since it last looked.
bool Driver::OwnerDue(const Noted& noted) const {
    if (!owner_served_ || !noted.any || noted.owner || owner_->CommandsWaiting() ||
        link_.TargetTaken() != taken_seen_) {
        return true;
    }
    const std::optional<Owner::Clock::time_point> due = owner_->NextDeadline();
    return due && *due <= Owner::Clock::now();
}

const Driver::Wait& Driver::Run(bool ready) {
    ++runs_;
    // What the sleeper found ready was for this run alone, and says only
    // of a run it woke: any other run serves everyone, as nothing is known.
    Noted noted = noted_;
    noted_ = {};
    noted.any = noted.any && ready;
    const bool link_ready = ready && (!noted.any || noted.link);
    // The sleeper looked at the log socket too and found nothing there: a
    // step that read it first would only hear so. Where that is not known,
    // the log is read first, so its text keeps its place before requests.
    const bool log_quiet = link_ready && noted.any && noted.all_seen && !noted.log;
    // A run in the loop of a box the link shows only steps: the attached
    // front ends wait for the top of the event loop, as the own front end's
    // buttons do, and nothing they ask for reaches the link inside a step.
    if (owner_ == nullptr || owner_->InBox()) {
        RunSteps(link_ready, log_quiet);
        return wait_;
    }
    // Commands of attached front ends are carried out before the steps,
    // never inside one, as the front end's own buttons are.
    if (OwnerDue(noted)) {
        ++owner_services_;
        owner_->Service();
        owner_served_ = true;
    }
    RunSteps(link_ready, log_quiet);
    owner_->AfterSteps();
    taken_seen_ = link_.TargetTaken();
    owner_->AddWatches(&wait_.sockets);
    if (const std::optional<Owner::Clock::time_point> due = owner_->NextDeadline()) {
        const int ms = platform::MillisecondsUntil(*due);
        wait_.timeout_ms = wait_.timeout_ms < 0 ? ms : std::min(wait_.timeout_ms, ms);
    }
    return wait_;
}

void Driver::RunSteps(bool ready, bool log_quiet) {
    const std::int32_t run_ends = BrevokInterface::Plus(link_.clock(), kRunBudgetMs);
    for (int step = 0; step < kStepsPerRun && link_.Until(run_ends) > 0; ++step) {
        const PollWait wait = link_.NextPollWait();
        if (!StepDue(wait, ready)) {
            WaitFor(wait);
            return;
        }
        if (step == 0 && log_quiet) {
            link_.NoteLogQuiet();
        }
        link_.Poll();
        // A step that answered a request leaves nothing behind it: the
        // target waits for the reply before it asks again. Only one that
        // may have left more makes the look worth its call.
        ready = link_.StepLeftMore() && ReadyNow(link_.NextPollWait());
    }
    const PollWait wait = link_.NextPollWait();
    WaitFor(wait);
    if (StepDue(wait, ready)) {
        // More is due: the front end gets its turn and comes back at once,
        // still watching the same sockets.
        wait_.timeout_ms = 0;
    }
}

void Driver::WaitFor(const PollWait& wait) {
    wait_.sockets.clear();
    wait_.timeout_ms = -1;
    link_watches_ = 0;
    log_ = wait.log;
    if (!link_.PollEnabled()) {
        return;
    }
    for (const platform::SocketHandle s : {wait.log, wait.request}) {
        if (s != platform::kNoSocket) {
            wait_.sockets.push_back({s, false});
        }
    }
    for (const platform::SocketHandle s : {wait.connecting, wait.replying}) {
        if (s != platform::kNoSocket) {
            wait_.sockets.push_back({s, true});
        }
    }
    link_watches_ = wait_.sockets.size();
    if (wait.deadline) {
        wait_.timeout_ms = std::max(link_.Until(*wait.deadline), 0);
    }
}

}  // namespace quorvel
