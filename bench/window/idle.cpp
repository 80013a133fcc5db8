/*
 * Measures what the event loop costs while nothing happens: each figure is the growth of the
 * thread's CPU time or wake-up count over a span, divided by the time that really passed.
 * WindowIdle and BareTimer run the same Idle loop and differ only in what is alive meanwhile, so
 * their figures compare directly.
 */
#include "idle.h"

#include <QCoreApplication>
#include <QEventLoop>
#include <QTimer>

#include "bench_window.h"

namespace quorvel::bench {
namespace {

template <class Run>
IdleFigures Measure(double seconds, Run run) {
    const double cpu = ThreadCpuSeconds();
    const long wakeups = ThreadWakeUps();
    const auto start = Clock::now();
    run(std::chrono::milliseconds(static_cast<long>(seconds * 1000)));
    // The loop may overrun the span, so the rates use the measured time: 0.03 s of CPU over 60 s
    // gives 0.05 %.
    const double elapsed = std::chrono::duration<double>(Clock::now() - start).count();
    return {(ThreadCpuSeconds() - cpu) / elapsed * 100,
            static_cast<double>(ThreadWakeUps() - wakeups) / elapsed};
}

// The event loop alone, with nothing looking at it.
void Idle(std::chrono::milliseconds span) {
    QEventLoop loop;
    QTimer::singleShot(span, &loop, &QEventLoop::quit);
    loop.exec();
}

}  // namespace

IdleFigures WindowIdle(double seconds) {
    WindowOnTarget bench;
    if (!bench.Online(std::chrono::seconds(5))) {
        return {-1, -1};
    }
    // Settle: the status and the first drawing are not idling.
    Idle(std::chrono::milliseconds(500));
    return Measure(seconds, Idle);
}

IdleFigures BareTimer(double seconds) {
    QTimer timer;
    timer.setInterval(1);
    int ticks = 0;
    QObject::connect(&timer, &QTimer::timeout, [&ticks] { ++ticks; });
    timer.start();
    return Measure(seconds, Idle);
}

}  // namespace quorvel::bench
