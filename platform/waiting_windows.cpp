// Before winsock2.h: Windows' fd_set is a counted array of this many
// sockets, not a bitmap, so the number only bounds how many are watched.
#define FD_SETSIZE 1024
#include <winsock2.h>

#include <io.h>
#include <windows.h>

#include <algorithm>
#include <chrono>
#include <vector>

#include "pipe_state_windows.h"
#include "socket_selection_windows.h"
#include "waiting.h"

namespace quorvel::platform {
namespace {

using Clock = std::chrono::steady_clock;

// Pipes and a console with a line half typed give nothing to wait on, so a
// wait that watches one looks again after this long, and sooner when
// something is wanted of it than when only its hang-up is.
constexpr DWORD kPipeLookMs = 10;
constexpr DWORD kHangUpLookMs = 100;
constexpr DWORD kSlowLookMs = 50;
constexpr DWORD kConsoleRecords = 16;

// Kept from wait to wait, so a wait makes no room once it has grown.
struct Kept {
    fd_set read;
    fd_set write;
    fd_set except;
    // The handles a wait sleeps on, the sockets' one event last: a wake
    // that names it tells that none before it was signalled.
    std::vector<HANDLE> handles;
    // Set by every network event of every socket selected onto it, and
    // cleared before each look.
    HANDLE sockets_event = nullptr;
};

Kept& KeptHere() {
    thread_local Kept kept;
    return kept;
}

// Windows refuses a wait on the same handle twice: two watches of one
// source share their place.
void SleepOn(Kept& kept, HANDLE handle) {
    if (std::find(kept.handles.begin(), kept.handles.end(), handle) == kept.handles.end()) {
        kept.handles.push_back(handle);
    }
}

SOCKET SocketOf(const Watch& watch) {
    return static_cast<SOCKET>(watch.what.handle);
}

void Forget(Watch& watch) {
    watch.readable = watch.writable = watch.hung_up = watch.invalid = false;
}

// select rather than WSAPoll: WSAPoll on older Windows 10 builds never
// reports a connect that failed, select puts it in the exception set. That
// set is always asked for, as poll always tells an error: a refused connect
// comes out writable and hung up, as poll gives it on Linux.
bool SelectSockets(std::span<Watch> watches, Kept& kept, timeval* timeout, int* result) {
    FD_ZERO(&kept.read);
    FD_ZERO(&kept.write);
    FD_ZERO(&kept.except);
    for (const Watch& watch : watches) {
        if (watch.what.kind == Waitable::Kind::kSocket) {
            if (watch.read) {
                FD_SET(SocketOf(watch), &kept.read);
            }
            if (watch.write) {
                FD_SET(SocketOf(watch), &kept.write);
            }
            FD_SET(SocketOf(watch), &kept.except);
        }
    }
    *result = select(0, &kept.read, &kept.write, &kept.except, timeout);
    return *result != SOCKET_ERROR;
}

void FoundOfSocket(Watch& watch, const Kept& kept) {
    const SOCKET s = SocketOf(watch);
    const bool failed = FD_ISSET(s, &kept.except) != 0;
    watch.readable = watch.read && FD_ISSET(s, &kept.read) != 0;
    watch.writable = (watch.write && FD_ISSET(s, &kept.write) != 0) || failed;
    watch.hung_up = failed;
}

// One closed socket fails a whole select: then each is looked at alone, to
// tell which is not open.
void LookAtSocketsOneByOne(std::span<Watch> watches, Kept& kept) {
    for (Watch& watch : watches) {
        if (watch.what.kind != Waitable::Kind::kSocket) {
            continue;
        }
        timeval zero{0, 0};
        int result = 0;
        if (SelectSockets(std::span(&watch, 1), kept, &zero, &result)) {
            FoundOfSocket(watch, kept);
        } else {
            watch.invalid = true;
            ForgetSelected(SocketOf(watch));
        }
    }
}

bool LookAtSockets(std::span<Watch> watches, Kept& kept, timeval* timeout) {
    int result = 0;
    if (!SelectSockets(watches, kept, timeout, &result)) {
        const int error = WSAGetLastError();
        if (error != WSAENOTSOCK) {
            return false;
        }
        LookAtSocketsOneByOne(watches, kept);
        return true;
    }
    if (result > 0) {
        for (Watch& watch : watches) {
            if (watch.what.kind == Waitable::Kind::kSocket) {
                FoundOfSocket(watch, kept);
            }
        }
    }
    return true;
}

// What a look found, beyond the watches themselves.
struct Look {
    bool sockets = false;  // sockets are watched
    DWORD cap = INFINITE;  // look again within this long
    bool failed = false;
};

void LookAgainWithin(Look& look, DWORD ms) {
    look.cap = std::min(look.cap, ms);
}

// A console's input is signalled while any record waits in it, but a read
// returns only for keys typed, and in line mode only once Enter ends the
// line. Records no read would return (the mouse, focus, key releases) are
// taken off the front so that they do not keep the handle signalled.
bool ConsoleHasInput(HANDLE console, DWORD mode, Look& look, Kept& kept) {
    INPUT_RECORD records[kConsoleRecords];
    DWORD got = 0;
    for (int round = 0; round < 4; ++round) {
        if (PeekConsoleInputW(console, records, kConsoleRecords, &got) == 0 || got == 0) {
            got = 0;
            break;
        }
        DWORD idle = 0;
        while (idle < got && (records[idle].EventType != KEY_EVENT ||
                              records[idle].Event.KeyEvent.bKeyDown == 0)) {
            ++idle;
        }
        if (idle == 0) {
            break;
        }
        DWORD taken = 0;
        ReadConsoleInputW(console, records, idle, &taken);
        got = 0;
    }
    const bool line_mode = (mode & ENABLE_LINE_INPUT) != 0;
    for (DWORD i = 0; i < got; ++i) {
        const KEY_EVENT_RECORD& key = records[i].Event.KeyEvent;
        if (records[i].EventType == KEY_EVENT && key.bKeyDown != 0 &&
            (line_mode ? key.uChar.UnicodeChar == L'\r' : key.uChar.UnicodeChar != 0)) {
            return true;
        }
    }
    if (got > 0) {
        LookAgainWithin(look, kSlowLookMs);
    } else {
        SleepOn(kept, console);
    }
    return false;
}

void LookAtPipe(HANDLE pipe, Watch& watch, bool slept, Look& look) {
    if (watch.read) {
        DWORD waiting = 0;
        if (PeekNamedPipe(pipe, nullptr, 0, nullptr, &waiting, nullptr) != 0) {
            watch.readable = waiting > 0;
        } else if (GetLastError() == ERROR_BROKEN_PIPE) {
            watch.readable = watch.hung_up = true;  // its writer gone: the end of it
        }
    }
    const std::optional<PipeState> state = StateOfPipe(pipe);
    if (state && state->other_end_gone) {
        watch.hung_up = true;
    }
    if (watch.write && state && !watch.hung_up) {
        // A reader waiting in a read larger than the pipe's buffer leaves
        // the pipe no room to report, though a write would go straight to
        // it: after a sleep, a pipe is said writable for a write to find out.
        watch.writable = state->write_room > 0 || slept;
    }
    if (!watch.ready()) {
        LookAgainWithin(look, watch.read || watch.write ? kPipeLookMs : kHangUpLookMs);
    }
}

void LookAtStream(Watch& watch, bool slept, Look& look, Kept& kept) {
    const std::intptr_t os_handle = _get_osfhandle(static_cast<int>(watch.what.handle));
    if (os_handle == -1 || os_handle == -2) {
        watch.invalid = true;
        return;
    }
    const HANDLE handle = reinterpret_cast<HANDLE>(os_handle);
    SetLastError(NO_ERROR);  // a type unknown but open leaves it so
    switch (GetFileType(handle)) {
        case FILE_TYPE_PIPE:
            LookAtPipe(handle, watch, slept, look);
            return;
        case FILE_TYPE_CHAR: {
            // A console takes what is written quickly enough to count as
            // ready, as the null device does at once.
            watch.writable = watch.write;
            DWORD mode = 0;
            if (watch.read) {
                watch.readable =
                    GetConsoleMode(handle, &mode) == 0 || ConsoleHasInput(handle, mode, look, kept);
            }
            return;
        }
        case FILE_TYPE_DISK:
            watch.readable = watch.read;
            watch.writable = watch.write;
            return;
        default:
            watch.invalid = GetLastError() != NO_ERROR;
            return;
    }
}

// An event of Ctrl events or a folder's change notification: ready while
// signalled. `quiet`: a wake just told that it was not.
void LookAtHandle(Watch& watch, bool quiet, Kept& kept) {
    const HANDLE handle = reinterpret_cast<HANDLE>(watch.what.handle);
    if (quiet) {
        SleepOn(kept, handle);
        return;
    }
    switch (WaitForSingleObject(handle, 0)) {
        case WAIT_OBJECT_0:
            // Not asked for, it is left alone, as poll leaves it.
            watch.readable = watch.read;
            return;
        case WAIT_TIMEOUT:
            SleepOn(kept, handle);
            return;
        default:
            watch.invalid = true;
            return;
    }
}

// A source watched twice is looked at once: a signal that came between two
// looks would find one watch of it ready and the other not.
const Watch* LookedAtBefore(std::span<const Watch> watches, const Watch& watch) {
    for (const Watch& earlier : watches) {
        if (&earlier == &watch) {
            break;
        }
        if (earlier.read && earlier.what.kind == watch.what.kind &&
            earlier.what.handle == watch.what.handle) {
            return &earlier;
        }
    }
    return nullptr;
}

// Looks at every watch without waiting, and lists in kept.handles what a
// sleep can wait on, the sockets' event last. `handles_quiet`: the sleep
// before was woken by the sockets' event, so no handle listed before it was
// signalled then.
Look LookAtAll(std::span<Watch> watches, bool slept, bool handles_quiet, Kept& kept) {
    Look look;
    kept.handles.clear();
    for (Watch& watch : watches) {
        Forget(watch);
        look.sockets = look.sockets || watch.what.kind == Waitable::Kind::kSocket;
    }
    if (look.sockets) {
        timeval zero{0, 0};
        look.failed = !LookAtSockets(watches, kept, &zero);
    }
    for (Watch& watch : watches) {
        switch (watch.what.kind) {
            case Waitable::Kind::kSocket:
                // Room comes back as an event only after a send that would
                // have blocked; every sender here sends until then, but a
                // send cut short by other means is not waited on forever.
                if (watch.write && !watch.ready()) {
                    LookAgainWithin(look, kSlowLookMs);
                }
                break;
            case Waitable::Kind::kStream:
                LookAtStream(watch, slept, look, kept);
                break;
            case Waitable::Kind::kCtrlEvents:
            case Waitable::Kind::kFileChanges:
                if (const Watch* earlier = LookedAtBefore(watches, watch)) {
                    watch.readable = watch.read && earlier->readable;
                    watch.invalid = earlier->invalid;
                } else {
                    LookAtHandle(watch, handles_quiet, kept);
                }
                break;
            case Waitable::Kind::kNone:
                break;
        }
    }
    if (look.sockets) {
        kept.handles.push_back(kept.sockets_event);
    }
    return look;
}

int CountReady(std::span<Watch> watches) {
    return static_cast<int>(
        std::count_if(watches.begin(), watches.end(), [](const Watch& w) { return w.ready(); }));
}

int Failed(std::span<Watch> watches) {
    for (Watch& watch : watches) {
        Forget(watch);
    }
    return -1;
}

bool OnlySocketsOrNothing(std::span<Watch> watches) {
    return std::all_of(watches.begin(), watches.end(), [](const Watch& w) {
        return w.what.kind == Waitable::Kind::kSocket || w.what.kind == Waitable::Kind::kNone;
    });
}

bool AnySocket(std::span<Watch> watches) {
    return std::any_of(watches.begin(), watches.end(),
                       [](const Watch& w) { return w.what.kind == Waitable::Kind::kSocket; });
}

// Milliseconds left until `deadline`, rounded up, so that a sleep for them
// never ends short of it.
DWORD MillisecondsLeft(Clock::time_point deadline) {
    const auto left = deadline - Clock::now();
    if (left <= Clock::duration::zero()) {
        return 0;
    }
    return static_cast<DWORD>(std::chrono::ceil<std::chrono::milliseconds>(left).count());
}

// Sockets alone, or nothing at all: one select sleeps on them. An empty
// select fails on Windows, so nothing to watch is a plain sleep.
int WaitOnSockets(std::span<Watch> watches, int timeout_ms, Kept& kept) {
    const Clock::time_point deadline = Clock::now() + std::chrono::milliseconds(timeout_ms);
    const bool sockets = AnySocket(watches);
    for (;;) {
        for (Watch& watch : watches) {
            Forget(watch);
        }
        const DWORD left = timeout_ms < 0 ? INFINITE : MillisecondsLeft(deadline);
        if (!sockets) {
            Sleep(left);
        } else {
            timeval timeout{static_cast<long>(left / 1000), static_cast<long>(left % 1000 * 1000)};
            if (!LookAtSockets(watches, kept, timeout_ms < 0 ? nullptr : &timeout)) {
                return Failed(watches);
            }
            if (const int ready = CountReady(watches); ready > 0) {
                return ready;
            }
        }
        if (timeout_ms >= 0 && Clock::now() >= deadline) {
            return 0;
        }
    }
}

// What a socket's watches ask its selection for. A hang-up comes with what
// is read, as the read that follows tells it, and alone where nothing else
// is asked for.
long EventsFor(std::span<const Watch> watches, SOCKET s) {
    long events = 0;
    for (const Watch& watch : watches) {
        if (watch.what.kind == Waitable::Kind::kSocket && SocketOf(watch) == s) {
            events |= (watch.read ? FD_READ | FD_ACCEPT | FD_CLOSE : 0) |
                      (watch.write ? FD_WRITE | FD_CONNECT : 0);
        }
    }
    return events != 0 ? events : FD_CLOSE;
}

// Each watched socket sets the one event on what its watches ask for, from
// now on; one selected so by an earlier wait is left as it is.
void KeepSocketsSelected(std::span<const Watch> watches, HANDLE event) {
    for (auto watch = watches.begin(); watch != watches.end(); ++watch) {
        if (watch->what.kind != Waitable::Kind::kSocket) {
            continue;
        }
        const SOCKET s = SocketOf(*watch);
        const bool named = std::any_of(watches.begin(), watch, [s](const Watch& earlier) {
            return earlier.what.kind == Waitable::Kind::kSocket && SocketOf(earlier) == s;
        });
        if (!named) {
            KeepSelected(s, event, EventsFor(watches, s));
        }
    }
}

}  // namespace

// Sockets beside other handles: the sockets' selections are kept from wait
// to wait, so only a look without sleeping (the window's, whose notifiers
// select the sockets their own way) or sockets alone (one select) leave a
// socket as it was. A kept selection's events come once until re-enabled,
// so each sleep follows a look at every socket by select, which tells what
// is ready whatever came before; whatever comes after the look sets the
// event again.
int Wait(std::span<Watch> watches, int timeout_ms) {
    Kept& kept = KeptHere();
    if (timeout_ms != 0 && OnlySocketsOrNothing(watches)) {
        return WaitOnSockets(watches, timeout_ms, kept);
    }
    const bool sockets = AnySocket(watches);
    const bool sleeps = timeout_ms != 0;
    if (sockets && sleeps) {
        if (kept.sockets_event == nullptr) {
            kept.sockets_event = CreateEventW(nullptr, TRUE, FALSE, nullptr);
            if (kept.sockets_event == nullptr) {
                return Failed(watches);
            }
        }
        KeepSocketsSelected(watches, kept.sockets_event);
    }
    const Clock::time_point deadline = Clock::now() + std::chrono::milliseconds(timeout_ms);
    bool handles_quiet = false;
    for (bool slept = false;; slept = true) {
        // Cleared before the look: whatever comes after it sets the event
        // again, and the look itself tells what came before.
        if (sockets && sleeps) {
            ResetEvent(kept.sockets_event);
        }
        const Look look = LookAtAll(watches, slept, handles_quiet, kept);
        if (look.failed) {
            return Failed(watches);
        }
        if (const int ready = CountReady(watches); ready > 0 || !sleeps) {
            return ready;
        }
        DWORD left = timeout_ms < 0 ? INFINITE : MillisecondsLeft(deadline);
        if (left == 0) {
            return 0;
        }
        // More than Windows waits on at once: the last ones wait for the
        // look to come round again soon, but never the sockets' event.
        const DWORD count =
            static_cast<DWORD>(std::min<std::size_t>(kept.handles.size(), MAXIMUM_WAIT_OBJECTS));
        DWORD cap = look.cap;
        if (count < kept.handles.size()) {
            cap = std::min(cap, kSlowLookMs);
            if (look.sockets) {
                kept.handles[count - 1] = kept.handles.back();
            }
        }
        left = std::min(left, cap);
        const DWORD woke = count == 0
                               ? (Sleep(left), WAIT_TIMEOUT)
                               : WaitForMultipleObjects(count, kept.handles.data(), FALSE, left);
        if (woke == WAIT_FAILED) {
            return Failed(watches);
        }
        handles_quiet =
            look.sockets && count == kept.handles.size() && woke == WAIT_OBJECT_0 + count - 1;
    }
}

}  // namespace quorvel::platform
