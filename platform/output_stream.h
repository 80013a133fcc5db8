// One of the program's output streams, written without ever waiting for it.
// The stream's own handle is shared with the shell and every other program
// that holds it, so it keeps its flags: a pipe or a terminal is written
// through a non-blocking handle of our own, a socket with calls that do not
// wait.
#pragma once

#include <cstddef>

#include "platform/waiting.h"

namespace quorvel::platform {

class OutputStream {
  public:
    // Writes to `stream`, a descriptor of the C library's (1 standard output,
    // 2 standard error), which stays open.
    explicit OutputStream(int stream);
    ~OutputStream();
    OutputStream(const OutputStream&) = delete;
    OutputStream& operator=(const OutputStream&) = delete;

    // Writes what the stream takes of `data` now: the bytes it took, 0 when
    // it takes nothing now, -1 when it failed, with the error number in
    // `error`.
    long Write(const char* data, std::size_t count, int* error);
    // Writable when it has room, hung up once no one can read it.
    Waitable source() const;
    // The error number a hang-up found on source() stands for: the reader
    // of a pipe or socket gone, or a terminal that takes no more.
    int HangUpError() const;

  private:
    int stream_;
    bool own_ = false;  // stream_ is the non-blocking handle of our own
    bool socket_ = false;
    bool pipe_ = false;
    bool guarded_ = false;
};

// True when `error` says that a stream's reader has gone.
bool BrokenPipe(int error);

}  // namespace quorvel::platform
