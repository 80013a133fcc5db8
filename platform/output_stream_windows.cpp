#include <io.h>
#include <windows.h>

#include <algorithm>
#include <cerrno>

#include "handles_windows.h"
#include "output_stream.h"
#include "pipe_state_windows.h"

namespace quorvel::platform {
namespace {

// A pipe with no room it can report is tried with this much: a reader
// waiting in a read takes it at once, a full pipe nothing.
constexpr DWORD kPipeTry = 4096;
// A console is written in pieces no larger than this, cut where a UTF-8
// character begins: older consoles fail large writes and show half a
// character in each of two writes as two wrong ones.
constexpr std::size_t kConsolePiece = 16 * 1024;

HANDLE HandleOfStream(int stream) {
    const std::intptr_t handle = _get_osfhandle(stream);
    return handle == -1 || handle == -2 ? INVALID_HANDLE_VALUE : reinterpret_cast<HANDLE>(handle);
}

std::size_t ConsolePiece(const char* data, std::size_t count) {
    if (count <= kConsolePiece) {
        return count;
    }
    std::size_t cut = kConsolePiece;
    while (cut > kConsolePiece - 3 && (static_cast<unsigned char>(data[cut]) & 0xC0) == 0x80) {
        --cut;
    }
    return cut;
}

}  // namespace

// Windows has no non-blocking write to an anonymous pipe but the pipe's own
// no-wait mode, which the pipe's end keeps for every handle on it: it is
// set while the stream lives and put back after. A write in that mode that
// does not fit takes nothing, so no more than the room the pipe reports is
// written. A console and a file take what is written at once; own_ tells
// that the pipe's mode was changed, guarded_ that the stream is a console.
OutputStream::OutputStream(int stream) : stream_(stream) {
    const HANDLE handle = HandleOfStream(stream);
    if (handle == INVALID_HANDLE_VALUE) {
        return;  // the first write says what is wrong
    }
    DWORD mode = 0;
    switch (GetFileType(handle)) {
        case FILE_TYPE_PIPE: {
            pipe_ = true;
            // A pipe already in that mode is left so, with nothing to put back.
            DWORD state = 0;
            if (GetNamedPipeHandleState(handle, &state, nullptr, nullptr, nullptr, nullptr, 0) !=
                    0 &&
                (state & PIPE_NOWAIT) != 0) {
                break;
            }
            DWORD no_wait = PIPE_NOWAIT;
            own_ = SetNamedPipeHandleState(handle, &no_wait, nullptr, nullptr) != 0;
            break;
        }
        case FILE_TYPE_CHAR:
            guarded_ = GetConsoleMode(handle, &mode) != 0;
            break;
        default:
            break;
    }
}

OutputStream::~OutputStream() {
    if (own_) {
        DWORD wait = PIPE_WAIT;
        SetNamedPipeHandleState(HandleOfStream(stream_), &wait, nullptr, nullptr);
    }
}

long OutputStream::Write(const char* data, std::size_t count, int* error) {
    const HANDLE handle = HandleOfStream(stream_);
    if (handle == INVALID_HANDLE_VALUE) {
        *error = EBADF;
        return -1;
    }
    DWORD size = static_cast<DWORD>(std::min<std::size_t>(count, 1u << 30));
    if (guarded_) {
        size = static_cast<DWORD>(ConsolePiece(data, size));
    } else if (pipe_) {
        const std::optional<PipeState> state = StateOfPipe(handle);
        if (state && state->other_end_gone) {
            *error = EPIPE;
            return -1;
        }
        // Without its no-wait mode a pipe would block on more than its room.
        if (state && (state->write_room > 0 || !own_)) {
            size = std::min<DWORD>(size, state->write_room);
        } else {
            size = std::min(size, kPipeTry);
        }
        if (size == 0) {
            return 0;
        }
    }
    DWORD written = 0;
    if (WriteFile(handle, data, size, &written, nullptr) == 0) {
        const DWORD failure = GetLastError();
        // ERROR_NO_DATA: the reader closed its end, the pipe is closing.
        *error =
            failure == ERROR_BROKEN_PIPE || failure == ERROR_NO_DATA ? EPIPE : ErrnoOf(failure);
        return -1;
    }
    // Consoles before Windows 8 count characters, not bytes, in UTF-8: what
    // they took is all of it.
    return guarded_ ? static_cast<long>(size) : static_cast<long>(written);
}

Waitable OutputStream::source() const {
    return Waitable::Stream(stream_);
}

int OutputStream::HangUpError() const {
    return pipe_ ? EPIPE : EIO;
}

bool BrokenPipe(int error) {
    return error == EPIPE;
}

}  // namespace quorvel::platform
