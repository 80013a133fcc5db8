#include "channel.h"

#include <fcntl.h>
#include <sys/ioctl.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>

namespace quorvel::fuzz {
namespace {

// Room for a whole input one way and the largest reply (64 KiB of read data
// and its header) the other, with the kernel's per-buffer overhead.
constexpr int kBufferBytes = 1 << 20;
// The harness's sockets sit far above the low numbers the link's opens get,
// so the target's first file has the same descriptor in every input.
constexpr int kHighDescriptor = 512;

[[noreturn]] void Die(const char* what) {
    std::perror(what);
    std::abort();
}

int MoveHigh(int fd) {
    const int moved = fcntl(fd, F_DUPFD_CLOEXEC, kHighDescriptor);
    if (moved < 0) {
        Die("fcntl F_DUPFD_CLOEXEC");
    }
    close(fd);
    return moved;
}

void Enlarge(int fd, int option, int forced) {
    // Root may pass the system's limit, which would cap a plain request.
    if (setsockopt(fd, SOL_SOCKET, forced, &kBufferBytes, sizeof kBufferBytes) != 0 &&
        setsockopt(fd, SOL_SOCKET, option, &kBufferBytes, sizeof kBufferBytes) != 0) {
        Die("setsockopt buffer");
    }
}

}  // namespace

Channel::Channel() {
    int pair[2];
    if (socketpair(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0, pair) != 0) {
        Die("socketpair");
    }
    link_end_ = MoveHigh(pair[0]);
    target_end_ = MoveHigh(pair[1]);
    for (const int fd : {link_end_, target_end_}) {
        Enlarge(fd, SO_SNDBUF, SO_SNDBUFFORCE);
        Enlarge(fd, SO_RCVBUF, SO_RCVBUFFORCE);
        if (fcntl(fd, F_SETFL, fcntl(fd, F_GETFL) | O_NONBLOCK) != 0) {
            Die("fcntl O_NONBLOCK");
        }
    }
    const int command = socket(AF_INET, SOCK_DGRAM | SOCK_CLOEXEC, 0);
    if (command < 0) {
        Die("socket");
    }
    command_ = MoveHigh(command);
}

Channel::~Channel() {
    close(target_end_);
}

void Channel::Send(const std::uint8_t* data, std::size_t size) {
    std::size_t sent = 0;
    while (sent < size) {
        const ssize_t n = send(target_end_, data + sent, size - sent, MSG_NOSIGNAL);
        if (n <= 0) {
            // The buffers are sized for kMaxStream; a stream that does not
            // fit would leave the link waiting for bytes that never come.
            Die("send of the input stream");
        }
        sent += static_cast<std::size_t>(n);
    }
    if (shutdown(target_end_, SHUT_WR) != 0) {
        Die("shutdown");
    }
}

void Channel::StopReading() {
    if (shutdown(target_end_, SHUT_RD) != 0) {
        Die("shutdown");
    }
}

std::size_t Channel::Unread() const {
    int unread = 0;
    if (ioctl(link_end_, FIONREAD, &unread) != 0) {
        Die("ioctl FIONREAD");
    }
    return static_cast<std::size_t>(unread);
}

std::vector<std::uint8_t> Channel::Drain() {
    std::vector<std::uint8_t> replies;
    std::uint8_t chunk[16384];
    for (;;) {
        const ssize_t n = recv(target_end_, chunk, sizeof chunk, 0);
        if (n <= 0) {
            // A link that drops the connection with input still unread
            // resets it: that ends the replies as closing would.
            if (n < 0 && errno != EAGAIN && errno != EWOULDBLOCK && errno != ECONNRESET) {
                Die("recv of the replies");
            }
            return replies;
        }
        replies.insert(replies.end(), chunk, chunk + n);
    }
}

}  // namespace quorvel::fuzz
