// What the calling thread has cost so far, for figures that hold one thread
// to account rather than the whole process.
#pragma once

namespace quorvel::bench {

// CPU time of the calling thread, user and system, in seconds.
double ThreadCpuSeconds();
// Voluntary context switches of the calling thread: how often it slept.
long ThreadWakeUps();

// Keeps the calling thread, and the threads it starts from now on, on
// `cpu`; -1 lets them run anywhere again. Where the scheduler puts a server
// and its loader (one CPU or two) sets a load's pace more than the server
// does, so a comparison holds both to the same placement.
void PinThisThread(int cpu);

}  // namespace quorvel::bench
