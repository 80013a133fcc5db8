// Target text arriving in floods: how much of it the window takes in, beside
// a bare receiver of the same datagrams, and what a million lines cost.
#pragma once

namespace quorvel::bench {

// Lines sent at `rate` a second for `seconds`, and the share that reached
// the console (1 = none lost).
double WindowTextShare(int rate, double seconds);
// The same stream into a bare poll() and recv() loop on this thread.
double BareReceiverShare(int rate, double seconds);

struct MillionLines {
    long kept = 0;     // lines the console holds at the end
    long missing = 0;  // gaps among them
    long last = 0;     // the number of the last line kept; 999999 when it arrived
    double resident_growth_mib = 0;
    double clear_ms = 0;
};
MillionLines WindowMillionLines();

}  // namespace quorvel::bench
