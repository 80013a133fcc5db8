/*
 * Sets up the program's forms against a simulated target in the same process and waits on them
 * through the Qt event loop, so a QApplication must exist first. The constructor redirects the
 * settings, starts the target and only then creates the forms, which need the ports of the started
 * target. The target's line callback notes when each kind of line first came, in a map that LineAt
 * reads under the same mutex. Teardown stops the target before the forms go.
 */
#include "bench_window.h"

#include <stdlib.h>
#include <unistd.h>

#include <QApplication>
#include <QEventLoop>
#include <QTimer>
#include <filesystem>
#include <fstream>
#include <map>
#include <mutex>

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
    // mkdtemp writes the chosen name over the X's, so it needs the string's own writable buffer.
    const std::string config = mkdtemp(folder.data());
    std::filesystem::create_directories(config + "/quorvel");
    std::ofstream(config + "/quorvel/settings.ini")
        << "[SOFTWARE\\QUORVEL]\nResetForElfIrx=dword:00000001\nClearLog=dword:00000000\n"
           "PS2IP=sz:127.0.0.1\n";
    // Changes the environment of the whole process, so it must come before the settings are read.
    setenv("XDG_CONFIG_HOME", config.c_str(), 1);
    return config;
}

// Shared so the callback can hold it weakly: a line that comes after the window object is gone
// finds nothing to write to.
struct WindowOnTarget::Seen {
    std::mutex mutex;
    std::map<std::string, Clock::time_point> lines;
};

WindowOnTarget::WindowOnTarget(std::size_t chunk)
    : log_port_(test::FreePort(false)), seen_(std::make_shared<Seen>()) {
    config_ = UseBenchSettings();

    sim::SimConfig config;
    config.request_port = 0;
    config.command_port = 0;
    config.host_log_port = log_port_;
    config.read_chunk = chunk;
    target_ = std::make_unique<sim::SimTarget>(config);
    std::weak_ptr<Seen> seen = seen_;
    sim::SimEvents events;
    events.line = [seen](const std::string& line) {
        if (auto s = seen.lock()) {
            const std::lock_guard<std::mutex> lock(s->mutex);
            // The key is the first word alone, or the whole line if it has no space, and emplace
            // keeps the earliest time: "Loaded a.elf: 5 bytes" is filed under "Loaded", and a
            // second such line changes nothing.
            s->lines.emplace(line.substr(0, line.find(' ')), Clock::now());
        }
    };
    target_->SetEvents(events);
    std::string error;
    if (!target_->Start(&error)) {
        throw std::runtime_error("simulated target: " + error);
    }
    CreateForms({target_->RequestPort(), target_->CommandPort(), log_port_, "127.0.0.1"},
                std::make_unique<NoChoices>());
    Form1->show();
}

WindowOnTarget::~WindowOnTarget() {
    target_->Stop();
    test::DestroyForms();
    std::filesystem::remove_all(config_);
}

bool WindowOnTarget::Online(std::chrono::milliseconds limit) {
    // Each of the two waits is given the full limit, so the call can last about twice as long.
    return RunEventsUntil([] { return !Form1->im_online->isHidden(); }, limit) &&
           target_->WaitConnected(static_cast<int>(limit.count()));
}

Clock::time_point WindowOnTarget::LineAt(const std::string& prefix) const {
    const std::lock_guard<std::mutex> lock(seen_->mutex);
    // An exact lookup of that first word: "Loaded" is found, "Loaded " with its space is not.
    const auto it = seen_->lines.find(prefix);
    return it == seen_->lines.end() ? Clock::time_point{} : it->second;
}

}  // namespace quorvel::bench
