#include "line_sender.h"

#include <netinet/in.h>
#include <sys/socket.h>

#include <chrono>
#include <cstdio>
#include <cstring>
#include <thread>

#include "support/loopback.h"

namespace quorvel::bench {
namespace {

constexpr std::size_t kLineBytes = 80;

// Each line ends in the line feed the console cuts off; both looks are the
// same length, so they cost the link alike.
void MakeLine(char (&line)[kLineBytes], long i, LineLook look) {
    if (look == LineLook::kColoured) {
        std::snprintf(line, sizeof line,
                      "\x1b[1;32m%08ld\x1b[0m the \x1b[33mconsole\x1b[0m takes this line in, more",
                      i);
    } else {
        std::snprintf(line, sizeof line,
                      "%08ld the console takes this line in, and many more like it", i);
    }
    std::memset(line + std::strlen(line), '.', sizeof line - std::strlen(line));
    line[sizeof line - 1] = '\n';
}

}  // namespace

void SendLines(std::uint16_t port, int rate, long count, std::atomic<bool>* done, LineLook look) {
    test::Fd s(socket(AF_INET, SOCK_DGRAM, 0));
    sockaddr_in to{};
    to.sin_family = AF_INET;
    to.sin_port = htons(port);
    to.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    char line[kLineBytes];
    const auto start = std::chrono::steady_clock::now();
    for (long i = 0; i < count; ++i) {
        MakeLine(line, i, look);
        sendto(s.get(), line, sizeof line, 0, reinterpret_cast<sockaddr*>(&to), sizeof to);
        // Paced in small bursts, as a program printing in a loop would.
        if (i % 64 == 63) {
            std::this_thread::sleep_until(start + std::chrono::microseconds(i * 1000000L / rate));
        }
    }
    *done = true;
}

}  // namespace quorvel::bench
