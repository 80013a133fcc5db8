#include "link_pump.h"

#include <set>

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
    connect(wake_, &QTimer::timeout, this, [this] { Run(false); });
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
    if (!soon_->isActive()) {
        soon_->start();
    }
}

void LinkPump::Run(bool ready) {
    // A box inside a step runs the event loop: the run nests, and the
    // driver, whose poll loop is off for the step, only looks.
    ++running_;
    Driver::Wait wait;
    guard_([&] { wait = driver_.Run(ready); });
    --running_;
    if (!running()) {
        after_run_();
    }
    Watch(wait);
}

void LinkPump::Watch(const Driver::Wait& wait) {
    std::set<std::pair<int, bool>> wanted;
    for (const Driver::Watch& watch : wait.sockets) {
        wanted.insert({watch.socket, watch.write});
    }
    for (auto it = notifiers_.begin(); it != notifiers_.end();) {
        if (wanted.count(it->first) == 0) {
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
    for (const auto& key : wanted) {
        if (notifiers_.count(key) == 0) {
            auto* notifier = new QSocketNotifier(
                key.first, key.second ? QSocketNotifier::Write : QSocketNotifier::Read, this);
            // Left on through the run: switching a notifier costs a call into
            // the event dispatcher, and most runs watch the same sockets again.
            // A run nested in a box inside a step watches none, so a socket
            // that stays ready cannot spin the box's event loop.
            connect(notifier, &QSocketNotifier::activated, this, [this] { Run(true); });
            notifiers_[key] = notifier;
        }
    }
    if (wait.timeout_ms >= 0) {
        wake_->start(wait.timeout_ms);
    } else if (wake_->isActive()) {
        wake_->stop();
    }
}

}  // namespace quorvel
