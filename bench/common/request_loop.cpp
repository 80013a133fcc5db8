/*
 * Measures a bare request and reply exchange over TCP, with no file behind it. Ask sends a fixed
 * read request and waits for the whole reply before the next one, so a single request is under way
 * at a time; Answer returns the same prepared reply to each. LoopbackRequestReply runs both in one
 * process, while AnswerRequests and AskRequests run one end each. The two ends must be given the
 * same chunk and count, because neither tells the other and reply sizes are fixed in advance.
 */
#include "request_loop.h"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <chrono>
#include <thread>
#include <vector>

#include "link/packet.h"
#include "thread_usage.h"
#include "whole_io.h"

namespace quorvel::bench {
namespace {

using Clock = std::chrono::steady_clock;

// A read request as the loader sends it: header and body, 14 bytes.
constexpr std::size_t kRequestSize = kHeaderSize + body::kRead;

// Owns one descriptor and closes it on every way out of a function. It may hold -1, so callers
// test get() after construction; copying is barred because two owners would close the same
// descriptor.
class Socket {
  public:
    explicit Socket(int fd) : fd_(fd) {}
    ~Socket() {
        if (fd_ >= 0) {
            close(fd_);
        }
    }
    Socket(const Socket&) = delete;
    Socket& operator=(const Socket&) = delete;
    int get() const { return fd_; }

