/*
 * Plays the host's end of the protocol over loopback sockets. The constructor opens a port for
 * text datagrams and starts a thread that collects them, while the request stream exists only
 * after Connect. From then on a test either reads requests with NextRequest and replies with Send,
 * or calls StartServing, whose thread runs the same two calls with Answer between them. Both ways
 * read the one stream, so they must not run at once. The mutex guards the recorded texts and
 * requests, and the stop flag ends both threads.
 */
#include "fake_host.h"

#include <arpa/inet.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <chrono>
#include <map>

namespace quorvel::sim::testing {
namespace {

// Widening comes before the shift: a plain byte would promote to signed int, where 0xBA << 24 does
// not fit.
std::uint32_t Be32(const std::uint8_t* p) {
    return (std::uint32_t{p[0]} << 24) | (std::uint32_t{p[1]} << 16) | (std::uint32_t{p[2]} << 8) |
           p[3];
}

void AppendBe32(Bytes& out, std::uint32_t v) {
    out.insert(out.end(), {static_cast<std::uint8_t>(v >> 24), static_cast<std::uint8_t>(v >> 16),
                           static_cast<std::uint8_t>(v >> 8), static_cast<std::uint8_t>(v)});
}

// A 10-byte reply: code, length 10, result.
Bytes ResultReply(std::uint32_t code, std::int32_t result) {
    Bytes reply;
    AppendBe32(reply, code);
    reply.insert(reply.end(), {0x00, 0x0A});
    AppendBe32(reply, static_cast<std::uint32_t>(result));
    return reply;
}

sockaddr_in Loopback(std::uint16_t port) {
    sockaddr_in addr{};
    addr.sin_family = AF_INET;
    addr.sin_port = htons(port);
    addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    return addr;
}

// One deadline covers the whole read, so data that trickles in cannot stretch the wait. Asking for
// zero bytes succeeds without touching the socket, which a write request with no data relies on.
bool ReadExact(int fd, std::uint8_t* out, std::size_t n, int timeout_ms) {
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(timeout_ms);
    std::size_t got = 0;
    while (got < n) {
        const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(
                              deadline - std::chrono::steady_clock::now())
                              .count();
        pollfd p{fd, POLLIN, 0};
        // The test on the time left also keeps a negative value from poll, which would take it as
        // a wait without end.
        if (left <= 0 || poll(&p, 1, static_cast<int>(left)) <= 0) {
            return false;
        }
        const ssize_t r = recv(fd, out + got, n - got, 0);
        if (r <= 0) {
            return false;
        }
        got += static_cast<std::size_t>(r);
    }
    return true;
}

// Body bytes after the header, by request code; a write adds its data.
const std::map<std::uint32_t, std::size_t> kBodySize = {
    {0xBABE0111, 260}, {0xBABE0121, 4},   {0xBABE0131, 8}, {0xBABE0141, 8},
    {0xBABE0151, 12},  {0xBABE0161, 260}, {0xBABE0171, 4}, {0xBABE0181, 4},
};

}  // namespace

FakeHost::FakeHost() {
    log_fd_ = socket(AF_INET, SOCK_DGRAM, 0);
    sockaddr_in addr = Loopback(0);
    bind(log_fd_, reinterpret_cast<sockaddr*>(&addr), sizeof addr);
    socklen_t size = sizeof addr;
    getsockname(log_fd_, reinterpret_cast<sockaddr*>(&addr), &size);
    log_port_ = ntohs(addr.sin_port);
    command_fd_ = socket(AF_INET, SOCK_DGRAM, 0);
    // The thread uses the mutex, the condition variable and log_fd_ at once, so it starts here,
    // after the members are built and the port is bound.
    log_thread_ = std::thread([this] { CollectTexts(); });
}

FakeHost::~FakeHost() {
    // The loops look at this flag between short waits. Both threads are joined before the
    // descriptors are closed, so neither can poll a number that has been closed or reused.
    stop_ = true;
    log_thread_.join();
    if (serve_thread_.joinable()) {
        serve_thread_.join();
    }
    for (int fd : {log_fd_, command_fd_, request_fd_}) {
        if (fd >= 0) {
            close(fd);
        }
    }
}

void FakeHost::SendCommand(std::uint16_t command_port, const Bytes& datagram) {
    const sockaddr_in addr = Loopback(command_port);
    sendto(command_fd_, datagram.data(), datagram.size(), 0,
           reinterpret_cast<const sockaddr*>(&addr), sizeof addr);
}

bool FakeHost::Connect(std::uint16_t request_port) {
    if (request_fd_ >= 0) {
        close(request_fd_);
    }
    request_fd_ = socket(AF_INET, SOCK_STREAM, 0);
    const sockaddr_in addr = Loopback(request_port);
    return connect(request_fd_, reinterpret_cast<const sockaddr*>(&addr), sizeof addr) == 0;
}

std::optional<Bytes> FakeHost::NextRequest(int timeout_ms) {
    Bytes request(6);
    if (!ReadExact(request_fd_, request.data(), 6, timeout_ms)) {
        return std::nullopt;
    }
    const auto body = kBodySize.find(Be32(request.data()));
    if (body == kBodySize.end()) {
        return request;
    }
    request.resize(6 + body->second);
    if (!ReadExact(request_fd_, request.data() + 6, body->second, timeout_ms)) {
        return std::nullopt;
    }
    // A write is framed by its count word at offset 10, after the header and the descriptor; the
    // 16-bit length field is not consulted. Two data bytes make a request of 14 + 2 = 16 bytes.
    if (body->first == 0xBABE0141) {
        const std::size_t count = Be32(request.data() + 10);
        request.resize(14 + count);
        if (!ReadExact(request_fd_, request.data() + 14, count, timeout_ms)) {
            return std::nullopt;
        }
    }
    return request;
}

// MSG_NOSIGNAL turns a closed peer into a false result; otherwise SIGPIPE would end the test
// process.
bool FakeHost::Send(const Bytes& bytes) {
    return send(request_fd_, bytes.data(), bytes.size(), MSG_NOSIGNAL) ==
           static_cast<ssize_t>(bytes.size());
}

// A closed stream polls as readable and then yields zero bytes. Data still waiting makes this
// false and costs one byte of it.
bool FakeHost::WaitPeerClosed(int timeout_ms) {
    pollfd p{request_fd_, POLLIN, 0};
    std::uint8_t byte = 0;
    return poll(&p, 1, timeout_ms) > 0 && recv(request_fd_, &byte, 1, 0) == 0;
}

// Call it once, after Connect: the thread reads request_fd_ without a lock, and assigning over a
// running thread terminates the process.
void FakeHost::StartServing() {
    serve_thread_ = std::thread([this] { Serve(); });
}

std::vector<Bytes> FakeHost::Served() const {
    std::lock_guard lock(mutex_);
    return served_;
}

std::vector<std::string> FakeHost::Texts() const {
    std::lock_guard lock(mutex_);
    return texts_;
}

// The texts are searched before the first wait, so one that came earlier counts. The match is on
// the whole datagram, newline included.
bool FakeHost::WaitForText(const std::string& text, int timeout_ms) const {
    std::unique_lock lock(mutex_);
    return cv_.wait_for(lock, std::chrono::milliseconds(timeout_ms), [&] {
        for (const std::string& t : texts_) {
            if (t == text) {
                return true;
            }
        }
        return false;
    });
}

void FakeHost::CollectTexts() {
    char buffer[65536];
    while (!stop_) {
        pollfd p{log_fd_, POLLIN, 0};
        if (poll(&p, 1, 50) <= 0) {
            continue;
        }
        const ssize_t n = recv(log_fd_, buffer, sizeof buffer, 0);
        if (n >= 0) {
            std::lock_guard lock(mutex_);
            texts_.emplace_back(buffer, static_cast<std::size_t>(n));
        }
        cv_.notify_all();
    }
}

void FakeHost::Serve() {
    while (!stop_) {
        const std::optional<Bytes> request = NextRequest(50);
        if (!request) {
            continue;
        }
        {
            std::lock_guard lock(mutex_);
            // Recorded before the reply goes out, so whoever has seen the effect of a reply also
            // finds its request in Served().
            served_.push_back(*request);
        }
        Send(Answer(*request));
    }
}

Bytes FakeHost::Answer(const Bytes& request) {
    const std::uint32_t code = Be32(request.data());
    const auto fd = static_cast<int>(Be32(request.data() + 6));
    switch (code) {
        case 0xBABE0111: {
            const std::uint32_t flags = Be32(request.data() + 6);
            const std::string path(reinterpret_cast<const char*>(request.data() + 10));
            // The wire flags are translated, not passed on: 0x0602 creates or empties a file for
            // writing, and other values open for reading.
            const int host_flags = flags == 0x0602 ? O_WRONLY | O_CREAT | O_TRUNC : O_RDONLY;
            return ResultReply(0xBABE0112, open(path.c_str(), host_flags, 0600));
        }
        case 0xBABE0121:
            return ResultReply(0xBABE0122, close(fd));
        case 0xBABE0151: {
            // The offset is signed: FF FF FF FE moves by -2.
            const auto offset = static_cast<std::int32_t>(Be32(request.data() + 10));
            const auto origin = static_cast<int>(Be32(request.data() + 14));
            return ResultReply(0xBABE0152, static_cast<std::int32_t>(lseek(fd, offset, origin)));
        }
        case 0xBABE0131: {
            Bytes data(Be32(request.data() + 10));
            const auto n = static_cast<std::int32_t>(read(fd, data.data(), data.size()));
            Bytes reply = ResultReply(0xBABE0132, n);
            // A read reply has a 14-byte head, the result and then the same number as a count. The
            // length leaves out the data, so five bytes read give 14 here but 19 bytes on the
            // stream.
            reply[5] = 0x0E;
            AppendBe32(reply, static_cast<std::uint32_t>(n));
            if (n > 0) {
                reply.insert(reply.end(), data.begin(), data.begin() + n);
            }
            return reply;
        }
        case 0xBABE0141: {
            const auto n = write(fd, request.data() + 14, request.size() - 14);
            return ResultReply(0xBABE0142, static_cast<std::int32_t>(n));
        }
        default:
            return ResultReply(code + 1, -1);
    }
}

}  // namespace quorvel::sim::testing
