// What find, the line filter, arrival times and colours cost the window at
// 20,000 lines a second, beside the plain console in the same round.
#pragma once

namespace quorvel::bench {

// Rounds of every case, each case beside the plain console of its round.
void CompareConsoleCost(int rounds);

}  // namespace quorvel::bench
