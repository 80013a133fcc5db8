/*
 * Reads the calling thread's own resource counters and sets its CPU affinity. The counters are
 * running totals, so a caller takes one reading before and one after the work and subtracts.
 */
#include "thread_usage.h"

#include <pthread.h>
#include <sched.h>
#include <sys/resource.h>
#include <unistd.h>

namespace quorvel::bench {

double ThreadCpuSeconds() {
    rusage usage{};
    getrusage(RUSAGE_THREAD, &usage);
    return static_cast<double>(usage.ru_utime.tv_sec + usage.ru_stime.tv_sec) +
           static_cast<double>(usage.ru_utime.tv_usec + usage.ru_stime.tv_usec) / 1e6;
}

void PinThisThread(int cpu) {
    cpu_set_t set;
    CPU_ZERO(&set);
    const long cpus = sysconf(_SC_NPROCESSORS_CONF);
    // A cpu number outside the range leaves the set empty; the kernel refuses such a set, and the
    // thread's placement stays as it was.
    for (long i = 0; i < cpus; ++i) {
        if (cpu < 0 || i == cpu) {
            CPU_SET(i, &set);
        }
    }
    pthread_setaffinity_np(pthread_self(), sizeof set, &set);
}

long ThreadWakeUps() {
    rusage usage{};
    getrusage(RUSAGE_THREAD, &usage);
    return usage.ru_nvcsw;
}

}  // namespace quorvel::bench
