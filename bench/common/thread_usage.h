// What the calling thread has cost so far, for figures that hold one thread
// to account rather than the whole process.
#pragma once

namespace quorvel::bench {

// CPU time of the calling thread, user and system, in seconds.
double ThreadCpuSeconds();
// Voluntary context switches of the calling thread: how often it slept.
long ThreadWakeUps();

}  // namespace quorvel::bench
