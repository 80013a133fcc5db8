#include "freeze.h"

#include <QEventLoop>
#include <QTimer>
#include <filesystem>
#include <memory>

#include "bench_window.h"
#include "forms_teardown.h"
#include "turn_probe.h"

namespace quorvel::bench {
namespace {

// Answers every box as a user would who reads it and presses OK (or No)
// after a second: it stays open in an event loop of its own, as a modal box
// does, so the link's step waits inside it while the window keeps turning.
// The probe fires in that loop too; a box that stopped the window would
// show as a turn of a second.
class BoxAnswerer : public NoChoices {
  public:
    explicit BoxAnswerer(int* boxes) : boxes_(boxes) {}
    void Message(const QString&, const QString&) override { StandOpen(); }
    bool YesNo(const QString&, const QString&) override {
        StandOpen();
        return false;
    }

  private:
    void StandOpen() {
        ++*boxes_;
        QEventLoop loop;
        QTimer::singleShot(1000, &loop, &QEventLoop::quit);
        loop.exec();
    }

    int* boxes_;
};

}  // namespace

FreezeFigures WindowFreeze(Hostility hostility, const Watch& watch) {
    FreezeFigures figures;
    const std::string config = UseBenchSettings();
    HostileTarget target;
    CreateForms({target.request_port(), target.command_port(), test::FreePort(false), "127.0.0.1"},
                std::make_unique<BoxAnswerer>(&figures.boxes));
    Form1->show();
    figures.online =
        RunEventsUntil([&] { return target.TakeConnection() && !Form1->im_online->isHidden(); },
                       std::chrono::seconds(5));
    if (figures.online) {
        // Settle: the first drawing and the status are not the target's doing.
        RunEventsUntil([] { return false; }, std::chrono::milliseconds(300));
        const TurnProbe probe;
        const auto start = Clock::now();
        const auto least = std::chrono::duration<double>(watch.least);
        target.Start(hostility);
        RunEventsUntil(
            [&] {
                return Clock::now() - start >= least &&
                       (!watch.until_given_up || target.reconnects() > 0);
            },
            std::chrono::milliseconds(static_cast<long>(watch.most * 1000)));
        figures.turn = probe.figures();
        figures.watched_seconds = std::chrono::duration<double>(Clock::now() - start).count();
    }
    target.Stop();
    figures.reconnects = target.reconnects();
    figures.opens = target.opens();
    test::DestroyForms();
    std::filesystem::remove_all(config);
    return figures;
}

}  // namespace quorvel::bench
