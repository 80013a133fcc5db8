/*
 * Plays a target that treats the program badly over loopback TCP. The caller's thread takes the
 * first connection with TakeConnection; Start then hands it to a thread that runs the chosen
 * behaviour on it, drops it, and repeats the behaviour on each later connection until Stop.
 * Sending and waiting for a close go in slices of 10 ms that look at stop_, and waits for a reply
 * are given 1000 ms, which bounds how long Stop has to wait for the thread.
 */
#include "hostile_target.h"

#include <fcntl.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <stdexcept>

#include "support/requests.h"

namespace quorvel::bench {
namespace {

constexpr std::uint32_t kReadOnly = 0x0001;
constexpr std::uint32_t kWriteCreateTruncate = 0x0602;
constexpr std::uint32_t kBodySize = 64 * 1024;
// Far larger than the replies that fit in the sockets' buffers, so every
// read the target asks for is answered with all its 64 KiB.
constexpr off_t kReadFileSize = 256 << 20;

}  // namespace

HostileTarget::HostileTarget()
    : request_port_(test::FreePort(true)), command_port_(test::FreePort(false)) {
    listener_ = test::TcpListen(request_port_);
    // The command channel is bound so the program's commands have somewhere
    // to go; the target never reads them.
    commands_ = test::UdpBind(command_port_);
    dir_.Write("small.bin", "data");
    // truncate stretches the empty file to 256 MiB without writing data, so setting up stays
    // quick.
    if (!listener_ || !commands_ ||
        truncate(dir_.Write("large.bin", "").c_str(), kReadFileSize) != 0) {
        throw std::runtime_error("hostile target: cannot set up on loopback");
    }
}

HostileTarget::~HostileTarget() {
    Stop();
}

// Made to be called repeatedly from an event loop: the wait of 0 keeps it from holding the loop,
// and once a connection is taken it just reports true.
bool HostileTarget::TakeConnection() {
    if (!first_) {
        first_ = test::Accept(listener_, 0);
    }
    return static_cast<bool>(first_);
}

// From here on the thread uses first_, so TakeConnection must have succeeded before and must not
// be called while the thread runs.
void HostileTarget::Start(Hostility hostility) {
    stop_ = false;
    thread_ = std::thread([this, hostility] { Run(hostility); });
}

// Can be called again, as the destructor does after an explicit Stop: the thread is then no longer
// joinable and nothing happens.
void HostileTarget::Stop() {
    stop_ = true;
    if (thread_.joinable()) {
        thread_.join();
    }
}

void HostileTarget::Run(Hostility hostility) {
    Behave(hostility, first_);
    first_ = test::Fd();
    while (!stop_) {
        const test::Fd request = test::Accept(listener_, 10);
        if (request) {
            // Counted before the behaviour starts, so a watcher learns of the new connection at
            // once and not when it ends.
            ++reconnects_;
            Behave(hostility, request);
        }
    }
}

void HostileTarget::Behave(Hostility hostility, const test::Fd& request) {
    switch (hostility) {
        case Hostility::kStallAfterHeader:
            return StallAfterHeader(request);
        case Hostility::kDripWriteBody:
            return DripWriteBody(request);
        case Hostility::kUnreadReplies:
            return LeaveRepliesUnread(request);
        case Hostility::kOpenCloseFlood:
            return OpenAndCloseFlood(request);
    }
}

void HostileTarget::StallAfterHeader(const test::Fd& request) {
    const test::Bytes open = test::OpenRequest(dir_.File("small.bin"), kReadOnly);
    // Only the header of a complete open request goes out, so the program is left waiting for a
    // body that never comes.
    if (Send(request, open.data(), kHeaderSize)) {
        WaitForClose(request);
    }
}

void HostileTarget::DripWriteBody(const test::Fd& request) {
    const std::int32_t fd = Open(request, dir_.File("drip.bin"), kWriteCreateTruncate);
    if (fd < 0) {
        // Without a file to write to, the connection is held open rather than dropped, which would
        // make the program reconnect at once.
        return WaitForClose(request);
    }
    const test::Bytes header =
        test::Packet(code::kWrite, {static_cast<std::uint32_t>(fd), kBodySize});
    if (!Send(request, header.data(), header.size())) {
        return;
    }
    const std::uint8_t byte = 'd';
    // At 10 ms a byte the 65536 bytes take at least 655 s, so normally a stop or a close by the
    // program ends this loop, not the count.
    for (std::uint32_t sent = 0; sent < kBodySize; ++sent) {
        if (!Send(request, &byte, 1)) {
            return;
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    WaitForClose(request);
}

void HostileTarget::LeaveRepliesUnread(const test::Fd& request) {
    const std::int32_t fd = Open(request, dir_.File("large.bin"), kReadOnly);
    if (fd < 0) {
        return WaitForClose(request);
    }
    // Asked for until the program stops taking requests, as it must while a
    // reply waits; Send then waits for room that never comes.
    const test::Bytes read = test::ReadRequest(fd, kBodySize);
    // Send does the waiting; it returns false on a stop or a broken connection, and that ends the
    // loop.
    while (Send(request, read.data(), read.size())) {
    }
}

void HostileTarget::OpenAndCloseFlood(const test::Fd& request) {
    const std::string path = dir_.File("small.bin");
    while (!stop_) {
        const std::int32_t fd = Open(request, path, kReadOnly);
        if (fd < 0) {
            return;
        }
        ++opens_;
        const test::Bytes close = test::CloseRequest(fd);
        // The reply to the close has to be read here, or the next Open would take it for its own
        // answer.
        if (!Send(request, close.data(), close.size()) ||
            !test::ReceiveExactly(request, length::kReply, 1000)) {
            return;
        }
    }
}

// Gives the program's result for the open, or -1 when the request could not be sent or no full
// reply came within a second; callers only test for a negative value.
std::int32_t HostileTarget::Open(const test::Fd& request, const std::string& path,
                                 std::uint32_t flags) {
    const test::Bytes open = test::OpenRequest(path, flags);
    if (!Send(request, open.data(), open.size())) {
        return -1;
    }
    const auto reply = test::ReceiveExactly(request, length::kReply, 1000);
    return reply ? test::Result(*reply) : -1;
}

bool HostileTarget::Send(const test::Fd& request, const std::uint8_t* bytes, std::size_t size) {
    std::size_t sent = 0;
    // A stop part-way leaves `sent` short of `size`, so the caller gets false just as for a broken
    // connection.
    while (sent < size && !stop_) {
        const ssize_t n =
            send(request.get(), bytes + sent, size - sent, MSG_DONTWAIT | MSG_NOSIGNAL);
        if (n > 0) {
            sent += static_cast<std::size_t>(n);
        } else if (errno == EAGAIN || errno == EWOULDBLOCK) {
            pollfd room{request.get(), POLLOUT, 0};
            // The socket buffer is full: wait for room, but at most 10 ms, so that stop_ is looked
            // at again.
            poll(&room, 1, 10);
        } else {
            return false;
        }
    }
    return sent == size;
}

void HostileTarget::WaitForClose(const test::Fd& request) {
    while (!stop_) {
        pollfd closed{request.get(), POLLIN, 0};
        if (poll(&closed, 1, 10) > 0) {
            char byte = 0;
            // Bytes still arriving are read and dropped, because the close only shows once
            // everything before it has been taken; 0 is the close and a negative value an error,
            // and both end the wait.
            if (recv(request.get(), &byte, 1, MSG_DONTWAIT) <= 0) {
                return;
            }
        }
    }
}

}  // namespace quorvel::bench
