/*
 * Blocks the three ending signals so that they wait on a descriptor, keeps the number of the first
 * one read, and puts everything back on destruction.
 */
#include "caught_signals.h"

#include <sys/signalfd.h>
#include <unistd.h>

namespace quorvel::cli {

CaughtSignals::CaughtSignals() {
    sigset_t set;
    sigemptyset(&set);
    sigaddset(&set, SIGINT);
    sigaddset(&set, SIGTERM);
    sigaddset(&set, SIGHUP);
    // Blocked before the descriptor is made: a signal left unblocked would take its usual action
    // and kill the process instead of waiting to be read.
    sigprocmask(SIG_BLOCK, &set, &old_mask_);
    fd_ = signalfd(-1, &set, SFD_CLOEXEC | SFD_NONBLOCK);
    struct sigaction ignore {};
    ignore.sa_handler = SIG_IGN;
    sigemptyset(&ignore.sa_mask);
    sigaction(SIGPIPE, &ignore, &old_pipe_action_);
}

CaughtSignals::~CaughtSignals() {
    if (fd_ >= 0) {
        Read();  // taken here, they do not come when unblocked
        close(fd_);
    }
    sigprocmask(SIG_SETMASK, &old_mask_, nullptr);
    sigaction(SIGPIPE, &old_pipe_action_, nullptr);
}

void CaughtSignals::Read() {
    signalfd_siginfo info{};
    while (read(fd_, &info, sizeof info) == static_cast<ssize_t>(sizeof info)) {
        if (first_ == 0) {
            first_ = static_cast<int>(info.ssi_signo);
        }
    }
}

}  // namespace quorvel::cli
