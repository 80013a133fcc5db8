// How fast a program loads through the file service: the simulated loader
// reads a large file through the real poll loop, paced as the window's 1 ms
// poll timer paces it, at three read sizes. Raw loopback TCP, measured in the
// same run, is the ceiling.
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <thread>
#include <vector>

#include "link/brevok.h"
#include "sim_target.h"
#include "support/loopback.h"
#include "support/recording_surface.h"

namespace {

using namespace quorvel;
using Clock = std::chrono::steady_clock;

// Both the size of the file main writes and the byte count PacedLoad demands in the "Loaded" line.
constexpr std::size_t kFileSize = 16 * 1024 * 1024;

double Seconds(Clock::duration d) {
    return std::chrono::duration<double>(d).count();
}

// The unit is 1048576 bytes: 16 MiB in 0.5 s gives 32.
double MegabytesPerSecond(std::size_t bytes, Clock::duration d) {
    return static_cast<double>(bytes) / (1024.0 * 1024.0) / Seconds(d);
}

// Looks through all lines recorded so far, so a line from an earlier load would match as well;
// each load therefore has a surface of its own.
bool Shows(const test::RecordingSurface& surface, const std::string& prefix) {
    for (const std::string& line : surface.lines) {
        if (line.rfind(prefix, 0) == 0) {
            return true;
        }
    }
    return false;
}

// One load of the file, read `chunk` bytes at a time; MB/s, or 0 on failure.
double PacedLoad(const std::string& path, std::size_t chunk) {
    // Picked beforehand because the target's configuration and the network below must both name
    // the same log port.
    const std::uint16_t log_port = test::FreePort(false);
    sim::SimConfig config;
    config.request_port = 0;
    config.command_port = 0;
    config.host_log_port = log_port;
    config.read_chunk = chunk;
    sim::SimTarget target(config);
    std::string error;
    if (!target.Start(&error)) {
        std::fprintf(stderr, "simulated target: %s\n", error.c_str());
        return 0;
    }
    test::RecordingSurface surface;
    PS2Network network(surface,
                       {target.RequestPort(), target.CommandPort(), log_port, "127.0.0.1"});
    BrevokInterface link(surface, network);
    link.SetTargetIp("127.0.0.1");
    // Off, so that no reset of the target falls into the time measured from the command on.
    link.reset_for_elf_irx = 0;

    const auto tick = [&] {
        // The tick sets a ceiling of its own: if one Poll answers one read, 4 KiB reads cannot
        // pass 1000 x 4096 bytes a second, about 3.9 MB/s, while 64 KiB reads could reach 62.5.
        link.Poll();
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    };
    for (int i = 0; i < 1000 && !surface.online; ++i) {
        tick();
    }
    std::array<std::uint8_t, kArgBlockSize> block{};
    const std::string host_path = "host:" + path;
    std::memcpy(block.data(), host_path.data(), host_path.size());

    // The clock starts before the command, so the figure includes its delivery and the opening of
    // the file, and at the end up to a tick until the line is noticed.
    const auto start = Clock::now();
    link.ExecEe(block.data(), 1);
    const auto limit = start + std::chrono::seconds(120);
    while (!Shows(surface, "Loaded ") && Clock::now() < limit) {
        tick();
    }
    const auto elapsed = Clock::now() - start;
    // The wait ends at any "Loaded " line, but only one with this path and the full size counts; a
    // timeout without it gives 0.
    return Shows(surface, "Loaded " + path + ": " + std::to_string(kFileSize))
               ? MegabytesPerSecond(kFileSize, elapsed)
               : 0;
}

// Raw loopback TCP: one writer thread, one reader, 64 KiB pieces.
double LoopbackCeiling() {
    constexpr std::size_t kTotal = 512u * 1024 * 1024;
    const std::uint16_t port = test::FreePort(true);
    test::Fd listener = test::TcpListen(port);
    test::Fd client(socket(AF_INET, SOCK_STREAM, 0));
    sockaddr_in addr{};
    addr.sin_family = AF_INET;
    addr.sin_port = htons(port);
    addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    if (connect(client.get(), reinterpret_cast<sockaddr*>(&addr), sizeof addr) != 0) {
        return 0;
    }
    test::Fd server = test::Accept(listener, 1000);
    const auto start = Clock::now();
    // Writing needs a thread of its own: 512 MiB is far more than the socket buffers hold, so a
    // single thread would block in send with nobody reading.
    std::thread writer([&] {
        std::vector<char> piece(65536, 'x');
        for (std::size_t sent = 0; sent < kTotal;) {
            const ssize_t n = send(client.get(), piece.data(), piece.size(), 0);
            if (n <= 0) {
                return;
            }
            // send may take less than the whole piece, so the count follows what it accepted.
            sent += static_cast<std::size_t>(n);
        }
    });
    std::vector<char> in(65536);
    std::size_t got = 0;
    while (got < kTotal) {
        const ssize_t n = recv(server.get(), in.data(), in.size(), 0);
        if (n <= 0) {
            break;
        }
        got += static_cast<std::size_t>(n);
    }
    const auto elapsed = Clock::now() - start;
    writer.join();
    // Uses the bytes that arrived, not kTotal, so a transfer that broke off is not rated as a full
    // one.
    return MegabytesPerSecond(got, elapsed);
}

}  // namespace

int main() {
    const auto folder = std::filesystem::temp_directory_path() / "quorvel-bench";
    std::filesystem::create_directories(folder);
    const std::string path = (folder / "large.elf").string();
    {
        // The enclosing block closes the stream, which flushes the file before the first load
        // reads it.
        std::ofstream out(path, std::ios::binary);
        std::vector<char> data(kFileSize);
        for (std::size_t i = 0; i < data.size(); ++i) {
            // Takes bits 24 to 31 of the product, a varied pattern that is the same on every run:
            // i = 1 gives 0x9E, i = 2 gives 0x3C.
            data[i] = static_cast<char>(i * 2654435761u >> 24);
        }
        out.write(data.data(), static_cast<std::streamsize>(data.size()));
    }
    std::printf("program load of %zu MiB through the poll loop (one request per 1 ms tick)\n",
                kFileSize >> 20);
    bool ok = true;
    for (const std::size_t chunk : {4096u, 16384u, 65536u}) {
        const double rate = PacedLoad(path, chunk);
        // A failed read size does not stop the others; it shows as 0.00 and in the exit status.
        ok = ok && rate > 0;
        std::printf("  reads of %2zu KiB: %8.2f MB/s\n", chunk / 1024, rate);
    }
    std::printf("raw loopback TCP ceiling:  %8.2f MB/s\n", LoopbackCeiling());
    std::filesystem::remove_all(folder);
    return ok ? 0 : 1;
}
