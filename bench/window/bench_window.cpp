#include "bench_window.h"

#include <stdlib.h>
#include <unistd.h>

#include <QApplication>
#include <QEventLoop>
#include <QTimer>
#include <filesystem>
#include <fstream>

#include "args.h"
#include "dump_mem.h"
#include "dump_regs.h"
#include "forms.h"
#include "forms_teardown.h"
#include "prefs.h"
#include "support/loopback.h"

namespace quorvel::bench {
namespace {

// stol skips the blanks after the field name and stops at the unit, so "VmRSS:   1234 kB" gives
// 1234.
long StatusField(const std::string& path, const std::string& field) {
    std::ifstream in(path);
    for (std::string line; std::getline(in, line);) {
        if (line.rfind(field, 0) == 0) {
            return std::stol(line.substr(field.size()));
        }
    }
    return -1;
}

}  // namespace

long ResidentBytes() {
    return StatusField("/proc/self/status", "VmRSS:") * 1024;
}

bool RunEventsUntil(const std::function<bool()>& done, std::chrono::milliseconds limit) {
    // The event loop sleeps as the program's does; a coarse timer looks at
    // `done` now and then.
    QEventLoop loop;
    QTimer look;
    QObject::connect(&look, &QTimer::timeout, [&] {
        if (done()) {
            loop.quit();
        }
    });
    QTimer::singleShot(limit, &loop, &QEventLoop::quit);
    // Looked at before the loop so a condition that already holds costs no 10 ms wait. The last
    // look after the loop tells success from a timeout.
    if (done()) {
        return true;
    }
    look.start(10);
    loop.exec();
    return done();
}

std::string UseBenchSettings() {
    std::string folder = (std::filesystem::temp_directory_path() / "quorvel-bench-XXXXXX").string();
    const std::string config = mkdtemp(folder.data());
    std::filesystem::create_directories(config + "/quorvel");
    std::ofstream(config + "/quorvel/settings.ini")
        << "[SOFTWARE\\QUORVEL]\nResetForElfIrx=dword:00000001\nClearLog=dword:00000000\n"
           "PS2IP=sz:127.0.0.1\n";
    setenv("XDG_CONFIG_HOME", config.c_str(), 1);
    // The window owns its link and listens for front ends in a folder of its
    // own, as it would on a desktop, whatever other Quorvel runs here.
    const std::string runtime = config + "/runtime";
    std::filesystem::create_directories(runtime);
    std::filesystem::permissions(runtime, std::filesystem::perms::owner_all);
    setenv("XDG_RUNTIME_DIR", runtime.c_str(), 1);
    return config;
}

WindowOnTarget::WindowOnTarget(std::size_t chunk) : log_port_(test::FreePort(false)) {
    config_ = UseBenchSettings();

    sim::SimConfig config;
    config.request_port = 0;
    config.command_port = 0;
    config.host_log_port = log_port_;
    config.read_chunk = chunk;
    target_ = std::make_unique<TimedTarget>(config);
    CreateForms({target().RequestPort(), target().CommandPort(), log_port_, "127.0.0.1"},
                std::make_unique<NoChoices>());
    Form1->show();
}

WindowOnTarget::~WindowOnTarget() {
    target().Stop();
    test::DestroyForms();
    std::filesystem::remove_all(config_);
}

bool WindowOnTarget::Online(std::chrono::milliseconds limit) {
    return RunEventsUntil([] { return !Form1->im_online->isHidden(); }, limit) &&
           target().WaitConnected(static_cast<int>(limit.count()));
}

}  // namespace quorvel::bench
