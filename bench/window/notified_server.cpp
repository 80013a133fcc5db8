/*
 * Serves a single program load from a Qt event loop on the calling thread and measures what that
 * costs. The connection is made first; then each activation of the socket notifier has one request
 * answered, until an answer other than kOne, or the time limit, ends the loop.
 */
#include "notified_server.h"

#include <unistd.h>

#include <QEventLoop>
#include <QSocketNotifier>
#include <QTimer>

#include "thread_usage.h"

namespace quorvel::bench {

ServedLoad ServeOneLoadNotified(const std::string& address, std::uint16_t request_port,
                                std::uint16_t command_port, const std::string& path, int limit_ms) {
    ServedLoad served;
    // Read before connecting, so the figures include the connection and the run command.
    const double cpu_before = ThreadCpuSeconds();
    const long wake_ups_before = ThreadWakeUps();
    const int fd = ConnectAndRun(address, request_port, command_port, path, limit_ms);
    if (fd < 0) {
        return {};
    }
    RequestAnswerer answerer(fd);
    // Still kOne if the timer ends the loop, which leaves the request count unset below.
    RequestAnswerer::Answered answered = RequestAnswerer::Answered::kOne;
    QEventLoop loop;
    QSocketNotifier notifier(fd, QSocketNotifier::Read);
    QObject::connect(&notifier, &QSocketNotifier::activated, &loop, [&] {
        answered = answerer.AnswerOne();
        if (answered != RequestAnswerer::Answered::kOne) {
            loop.quit();
        }
    });
    QTimer::singleShot(limit_ms, &loop, &QEventLoop::quit);
    loop.exec();
    served.cpu_seconds = ThreadCpuSeconds() - cpu_before;
    served.wake_ups = ThreadWakeUps() - wake_ups_before;
    // The notifier must stop watching the descriptor before it is closed.
    notifier.setEnabled(false);
    close(fd);
    if (answered == RequestAnswerer::Answered::kFileClosed) {
        served.requests = answerer.requests();
    }
    return served;
}

}  // namespace quorvel::bench
