#include "output_queue.h"

#include <fcntl.h>
#include <limits.h>
#include <poll.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>

namespace quorvel::cli {
namespace {

// Written bytes are taken off the front of the buffer once they are this
// many and at least half of it, so a long backlog is not moved at each write.
constexpr std::size_t kCompactAt = 64 * 1024;

}  // namespace

OutputQueue::OutputQueue(int fd, std::size_t bound) : write_fd_(fd), bound_(bound) {
    struct stat info {};
    if (fstat(fd, &info) != 0) {
        return;  // the first write says what is wrong
    }
    socket_ = S_ISSOCK(info.st_mode);
    pipe_ = S_ISFIFO(info.st_mode);
    const int flags = fcntl(fd, F_GETFL);
    const bool writable = flags >= 0 && (flags & O_ACCMODE) != O_RDONLY;
    if ((pipe_ || S_ISCHR(info.st_mode)) && writable) {
        // A non-blocking descriptor of our own for the same pipe or terminal:
        // O_NONBLOCK on the inherited one would reach the shell and every
        // other program that shares it.
        const std::string path = "/proc/self/fd/" + std::to_string(fd);
        const int own = open(path.c_str(), O_WRONLY | O_NONBLOCK | O_CLOEXEC | O_NOCTTY);
        if (own >= 0) {
            write_fd_ = own;
            own_fd_ = true;
        }
    }
    // Without one, a pipe or terminal is written only when poll() says it
    // has room, and no more than a pipe takes at once without blocking.
    guarded_ = !own_fd_ && !socket_ && (pipe_ || S_ISCHR(info.st_mode));
}

OutputQueue::~OutputQueue() {
    if (own_fd_) {
        close(write_fd_);
    }
}

void OutputQueue::Add(std::string_view bytes) {
    if (state_ != State::kOpen) {
        return;
    }
    if (pending_bytes() + bytes.size() > bound_) {
        ++dropped_.pieces;
        dropped_.bytes += bytes.size();
        return;
    }
    buffer_.append(bytes);
}

long OutputQueue::WriteOnce(const char* data, std::size_t count) {
    if (socket_) {
        return send(write_fd_, data, count, MSG_DONTWAIT | MSG_NOSIGNAL);
    }
    if (guarded_) {
        pollfd room{write_fd_, POLLOUT, 0};
        if (poll(&room, 1, 0) <= 0 || (room.revents & (POLLOUT | POLLERR)) == 0) {
            errno = EAGAIN;
            return -1;
        }
        count = std::min<std::size_t>(count, PIPE_BUF);
    }
    return write(write_fd_, data, count);
}

bool OutputQueue::WriteSome() {
    bool took = false;
    while (state_ == State::kOpen && pending()) {
        const long written = WriteOnce(buffer_.data() + start_, pending_bytes());
        if (written > 0) {
            start_ += static_cast<std::size_t>(written);
            took = true;
        } else if (written < 0 && errno == EINTR) {
            continue;
        } else if (written < 0 && (errno == EAGAIN || errno == EWOULDBLOCK)) {
            break;
        } else {
            Fail(written < 0 ? errno : EIO);
        }
    }
    if (start_ == buffer_.size()) {
        buffer_.clear();
        start_ = 0;
    } else if (start_ >= kCompactAt && start_ * 2 >= buffer_.size()) {
        buffer_.erase(0, start_);
        start_ = 0;
    }
    return took;
}

void OutputQueue::Polled(short revents) {
    if (state_ != State::kOpen || (revents & (POLLERR | POLLHUP)) == 0) {
        return;
    }
    // A pipe's writing end reports POLLERR once no one can read it, a socket
    // POLLHUP once its peer has gone; a terminal that hung up takes no more.
    Fail(pipe_ || socket_ ? EPIPE : EIO);
}

void OutputQueue::Fail(int error) {
    state_ = error == EPIPE ? State::kBroken : State::kFailed;
    error_ = error;
    buffer_.clear();
    start_ = 0;
}

OutputQueue::Dropped OutputQueue::TakeDropped() {
    const Dropped taken = dropped_;
    dropped_ = {};
    return taken;
}

}  // namespace quorvel::cli
