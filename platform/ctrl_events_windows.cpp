#include <windows.h>

#include <atomic>

#include "ctrl_events.h"
#include "ctrl_handler_windows.h"

namespace quorvel::platform {
namespace {

// What the handler's thread and the program's one thread share: the first
// event that came, and the event a wait watches. Made once and never closed,
// since a handler may still run on its thread while the last CtrlEvents
// ends.
struct Shared {
    std::atomic<CtrlEvent> first{CtrlEvent::kNone};
    HANDLE came = CreateEventW(nullptr, TRUE, FALSE, nullptr);
};

Shared& SharedState() {
    static Shared shared;
    return shared;
}

CtrlEvent EventOf(DWORD type) {
    switch (type) {
        case CTRL_C_EVENT:
        case CTRL_BREAK_EVENT:
            return CtrlEvent::kInterrupted;
        case CTRL_CLOSE_EVENT:
        case CTRL_LOGOFF_EVENT:
        case CTRL_SHUTDOWN_EVENT:
            return CtrlEvent::kTerminated;
        default:
            return CtrlEvent::kNone;
    }
}

}  // namespace

BOOL WINAPI OnConsoleCtrl(DWORD type) {
    const CtrlEvent event = EventOf(type);
    if (event == CtrlEvent::kNone) {
        return FALSE;
    }
    Shared& shared = SharedState();
    CtrlEvent none = CtrlEvent::kNone;
    shared.first.compare_exchange_strong(none, event);
    SetEvent(shared.came);
    if (type == CTRL_CLOSE_EVENT || type == CTRL_LOGOFF_EVENT || type == CTRL_SHUTDOWN_EVENT) {
        // Returning lets Windows end the process at once. Held here, the
        // program ends its command and leaves with its own status, which
        // ends this thread too; past the bound, Windows ends it anyway.
        Sleep(kHoldForEndMs);
    }
    return TRUE;
}

// Nothing of the system's to put back beyond the handler itself: Windows
// raises no signal for a reader gone, a write fails with ERROR_NO_DATA.
struct CtrlEvents::Saved {
    bool handler_set = false;
};

CtrlEvents::CtrlEvents() : saved_(std::make_unique<Saved>()) {
    Shared& shared = SharedState();
    if (shared.came == nullptr) {
        return;
    }
    // What came while no CtrlEvents lived is not this one's.
    shared.first = CtrlEvent::kNone;
    ResetEvent(shared.came);
    saved_->handler_set = SetConsoleCtrlHandler(OnConsoleCtrl, TRUE) != 0;
    source_ = Waitable{Waitable::Kind::kCtrlEvents, reinterpret_cast<std::intptr_t>(shared.came)};
}

CtrlEvents::~CtrlEvents() {
    if (saved_->handler_set) {
        SetConsoleCtrlHandler(OnConsoleCtrl, FALSE);
    }
}

void CtrlEvents::Take() {
    if (source_.kind == Waitable::Kind::kNone) {
        return;
    }
    Shared& shared = SharedState();
    // Reset before reading: an event that comes in between sets it again.
    ResetEvent(shared.came);
    if (first_ == CtrlEvent::kNone) {
        first_ = shared.first.load();
    }
}

}  // namespace quorvel::platform
