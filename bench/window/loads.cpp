#include "loads.h"

#include <netinet/in.h>
#include <netinet/tcp.h>
#include <sys/socket.h>

#include <cstring>
#include <thread>
#include <vector>

#include "bench_window.h"
#include "link/packet.h"
#include "support/loopback.h"

namespace quorvel::bench {
namespace {

double MiBPerSecond(std::size_t bytes, Clock::duration elapsed) {
    return static_cast<double>(bytes) / (1024.0 * 1024.0) /
           std::chrono::duration<double>(elapsed).count();
}

bool ReadAll(int fd, void* data, std::size_t count) {
    auto* out = static_cast<char*>(data);
    while (count > 0) {
        const ssize_t n = recv(fd, out, count, 0);
        if (n <= 0) {
            return false;
        }
        out += n;
        count -= static_cast<std::size_t>(n);
    }
    return true;
}

bool WriteAll(int fd, const void* data, std::size_t count) {
    const auto* in = static_cast<const char*>(data);
    while (count > 0) {
        const ssize_t n = send(fd, in, count, MSG_NOSIGNAL);
        if (n <= 0) {
            return false;
        }
        in += n;
        count -= static_cast<std::size_t>(n);
    }
    return true;
}

}  // namespace

LoadFigures WindowLoad(const std::string& path, std::size_t size, std::size_t chunk) {
    WindowOnTarget bench(chunk);
    if (!bench.Online(std::chrono::seconds(5))) {
        return {};
    }
    BrevokInterface& link = *bench.window().link;
    // A run as the run button sends it once a reset has run: the load is
    // tracked, with progress bar and speed.
    link.program_started = 0;
    std::array<std::uint8_t, kArgBlockSize> block{};
    const std::string host_path = "host:" + path;
    std::memcpy(block.data(), host_path.data(), host_path.size());
    const double cpu_before = ThreadCpuSeconds();
    link.ExecEe(block.data(), 1);
    if (!RunEventsUntil([&] { return bench.LineAt("Loaded") != Clock::time_point{}; },
                        std::chrono::seconds(120))) {
        return {};
    }
    const double cpu = ThreadCpuSeconds() - cpu_before;
    const auto elapsed = bench.LineAt("Loaded") - bench.LineAt("Loading");
    // The reads, and the open, the two seeks and the close around them.
    const double requests = static_cast<double>((size + chunk - 1) / chunk + 4);
    return {MiBPerSecond(size, elapsed), cpu / requests * 1e6};
}

LoadFigures RequestReplyCeiling(std::size_t size, std::size_t chunk) {
    const std::uint16_t port = test::FreePort(true);
    test::Fd listener = test::TcpListen(port);
    test::Fd asker(socket(AF_INET, SOCK_STREAM, 0));
    sockaddr_in addr{};
    addr.sin_family = AF_INET;
    addr.sin_port = htons(port);
    addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    if (connect(asker.get(), reinterpret_cast<sockaddr*>(&addr), sizeof addr) != 0) {
        return {};
    }
    test::Fd answerer = test::Accept(listener, 1000);
    const int on = 1;
    setsockopt(answerer.get(), IPPROTO_TCP, TCP_NODELAY, &on, sizeof on);
    setsockopt(asker.get(), IPPROTO_TCP, TCP_NODELAY, &on, sizeof on);
    const std::size_t requests = (size + chunk - 1) / chunk;
    double server_cpu = 0;
    std::thread server([&] {
        const double cpu = ThreadCpuSeconds();
        // The reply in one write, as the link sends its two parts together.
        std::vector<std::uint8_t> reply(14 + chunk, 0x5A);
        PutHeader(reply.data(), code::ReplyTo(code::kRead), length::kReadReply);
        std::uint8_t request[14];
        for (std::size_t i = 0; i < requests; ++i) {
            if (!ReadAll(answerer.get(), request, sizeof request) ||
                !WriteAll(answerer.get(), reply.data(), reply.size())) {
                break;
            }
        }
        server_cpu = ThreadCpuSeconds() - cpu;
    });
    std::uint8_t request[14] = {};
    PutHeader(request, code::kRead, 14);
    std::vector<std::uint8_t> reply(14 + chunk);
    const auto start = Clock::now();
    std::size_t got = 0;
    for (std::size_t i = 0; i < requests; ++i) {
        if (!WriteAll(asker.get(), request, sizeof request) ||
            !ReadAll(asker.get(), reply.data(), reply.size())) {
            break;
        }
        got += chunk;
    }
    const auto elapsed = Clock::now() - start;
    server.join();
    return {MiBPerSecond(got, elapsed), server_cpu / static_cast<double>(requests) * 1e6};
}

}  // namespace quorvel::bench
