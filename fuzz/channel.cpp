#include "channel.h"

#include <fcntl.h>
#include <sys/ioctl.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstdlib>

namespace quorvel::fuzz {
namespace {

// Room for a whole stream unread, with the kernel's overhead for each piece.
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
    Enlarge(target_end_, SO_SNDBUF, SO_SNDBUFFORCE);
    Enlarge(target_end_, SO_RCVBUF, SO_RCVBUFFORCE);
    Enlarge(link_end_, SO_RCVBUF, SO_RCVBUFFORCE);
    // The smallest send buffer the kernel allows (some 4.5 KiB): a large
    // read reply, or a few small ones the target leaves unread, fill it, so
    // the link's replies go out across several calls.
    const int smallest = 1;
    if (setsockopt(link_end_, SOL_SOCKET, SO_SNDBUF, &smallest, sizeof smallest) != 0) {
        Die("setsockopt SO_SNDBUF");
    }
    for (const int fd : {link_end_, target_end_}) {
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
            // The buffers are sized for kMaxStream; a piece that does not
            // fit would be left out of the stream.
            Die("send of the input stream");
        }
        sent += static_cast<std::size_t>(n);
    }
}

void Channel::End() {
    if (shutdown(target_end_, SHUT_WR) != 0) {
        Die("shutdown");
    }
}

void Channel::Deafen() {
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

std::vector<std::uint8_t> Channel::NewReplies(bool take) {
    if (take) {
        // The link's send buffer holds less than the chunk, so one receive
        // takes all there is.
        const ssize_t n = recv(target_end_, chunk_.data(), chunk_.size(), 0);
        if (n < 0 && errno != EAGAIN && errno != EWOULDBLOCK && errno != ECONNRESET) {
            Die("recv of the replies");
        }
        if (n == static_cast<ssize_t>(chunk_.size())) {
            Die("recv of the replies: more than the link's send buffer holds");
        }
        const auto end = chunk_.begin() + std::max<ssize_t>(n, 0);
        std::vector<std::uint8_t> replies(chunk_.begin() + static_cast<std::ptrdiff_t>(seen_), end);
        seen_ = 0;
        return replies;
    }
    int waiting = 0;
    if (ioctl(target_end_, FIONREAD, &waiting) != 0) {
        Die("ioctl FIONREAD");
    }
    if (static_cast<std::size_t>(waiting) <= seen_) {
        return {};
    }
    // A peek reads from the head of the socket, across the link's sends.
    std::vector<std::uint8_t> replies(static_cast<std::size_t>(waiting));
    const ssize_t n = recv(target_end_, replies.data(), replies.size(), MSG_PEEK);
    if (n != waiting) {
        Die("recv MSG_PEEK of the replies");
    }
    replies.erase(replies.begin(), replies.begin() + static_cast<std::ptrdiff_t>(seen_));
    seen_ = static_cast<std::size_t>(waiting);
    return replies;
}

void Channel::TakeReplies() {
    while (seen_ > 0) {
        const ssize_t n = recv(target_end_, chunk_.data(), std::min(chunk_.size(), seen_), 0);
        if (n <= 0) {
            Die("recv of the replies");
        }
        seen_ -= static_cast<std::size_t>(n);
    }
}

}  // namespace quorvel::fuzz
