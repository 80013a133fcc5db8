#include "link_pump.h"

#include <algorithm>

namespace quorvel {

LinkPump::LinkPump(BrevokInterface& link, QObject* parent,
                   std::function<void(const std::function<void()>&)> guard,
                   std::function<void()> after_run)
    : QObject(parent),
      driver_(link),
      guard_(std::move(guard)),
      after_run_(std::move(after_run)),
      soon_(new QTimer(this)),
      wake_(new QTimer(this)) {
    soon_->setSingleShot(true);
    soon_->setInterval(0);
    connect(soon_, &QTimer::timeout, this, [this] { Run(false); });
    wake_->setSingleShot(true);
    wake_->setTimerType(Qt::PreciseTimer);
    connect(wake_, &QTimer::timeout, this, [this] {
        wake_at_.reset();
        Run(false);
    });
}

void LinkPump::Schedule() {
    // Inside a run the driver looks again on its own.
    if (running()) {
        return;
    }
    // The command may have closed a socket: none is watched until the run
    // says which are wanted, so the event loop never polls one that is gone.
    for (const auto& [key, notifier] : notifiers_) {
        notifier->setEnabled(false);
    }
    watching_ = false;
    if (!soon_->isActive()) {
        soon_->start();
    }
}

void LinkPump::Run(bool ready) {
    // A box inside a step runs the event loop: the run nests, and the
    // driver, whose poll loop is off for the step, only looks.
    ++running_;
    // The work is handed over by one pointer, which std::function keeps
    // without a heap block of its own.
    struct Call {
        Driver& driver;
        bool ready;
        const Driver::Wait* wait = nullptr;
    } call{driver_, ready};
    guard_([&call] { call.wait = &call.driver.Run(call.ready); });
    --running_;
    if (!running()) {
        after_run_();
    }
    // A run the guard cut short by an exception left nothing to watch. Both
    // sides name a wait that is there already, so neither is copied.
    static const Driver::Wait kNothing;
    Watch(call.wait != nullptr ? *call.wait : kNothing);
}

// Most runs of a load watch the very sockets the run before did: those are
// left as they are without a look at each notifier.
bool LinkPump::WatchingAlready(const Driver::Wait& wait) const {
    return watching_ && std::equal(wait.sockets.begin(), wait.sockets.end(), watched_.begin(),
                                   watched_.end(), [](const Driver::Watch& watch, const Key& key) {
                                       return watch.socket == key.first &&
                                              watch.write == key.second;
                                   });
}

void LinkPump::Watch(const Driver::Wait& wait) {
    if (WatchingAlready(wait)) {
        WakeIn(wait.timeout_ms);
        return;
    }
    const auto wanted = [&wait](const Key& key) {
        return std::any_of(wait.sockets.begin(), wait.sockets.end(), [&key](const auto& watch) {
            return watch.socket == key.first && watch.write == key.second;
        });
    };
    for (auto it = notifiers_.begin(); it != notifiers_.end();) {
        if (!wanted(it->first)) {
            // Not deleted at once: it may be the one whose signal runs now.
            it->second->setEnabled(false);
            it->second->deleteLater();
            it = notifiers_.erase(it);
        } else {
            if (!it->second->isEnabled()) {
                it->second->setEnabled(true);
            }
            ++it;
        }
    }
    for (const Driver::Watch& watch : wait.sockets) {
        const Key key{watch.socket, watch.write};
        if (notifiers_.count(key) == 0) {
            auto* notifier = new QSocketNotifier(
                key.first, key.second ? QSocketNotifier::Write : QSocketNotifier::Read, this);
            // Left on through the run: switching a notifier costs a call into
            // the event dispatcher, and most runs watch the same sockets again.
            // A run nested in a box inside a step watches none, so a socket
            // that stays ready cannot spin the box's event loop. The driver
            // is told which socket woke, so it serves only whose it is.
            connect(notifier, &QSocketNotifier::activated, this, [this, key] {
                driver_.NoteReady(key.first, key.second);
                Run(true);
            });
            notifiers_[key] = notifier;
        }
    }
    watched_.clear();
    for (const Driver::Watch& watch : wait.sockets) {
        watched_.emplace_back(watch.socket, watch.write);
    }
    watching_ = true;
    WakeIn(wait.timeout_ms);
}

// Restarting a timer is a call into the event dispatcher at every run, while
// most runs ask for the same moment again: a timer due no later than that
// is left as it is. One due sooner costs at most a run with nothing to do.
void LinkPump::WakeIn(int timeout_ms) {
    if (timeout_ms < 0) {
        return;
    }
    const Clock::time_point at = Clock::now() + std::chrono::milliseconds(timeout_ms);
    if (wake_at_ && wake_->isActive() && *wake_at_ <= at) {
        return;
    }
    wake_at_ = at;
    wake_->start(timeout_ms);
}

}  // namespace quorvel