  private:
    int fd_;
};

// Small requests and replies must leave at once, as the link's do.
void NoDelay(int fd) {
    const int on = 1;
    setsockopt(fd, IPPROTO_TCP, TCP_NODELAY, &on, sizeof on);
}

// The host is expected in network byte order already, as htonl and inet_pton give it, while the
// port is in host order.
sockaddr_in Address(std::uint32_t host, std::uint16_t port) {
    sockaddr_in addr{};
    addr.sin_family = AF_INET;
    addr.sin_port = htons(port);
    addr.sin_addr.s_addr = host;
    return addr;
}

// Listening on `host`, port 0 for any free one; -1 on failure.
int Listen(std::uint32_t host, std::uint16_t port) {
    const int fd = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    const int on = 1;
    // Lets a new run bind the port while connections of an earlier one still linger in TIME_WAIT.
    setsockopt(fd, SOL_SOCKET, SO_REUSEADDR, &on, sizeof on);
    sockaddr_in addr = Address(host, port);
    if (fd < 0 || bind(fd, reinterpret_cast<sockaddr*>(&addr), sizeof addr) != 0 ||
        listen(fd, 1) != 0) {
        if (fd >= 0) {
            close(fd);
        }
        return -1;
    }
    return fd;
}

int AcceptWithin(int listener, int wait_ms) {
    pollfd p{listener, POLLIN, 0};
    // Waiting in poll first bounds the accept, which would otherwise block for good if no one
    // connects.
    if (poll(&p, 1, wait_ms) <= 0) {
        return -1;
    }
    const int fd = accept4(listener, nullptr, nullptr, SOCK_CLOEXEC);
    if (fd >= 0) {
        NoDelay(fd);
    }
    return fd;
}

bool Answer(int fd, std::size_t chunk, std::size_t count) {
    // The reply in one write, as the link sends its two parts together.
    std::vector<std::uint8_t> reply(length::kReadReply + chunk, 0x5A);
    PutHeader(reply.data(), code::ReplyTo(code::kRead), length::kReadReply);
    std::uint8_t request[kRequestSize];
    for (std::size_t i = 0; i < count; ++i) {
        // The request is read whole but not examined: its size is fixed, and the reply does not
        // depend on it.
        if (!ReadAll(fd, request, sizeof request) || !WriteAll(fd, reply.data(), reply.size())) {
            return false;
        }
    }
    return true;
}

double Ask(int fd, std::size_t chunk, std::size_t count) {
    NoDelay(fd);
    std::uint8_t request[kRequestSize] = {};
    PutHeader(request, code::kRead, kRequestSize);
    PutBe32(request + kHeaderSize + 4, static_cast<std::uint32_t>(chunk));
    std::vector<std::uint8_t> reply(length::kReadReply + chunk);
    // The buffers are ready before the clock starts, so only the exchange is timed.
    const auto start = Clock::now();
    for (std::size_t i = 0; i < count; ++i) {
        if (!WriteAll(fd, request, sizeof request) || !ReadAll(fd, reply.data(), reply.size())) {
            return 0;
        }
    }
    const double seconds = std::chrono::duration<double>(Clock::now() - start).count();
    // For example, 1600 chunks of 65536 bytes are 100 MiB, which in 0.5 s gives 200 MiB/s.
    return static_cast<double>(chunk * count) / (1024.0 * 1024.0) / seconds;
}

int Connect(std::uint32_t host, std::uint16_t port) {
    const int fd = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    sockaddr_in addr = Address(host, port);
    if (fd >= 0 && connect(fd, reinterpret_cast<sockaddr*>(&addr), sizeof addr) == 0) {
        return fd;
    }
    if (fd >= 0) {
        close(fd);
    }
    return -1;
}

}  // namespace

LoopFigures LoopbackRequestReply(std::size_t total, std::size_t chunk) {
    const std::uint32_t loopback = htonl(INADDR_LOOPBACK);
    Socket listener(Listen(loopback, 0));
    sockaddr_in bound{};
    socklen_t size = sizeof bound;
    if (listener.get() < 0 ||
        getsockname(listener.get(), reinterpret_cast<sockaddr*>(&bound), &size) != 0) {
        return {};
    }
    // One thread can connect and then accept, because the kernel completes the connection in the
    // listener's backlog.
    Socket asker(Connect(loopback, ntohs(bound.sin_port)));
    Socket answerer(AcceptWithin(listener.get(), 1000));
    if (asker.get() < 0 || answerer.get() < 0) {
        return {};
    }
    // Rounded up to whole chunks: 1000000 bytes in chunks of 65536 make 16 requests, a little more
    // than asked for. Both chunk and total must be above zero, since chunk and count are divisors.
    const std::size_t count = (total + chunk - 1) / chunk;
    double answer_cpu = 0;
    std::thread server([&] {
        // The usage call reports on its own thread, so both readings are taken inside the
        // server's.
        const double before = ThreadCpuSeconds();
        Answer(answerer.get(), chunk, count);
        answer_cpu = ThreadCpuSeconds() - before;
    });
    LoopFigures figures;
    figures.mib_per_second = Ask(asker.get(), chunk, count);
    // A failed asker leaves the answerer waiting; closing its peer ends it.
    shutdown(asker.get(), SHUT_RDWR);
    // The join comes before answer_cpu is read and before the sockets and locals the thread refers
    // to go away.
    server.join();
    figures.answer_cpu_us_per_request = answer_cpu / static_cast<double>(count) * 1e6;
    return figures;
}

bool AnswerRequests(std::uint16_t port, std::size_t chunk, std::size_t count, int wait_ms) {
    Socket listener(Listen(htonl(INADDR_ANY), port));
    if (listener.get() < 0) {
        return false;
    }
    Socket connection(AcceptWithin(listener.get(), wait_ms));
    return connection.get() >= 0 && Answer(connection.get(), chunk, count);
}

double AskRequests(const std::string& address, std::uint16_t port, std::size_t chunk,
                   std::size_t count) {
    in_addr host{};
    if (inet_pton(AF_INET, address.c_str(), &host) != 1) {
        return 0;
    }
    // The answering end may still be on its way up in the other namespace.
    const auto give_up = Clock::now() + std::chrono::seconds(5);
    // Connect makes a new socket for each attempt and closes it on failure, so the retries, 20 ms
    // apart, leave no descriptors behind.
    int fd = Connect(host.s_addr, port);
    while (fd < 0 && Clock::now() < give_up) {
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
        fd = Connect(host.s_addr, port);
    }
    Socket connection(fd);
    return connection.get() < 0 ? 0 : Ask(connection.get(), chunk, count);
}

}  // namespace quorvel::bench
