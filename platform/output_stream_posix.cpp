#include <fcntl.h>
#include <limits.h>
#include <poll.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <string>

#include "output_stream.h"

namespace quorvel::platform {
namespace {

// Whether a descriptor that would block takes a write now.
bool HasRoom(int fd) {
    pollfd room{fd, POLLOUT, 0};
    return poll(&room, 1, 0) > 0 && (room.revents & (POLLOUT | POLLERR)) != 0;
}

}  // namespace

OutputStream::OutputStream(int stream) : stream_(stream) {
    struct stat info {};
    if (fstat(stream, &info) != 0) {
        return;  // the first write says what is wrong
    }
    socket_ = S_ISSOCK(info.st_mode);
    pipe_ = S_ISFIFO(info.st_mode);
    const int flags = fcntl(stream, F_GETFL);
    const bool writable = flags >= 0 && (flags & O_ACCMODE) != O_RDONLY;
    if ((pipe_ || S_ISCHR(info.st_mode)) && writable) {
        // O_NONBLOCK on the inherited descriptor would reach the shell and
        // every other program that shares it.
        const std::string path = "/proc/self/fd/" + std::to_string(stream);
        const int own = open(path.c_str(), O_WRONLY | O_NONBLOCK | O_CLOEXEC | O_NOCTTY);
        if (own >= 0) {
            stream_ = own;
            own_ = true;
        }
    }
    // Without one, a pipe or terminal is written only when poll() says it
    // has room, and no more than a pipe takes at once without blocking.
    guarded_ = !own_ && !socket_ && (pipe_ || S_ISCHR(info.st_mode));
}

OutputStream::~OutputStream() {
    if (own_) {
        close(stream_);
    }
}

long OutputStream::Write(const char* data, std::size_t count, int* error) {
    for (;;) {
        if (guarded_ && !HasRoom(stream_)) {
            return 0;
        }
        const long written =
            socket_
                ? send(stream_, data, count, MSG_DONTWAIT | MSG_NOSIGNAL)
                : write(stream_, data, guarded_ ? std::min<std::size_t>(count, PIPE_BUF) : count);
        if (written > 0) {
            return written;
        }
        if (written < 0 && errno == EINTR) {
            continue;
        }
        if (written < 0 && (errno == EAGAIN || errno == EWOULDBLOCK)) {
            return 0;
        }
        *error = written < 0 ? errno : EIO;
        return -1;
    }
}

Waitable OutputStream::source() const {
    return socket_ ? Waitable::Socket(stream_) : Waitable::Stream(stream_);
}

int OutputStream::HangUpError() const {
    // A pipe's writing end reports POLLERR once no one can read it, a socket
    // POLLHUP once its peer has gone; a terminal that hung up takes no more.
    return pipe_ || socket_ ? EPIPE : EIO;
}

bool BrokenPipe(int error) {
    return error == EPIPE;
}

}  // namespace quorvel::platform
