/*
 * Measures a start in a separate process: StartInChild notes the time, runs this program again
 * with its standard output on a pipe and parses the two numbers it prints. In that child,
 * MeasureStart sets up a listener that accepts nothing, shows the window or a plain widget, waits
 * for the first paint and then times the gaps between ticks of a timer. The parent's start time
 * can be used in the child because both read the same monotonic clock.
 */
#include "start.h"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <time.h>
#include <unistd.h>

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QEvent>
#include <QTimer>
#include <QWidget>
#include <cstdio>
#include <filesystem>
#include <memory>
#include <vector>

#include "bench_window.h"
#include "forms.h"
#include "support/loopback.h"

namespace quorvel::bench {
namespace {

long long MonotonicNs() {
    timespec now{};
    clock_gettime(CLOCK_MONOTONIC, &now);
    return now.tv_sec * 1000000000LL + now.tv_nsec;
}

// Notes the first paint of one widget.
class PaintWatch : public QObject {
  public:
    explicit PaintWatch(long long* painted) : painted_(painted) {}
    // Notes the moment the paint event arrives, before the widget handles it. Zero stands for not
    // yet painted, so later paints change nothing; returning false lets the widget go on to paint
    // itself.
    bool eventFilter(QObject*, QEvent* event) override {
        if (event->type() == QEvent::Paint && *painted_ == 0) {
            *painted_ = MonotonicNs();
        }
        return false;
    }

  private:
    long long* painted_;
};

}  // namespace

StartFigures MeasureStart(bool bare, double watch_seconds, long long started_ns) {
    long long painted = 0;
    PaintWatch watch(&painted);
    // A target that never answers: a listener whose queue is full.
    const std::uint16_t port = test::FreePort(true);
    test::Fd listener = test::TcpListen(port);
    listen(listener.get(), 0);
    std::vector<test::Fd> queued;
    for (int i = 0; i < 4; ++i) {
        // Non-blocking, since a connect that finds the queue full would otherwise hold up this
        // thread. The sockets stay open in `queued` until the function returns, which keeps the
        // queue full for the whole watch.
        test::Fd s(socket(AF_INET, SOCK_STREAM | SOCK_NONBLOCK, 0));
        sockaddr_in addr{};
        addr.sin_family = AF_INET;
        addr.sin_port = htons(port);
        addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        connect(s.get(), reinterpret_cast<sockaddr*>(&addr), sizeof addr);
        queued.push_back(std::move(s));
    }
    std::unique_ptr<QWidget> plain;
    std::string config;
    if (bare) {
        plain = std::make_unique<QWidget>();
        plain->resize(514, 585);
        plain->installEventFilter(&watch);
        plain->show();
    } else {
        config = UseBenchSettings();
        CreateForms({port, test::FreePort(false), test::FreePort(false), "127.0.0.1"},
                    std::make_unique<NoChoices>());
        Form1->installEventFilter(&watch);
        Form1->show();
    }
    // Up and drawn first: the first paint is measured above.
    RunEventsUntil([&] { return painted != 0; }, std::chrono::seconds(5));
    RunEventsUntil([] { return false; }, std::chrono::milliseconds(200));
    // Then the longest gap between the ticks of a 10 ms probe, while the
    // link connects, gives up, backs off and connects again.
    QElapsedTimer since;
    double longest = 0;
    QTimer probe;
    probe.setTimerType(Qt::PreciseTimer);
    QObject::connect(&probe, &QTimer::timeout, [&] {
        if (since.isValid()) {
            // Only what exceeds the interval is a stall: ticks 35 ms apart count as 25 ms. The
            // first tick has no earlier one to compare with and just starts the clock.
            longest = std::max(longest, static_cast<double>(since.nsecsElapsed()) / 1e6 - 10);
        }
        since.start();
    });
    probe.start(10);
    RunEventsUntil([] { return false; },
                   std::chrono::milliseconds(static_cast<long>(watch_seconds * 1000)));
    if (!config.empty()) {
        std::filesystem::remove_all(config);
    }
    return {painted == 0 ? -1 : static_cast<double>(painted - started_ns) / 1e6, longest};
}

StartFigures StartInChild(const std::string& self, bool bare, double watch_seconds) {
    int out[2];
    if (pipe(out) != 0) {
        return {};
    }
    // Taken before the fork, so the first paint includes the cost of forking, loading the program
    // and setting up Qt.
    const std::string started = std::to_string(MonotonicNs());
    const std::string watch = std::to_string(watch_seconds);
    const pid_t child = fork();
    if (child == 0) {
        dup2(out[1], STDOUT_FILENO);
        close(out[0]);
        execl(self.c_str(), self.c_str(), "--start", bare ? "bare" : "window", watch.c_str(),
              started.c_str(), static_cast<char*>(nullptr));
        // Reached only when the exec failed. Unlike exit, _exit does not flush the copy of the
        // parent's unwritten output that the fork left here, which would land in the pipe.
        _exit(127);
    }
    // The parent must give up its own write end, or the read below would never see the end of the
    // pipe.
    close(out[1]);
    std::string text;
    char chunk[256];
    for (ssize_t n; (n = read(out[0], chunk, sizeof chunk)) > 0;) {
        text.append(chunk, static_cast<std::size_t>(n));
    }
    close(out[0]);
    int status = 0;
    // The child is reaped after its output has been read to the end, so it cannot hang on a full
    // pipe while the parent waits for it.
    waitpid(child, &status, 0);
    StartFigures figures;
    // If the child printed nothing usable, the figures keep their default of -1.
    std::sscanf(text.c_str(), "%lf %lf", &figures.first_paint_ms, &figures.longest_stall_ms);
    return figures;
}

}  // namespace quorvel::bench
