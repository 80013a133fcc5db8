// Runs the link in the window's event loop when it has something to do: a
// socket ready, a deadline come, a command given. Between those the program
// sleeps, instead of ticking every millisecond.
#pragma once

#include <QObject>
#include <QSocketNotifier>
#include <QTimer>
#include <chrono>
#include <functional>
#include <map>
#include <optional>
#include <utility>
#include <vector>

#include "core/driver.h"

namespace quorvel {

class LinkPump : public QObject {
  public:
    // `guard` runs each piece of link work the way the window runs its event
    // handlers; `after_run` is told when a run of steps is over.
    LinkPump(BrevokInterface& link, QObject* parent,
             std::function<void(const std::function<void()>&)> guard,
             std::function<void()> after_run);

    Driver& driver() { return driver_; }
    // True while poll steps are being run.
    bool running() const { return running_ > 0; }
    // Something changed what the link may do: a run soon, from the event
    // loop, and no socket watched until then.
    void Schedule();

  private:
    using Key = std::pair<platform::SocketHandle, bool>;  // socket, watched for writing
    using Clock = std::chrono::steady_clock;

    void Run(bool ready);
    void Watch(const Driver::Wait& wait);
    bool WatchingAlready(const Driver::Wait& wait) const;
    void WakeIn(int timeout_ms);

    Driver driver_;
    std::function<void(const std::function<void()>&)> guard_;
    std::function<void()> after_run_;
    QTimer* soon_;
    QTimer* wake_;
    // When wake_ fires, while it is active.
    std::optional<Clock::time_point> wake_at_;
    std::map<Key, QSocketNotifier*> notifiers_;
    // What the last Watch watched, in its order, and whether every one of
    // those notifiers is still on.
    std::vector<Key> watched_;
    bool watching_ = false;
    int running_ = 0;
};

}  // namespace quorvel
