/*
 * Reads the kernel's usage counters for the calling thread alone, so both readings of a difference
 * must be taken on the same thread.
 */
#include "thread_usage.h"

#include <sys/resource.h>

namespace quorvel::bench {

double ThreadCpuSeconds() {
    rusage usage{};
    getrusage(RUSAGE_THREAD, &usage);
    return static_cast<double>(usage.ru_utime.tv_sec + usage.ru_stime.tv_sec) +
           static_cast<double>(usage.ru_utime.tv_usec + usage.ru_stime.tv_usec) / 1e6;
}

long ThreadWakeUps() {
    rusage usage{};
    getrusage(RUSAGE_THREAD, &usage);
    return usage.ru_nvcsw;
}

}  // namespace quorvel::bench
