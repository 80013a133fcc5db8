// Target text arriving in floods: how much of it the window takes in, beside
// a bare receiver of the same datagrams, and what a million lines cost.
#pragma once

namespace quorvel::bench {

// `count` lines sent at `rate` a second, fewer than the console keeps, and
// the share that reached it (1 = none lost).
double WindowTextShare(int rate, long count);
// The same stream into a bare poll() and recv() loop on this thread.
double BareReceiverShare(int rate, long count);

// The pace of the million lines below.
inline constexpr int kMillionRate = 20000;

struct MillionLines {
    long kept = 0;     // lines the console holds at the end
    long missing = 0;  // gaps among them
    long last = 0;     // the number of the last line kept; 999999 when it arrived
    double resident_growth_mib = 0;
    double clear_ms = 0;
};
MillionLines WindowMillionLines();

}  // namespace quorvel::bench
