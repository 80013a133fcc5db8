// quorvel-cli's command line: the options that come before the command, the
// command and its own words.
#pragma once

#include <chrono>
#include <cstdint>
#include <optional>
#include <string>
#include <variant>
#include <vector>

namespace quorvel::cli {

struct Options {
    std::string target;               // --target; empty: QUORVEL_TARGET, then the settings
    std::optional<std::string> root;  // --root; none: the whole file system is served
    bool raw = false;
    bool strip_escapes = false;  // the target's output without terminal escape sequences
    bool timestamps = false;     // each output line begins with its arrival time
    bool quiet = false;
    bool no_progress = false;
    double connect_timeout = 10;
    std::optional<double> timeout;
    std::optional<std::string> exit_on;
    std::optional<std::string> fail_on;
    std::optional<bool> reset;    // --reset / --no-reset; else the saved setting
    std::optional<bool> iop;      // --iop / --ee; else the file's extension
    std::optional<bool> replace;  // --replace / --append, for a dump into an existing file
    bool until_loaded = false;    // run: ends once the target has loaded FILE
    bool watch = false;           // run: runs FILE again whenever it is rewritten
};

// A number of seconds an option gives, as a time on the steady clock.
inline std::chrono::steady_clock::duration SecondsOf(double seconds) {
    return std::chrono::duration_cast<std::chrono::steady_clock::duration>(
        std::chrono::duration<double>(seconds));
}

enum class Command { kRun, kServe, kLog, kReset, kPowerOff, kVu, kDumpMem, kDumpRegs };

struct Invocation {
    Options options;
    Command command = Command::kServe;
    std::string file;               // run, dump-mem, dump-regs
    std::vector<std::string> args;  // run: the program's own arguments
    bool vu_start = true;
    int vu_unit = 0;
    std::uint32_t address = 0;  // dump-mem
    std::uint32_t bytes = 0;    // dump-mem
    std::int32_t set = 0;       // dump-regs: the number sent
    std::string set_name;       // dump-regs: as given
};

// The invocation, or the exit status to end with at once (0 after --help or
// --version, 2 after a usage error, which is printed).
std::variant<Invocation, int> ParseCommandLine(int argc, char** argv);

}  // namespace quorvel::cli
