// The measuring parts of bench/cli_bench.py, which runs them all in one
// command; each mode prints one figure, or nothing and status 1 on failure.
//
//   loopback CHUNK BYTES          a bare request/reply loop on 127.0.0.1, MiB/s
//   answer PORT CHUNK COUNT       the answering end of that loop alone
//   ask ADDRESS PORT CHUNK COUNT  its asking end alone, MiB/s
//   ticked FILE BYTES CHUNK       a load through the link core at one poll step
//                                 per 1 ms tick, MiB/s
//   sleep SECONDS                 a process asleep in poll(): the idle floor
//   target ADDRESS HOST CHUNK SECONDS
//                                 the simulated loader, timing each read
//   serve ADDRESS FILE            the minimal file server, serving one load
//
// Each is a mode of quorvel_cli_bench_parts: quorvel_cli_bench_parts MODE ARGS.
#include <poll.h>

#include <cstdio>
#include <cstdlib>
#include <string>

#include "load_parts.h"
#include "request_loop.h"
#include "ticked_load.h"

namespace {

using namespace quorvel::bench;

std::size_t Number(const char* text) {
    return static_cast<std::size_t>(std::strtoull(text, nullptr, 0));
}

int Figure(double value) {
    if (value <= 0) {
        return 1;
    }
    std::printf("%.3f\n", value);
    return 0;
}

int Usage() {
    std::fprintf(stderr,
                 "usage: quorvel_cli_bench_parts loopback CHUNK BYTES | answer PORT CHUNK COUNT |\n"
                 "       ask ADDRESS PORT CHUNK COUNT | ticked FILE BYTES CHUNK | sleep SECONDS |\n"
                 "       target ADDRESS HOST CHUNK SECONDS | serve ADDRESS FILE\n");
    return 2;
}

}  // namespace

int main(int argc, char** argv) {
    const std::string mode = argc > 1 ? argv[1] : "";
    if (mode == "loopback" && argc == 4) {
        return Figure(LoopbackRequestReply(Number(argv[3]), Number(argv[2])).mib_per_second);
    }
    if (mode == "answer" && argc == 5) {
        return AnswerRequests(static_cast<std::uint16_t>(Number(argv[2])), Number(argv[3]),
                              Number(argv[4]), 10000)
                   ? 0
                   : 1;
    }
    if (mode == "ask" && argc == 6) {
        return Figure(AskRequests(argv[2], static_cast<std::uint16_t>(Number(argv[3])),
                                  Number(argv[4]), Number(argv[5])));
    }
    if (mode == "ticked" && argc == 5) {
        return Figure(TickedLoad(argv[2], Number(argv[3]), Number(argv[4])));
    }
    if (mode == "target" && argc == 6) {
        return RunTimedTarget(argv[2], argv[3], Number(argv[4]), std::strtod(argv[5], nullptr));
    }
    if (mode == "serve" && argc == 4) {
        return ServeForTarget(argv[2], argv[3]);
    }
    if (mode == "sleep" && argc == 3) {
        poll(nullptr, 0, static_cast<int>(std::strtod(argv[2], nullptr) * 1000));
        return 0;
    }
    return Usage();
}
