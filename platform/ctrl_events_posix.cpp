/*
 * Turns termination signals into events that a wait can watch. The constructor blocks them, so
 * they stay pending until Take reads them from the descriptor in source_ and keeps the first in
 * first_. The destructor drains and closes that descriptor before it restores the earlier signal
 * state.
 */
#include <sys/signalfd.h>
#include <unistd.h>

#include <csignal>

#include "ctrl_events.h"

namespace quorvel::platform {
namespace {

// The header's plain numbers are checked against this system's signals: SIGINT is 2, so 128 + 2
// gives 130.
static_assert(ExitStatusFor(CtrlEvent::kInterrupted) == 128 + SIGINT);
static_assert(ExitStatusFor(CtrlEvent::kTerminated) == 128 + SIGTERM);
static_assert(ExitStatusFor(CtrlEvent::kHungUp) == 128 + SIGHUP);
static_assert(kExitBrokenPipe == 128 + SIGPIPE);

CtrlEvent EventOf(std::uint32_t signal) {
    switch (signal) {
        case SIGINT:
            return CtrlEvent::kInterrupted;
        case SIGTERM:
            return CtrlEvent::kTerminated;
        case SIGHUP:
            return CtrlEvent::kHungUp;
        default:
            return CtrlEvent::kNone;
    }
}

}  // namespace

// SIGINT, SIGTERM and SIGHUP are blocked and read from a signal descriptor;
// SIGPIPE is ignored, so a reader that went away shows as EPIPE on the write.
struct CtrlEvents::Saved {
    sigset_t mask{};
    struct sigaction pipe_action {};
};

CtrlEvents::CtrlEvents() : saved_(std::make_unique<Saved>()) {
    sigset_t set;
    sigemptyset(&set);
    sigaddset(&set, SIGINT);
    sigaddset(&set, SIGTERM);
    sigaddset(&set, SIGHUP);
    // Blocked before the descriptor exists, since an unblocked signal would still take its default
    // action and end the program.
    sigprocmask(SIG_BLOCK, &set, &saved_->mask);
    const int fd = signalfd(-1, &set, SFD_CLOEXEC | SFD_NONBLOCK);
    if (fd >= 0) {
        source_ = Waitable{Waitable::Kind::kCtrlEvents, fd};
    }
    struct sigaction ignore {};
    ignore.sa_handler = SIG_IGN;
    sigemptyset(&ignore.sa_mask);
    sigaction(SIGPIPE, &ignore, &saved_->pipe_action);
}

CtrlEvents::~CtrlEvents() {
    if (source_.kind != Waitable::Kind::kNone) {
        Take();  // taken here, they do not come when unblocked
        close(static_cast<int>(source_.handle));
    }
    sigprocmask(SIG_SETMASK, &saved_->mask, nullptr);
    sigaction(SIGPIPE, &saved_->pipe_action, nullptr);
}

void CtrlEvents::Take() {
    if (source_.kind == Waitable::Kind::kNone) {
        return;
    }
    signalfd_siginfo info{};
    // Reads until the queue is empty, where the non-blocking descriptor makes read fail instead of
    // wait; signals after the first are consumed but not recorded.
    while (read(static_cast<int>(source_.handle), &info, sizeof info) ==
           static_cast<ssize_t>(sizeof info)) {
        if (first_ == CtrlEvent::kNone) {
            first_ = EventOf(info.ssi_signo);
        }
    }
}

}  // namespace quorvel::platform
