// Program loads served by the real window, each beside the same load served
// by the minimal file server in the same run.
#pragma once

#include <cstddef>
#include <string>
#include <vector>

#include "read_times.h"

namespace quorvel::bench {

struct LoadFigures {
    bool loaded = false;
    // From the loader's "Loading" line to its "Loaded" line, per request.
    double us_per_request = 0;
    // CPU time and sleeps of the serving thread, per request.
    double cpu_us_per_request = 0;
    double wake_ups_per_request = 0;
    // How long the loader waited for each read.
    Spread reads;
    // The window's own account: poll steps per run of the driver, runs per
    // request, replies the socket did not take whole, and how often one was
    // sent on once it drained (each a wait for writability).
    double steps_per_run = 0;
    double runs_per_request = 0;
    long partial_sends = 0;
    long replies_resumed = 0;
};

// Where a load's threads run: the loader's on one CPU and the server's on
// another (or the same), or anywhere (-1) as the scheduler likes.
struct Placement {
    int loader_cpu = -1;
    int server_cpu = -1;
};

// The simulated loader reads `path` (of `size` bytes) `chunk` bytes at a time.
LoadFigures WindowLoad(const std::string& path, std::size_t size, std::size_t chunk,
                       Placement placement = {});
LoadFigures FileServerLoad(const std::string& path, std::size_t size, std::size_t chunk,
                           Placement placement = {});
// The minimal file server's answers in a bare Qt event loop on this thread:
// the cost of the loop and its wait, which the window cannot do without.
LoadFigures NotifiedServerLoad(const std::string& path, std::size_t size, std::size_t chunk,
                               Placement placement = {});

// Loads of `path` in reads of each of `chunks` bytes, `repeat` times each,
// the window and the file server by turns; prints each pair and what they
// add up to.
void CompareLoads(const std::string& path, std::size_t size, const std::vector<std::size_t>& chunks,
                  int repeat, Placement placement);

}  // namespace quorvel::bench
