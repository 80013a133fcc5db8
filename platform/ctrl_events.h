// The user's and the system's word to end the program while it runs a
// command: Ctrl-C, a request to terminate, the terminal hanging up. They come
// as events a wait can watch, so a command ends between two steps with its
// files closed and its output written, never in the middle of one.
#pragma once

#include <memory>

#include "platform/waiting.h"

namespace quorvel::platform {

enum class CtrlEvent {
    kNone,
    kInterrupted,  // Ctrl-C
    kTerminated,   // asked to end: kill, a shutdown, the console window closed
    kHungUp,       // the terminal went away
};

// The exit status of a command that a Ctrl event ended: the status a shell
// shows for a program that the matching POSIX signal (SIGINT, SIGTERM,
// SIGHUP) killed, 128 and the signal's number, the same on every system.
constexpr int ExitStatusFor(CtrlEvent event) {
    switch (event) {
        case CtrlEvent::kInterrupted:
            return 130;
        case CtrlEvent::kTerminated:
            return 143;
        case CtrlEvent::kHungUp:
            return 129;
        case CtrlEvent::kNone:
            break;
    }
    return 0;
}
// A reader of standard output that went away ends a command as SIGPIPE
// would.
inline constexpr int kExitBrokenPipe = 141;

class CtrlEvents {
  public:
    // Takes the Ctrl events as events from now on, and makes a write to a
    // stream whose reader has gone fail rather than end the program. Both are
    // put back as they were when it ends.
    CtrlEvents();
    ~CtrlEvents();
    CtrlEvents(const CtrlEvents&) = delete;
    CtrlEvents& operator=(const CtrlEvents&) = delete;

    // Readable when an event came.
    Waitable source() const { return source_; }
    // Takes the events that came; the first is kept.
    void Take();
    // The first event that came; kNone before one came.
    CtrlEvent first() const { return first_; }

  private:
    // What the system had before, to be put back.
    struct Saved;
    std::unique_ptr<Saved> saved_;
    Waitable source_;
    CtrlEvent first_ = CtrlEvent::kNone;
};

}  // namespace quorvel::platform
