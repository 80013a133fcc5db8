// SIGINT, SIGTERM and SIGHUP taken through a descriptor while a command
// runs, so they end it between steps, with the sockets and the target's
// files closed and the output written on the way out; SIGPIPE ignored, so
// a reader that went away shows as EPIPE on the write. Both are put back
// as they were when it ends.
#pragma once

#include <signal.h>

namespace quorvel::cli {

class CaughtSignals {
  public:
    CaughtSignals();
    ~CaughtSignals();
    CaughtSignals(const CaughtSignals&) = delete;
    CaughtSignals& operator=(const CaughtSignals&) = delete;

    // Readable when a signal came.
    int fd() const { return fd_; }
    // Takes the signals that came; the first is kept.
    void Read();
    // The first signal that came, 0 before one came.
    int first() const { return first_; }

  private:
    sigset_t old_mask_{};
    struct sigaction old_pipe_action_ {};
    int fd_ = -1;
    int first_ = 0;
};

}  // namespace quorvel::cli
