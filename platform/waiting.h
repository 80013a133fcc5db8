// The one way the program sleeps: until a socket, a stream, a Ctrl event or
// a file change has what a watch asks for, or a time runs out. The caller
// keeps its watches from sleep to sleep, so that a sleep makes no room of its
// own: the driver sleeps between every two requests of a load.
#pragma once

#include <cstdint>
#include <span>

#include "platform/net.h"

namespace quorvel::platform {

// Something a wait can watch, as the system names it. On POSIX each kind is
// a descriptor; on Windows a socket is a SOCKET, a stream the C library's
// descriptor and the rest are HANDLEs, each waited on in its own way, so the
// kind travels with the handle.
struct Waitable {
    enum class Kind : std::uint8_t {
        kNone,         // nothing: never ready
        kSocket,       // a socket of the link or of the local channel
        kStream,       // a stream of the program's: standard input, output, error
        kCtrlEvents,   // CtrlEvents::source()
        kFileChanges,  // FileChanges::source()
    };

    static Waitable Socket(SocketHandle socket) {
        return socket == kNoSocket ? Waitable{}
                                   : Waitable{Kind::kSocket, static_cast<std::intptr_t>(socket)};
    }
    // `stream` is a descriptor of the C library's (0, 1, 2, ...); -1: none.
    static Waitable Stream(int stream) {
        return stream < 0 ? Waitable{} : Waitable{Kind::kStream, stream};
    }

    Kind kind = Kind::kNone;
    std::intptr_t handle = -1;
};

// One thing to watch and what the last Wait found of it.
struct Watch {
    Waitable what;
    bool read = false;   // wanted: something to read, or a peer's end
    bool write = false;  // wanted: room to write, or a connect that ended

    // Found; all false when the wait timed out or failed. A hang-up is told
    // whether or not reading or writing was asked for: a stream with nothing
    // to write is watched so, to learn that its reader has gone.
    bool readable = false;
    bool writable = false;
    bool hung_up = false;  // its peer or reader gone, or an error waits on it
    bool invalid = false;  // not open: the handle was closed or never was one

    bool ready() const { return readable || writable || hung_up || invalid; }
};

// Sleeps until at least one of `watches` is ready, or for `timeout_ms`
// milliseconds (-1: no limit; 0: only looks), and fills in what it found of
// each. A wait that times out has waited the whole time: it never ends short
// of a deadline rounded up to the millisecond. The number of watches found
// ready, 0 when the time ran out, -1 when the wait failed or a signal cut it
// short (then nothing is found).
int Wait(std::span<Watch> watches, int timeout_ms);

}  // namespace quorvel::platform
