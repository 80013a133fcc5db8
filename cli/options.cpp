#include "options.h"

#include <CLI/CLI.hpp>
#include <iostream>

#include "exit_codes.h"

namespace quorvel::cli {
namespace {

constexpr char kDescription[] =
    "Drives a PlayStation 2 running the Brevok loader from a terminal, a Makefile or a test "
    "rig: runs programs, serves the console's host: files, prints its text output, resets it "
    "and dumps its memory or registers.";

constexpr char kFooter[] = R"(
The target's text goes to standard output, exactly as it arrived; the
program's own lines (status, errors, questions) go to standard error.

Exit status:
  0    done (--exit-on matched, a command sent, a dump written)
  1    a failure on the target's side (--fail-on matched, a send failed,
       a dump not written)
  2    usage error or refused input
  3    the target could not be reached within --connect-timeout
  4    UDP port 18194 is taken, probably by another Quorvel (window or
       command line)
  124  --timeout ran out
  130  interrupted (Ctrl-C)

The target's address comes from --target, else the environment variable
QUORVEL_TARGET, else the address saved by the Quorvel window
($XDG_CONFIG_HOME/quorvel/settings.ini). Reset before run follows the
window's "Reset when sending Elf / IRX" setting unless --reset or
--no-reset says otherwise.

Examples:
  quorvel-cli --target 192.168.0.10 run demo.elf -v fast
  quorvel-cli --exit-on '^ALL PASS' --fail-on '^FAIL' --timeout 120 run tests.elf
  quorvel-cli log > console.txt
  quorvel-cli --replace dump-mem 0x100000 1000 mem.bin
)";

void AddOptions(CLI::App& app, Options& o) {
    app.add_option("--target", o.target, "the target's IPv4 address")->type_name("ADDRESS");
    app.add_option("--root", o.root,
                   "serve only this folder, as if it were / (a FILE is sent as its path inside)")
        ->type_name("DIR");
    app.add_flag("--raw", o.raw,
                 "print each datagram exactly as it arrived, without the console's rule for a "
                 "text's last character");
    app.add_flag("--quiet", o.quiet, "print no status lines, only errors");
    app.add_flag("--no-progress", o.no_progress, "draw no progress line while a program loads");
    app.add_option("--connect-timeout", o.connect_timeout,
                   "seconds to reach the target before giving up with status 3 (default 10)")
        ->type_name("SECONDS")
        ->check(CLI::PositiveNumber);
    app.add_option("--timeout", o.timeout, "end with status 124 after this many seconds")
        ->type_name("SECONDS")
        ->check(CLI::PositiveNumber);
    app.add_option("--exit-on", o.exit_on,
                   "end with status 0 when a line of the target's output matches this RE2 regular "
                   "expression")
        ->type_name("REGEX");
    app.add_option("--fail-on", o.fail_on,
                   "end with status 1 when a line of the target's output matches this RE2 regular "
                   "expression")
        ->type_name("REGEX");
    auto* reset = app.add_flag_callback(
        "--reset", [&o] { o.reset = true; }, "reset the target before a run");
    auto* no_reset = app.add_flag_callback(
        "--no-reset", [&o] { o.reset = false; }, "run without resetting the target first");
    reset->excludes(no_reset);
    auto* ee = app.add_flag_callback(
        "--ee", [&o] { o.iop = false; }, "run FILE on the EE");
    auto* iop = app.add_flag_callback(
        "--iop", [&o] { o.iop = true; }, "load FILE on the IOP");
    ee->excludes(iop);
    auto* append = app.add_flag_callback(
        "--append", [&o] { o.replace = false; },
        "a memory dump into an existing file is added to it");
    auto* replace = app.add_flag_callback(
        "--replace", [&o] { o.replace = true; }, "a memory dump into an existing file replaces it");
    append->excludes(replace);
}

void AddCommands(CLI::App& app, Invocation& inv) {
    auto* run = app.add_subcommand(
        "run",
        "run FILE on the EE (ELF) or load it on the IOP (.irx), with the words after it as its "
        "arguments; then serve and print until the end");
    run->add_option("FILE", inv.file, "the program")->required();
    run->callback([&inv] { inv.command = Command::kRun; });

    app.add_subcommand("serve", "serve the target's file requests and print its output")
        ->callback([&inv] { inv.command = Command::kServe; });
    app.add_subcommand("log", "print the target's output only")->callback([&inv] {
        inv.command = Command::kLog;
    });
    app.add_subcommand("reset", "reset the target")->callback([&inv] {
        inv.command = Command::kReset;
    });
    app.add_subcommand("poweroff", "shut the target down")->callback([&inv] {
        inv.command = Command::kPowerOff;
    });

    auto* vu = app.add_subcommand("vu", "start or stop a vector unit: vu start|stop 0|1");
    vu->add_option("ACTION", inv.file, "start or stop")
        ->required()
        ->check(CLI::IsMember({"start", "stop"}));
    vu->add_option("UNIT", inv.vu_unit, "0 or 1")->required()->check(CLI::IsMember({0, 1}));
    vu->callback([&inv] {
        inv.command = Command::kVu;
        inv.vu_start = inv.file == "start";
        inv.file.clear();
    });

    auto* mem = app.add_subcommand(
        "dump-mem", "have the target write BYTES of EE memory from ADDRESS into FILE");
    mem->add_option("ADDRESS", inv.address, "start address, hexadecimal")->required();
    mem->add_option("BYTES", inv.bytes, "number of bytes, hexadecimal")->required();
    mem->add_option("FILE", inv.file, "the PC file")->required();
    mem->callback([&inv] { inv.command = Command::kDumpMem; });

    auto* regs = app.add_subcommand("dump-regs", "have the target write a register set into FILE");
    regs->add_option("SET", inv.set,
                     "all, dma, intc, timer, gs, sif, fifo, gif, vif0, ipu, vu0, vu1, or the "
                     "set's number in hexadecimal")
        ->required();
    regs->add_option("FILE", inv.file, "the PC file")->required();
    regs->callback([&inv] { inv.command = Command::kDumpRegs; });
}

// Where the words of run FILE's program begin: every word after FILE is the
// program's own, even one that looks like an option, so they never reach the
// parser. argc when the command is not run.
int ProgramWordsStart(const CLI::App& app, int argc, char** argv) {
    for (int i = 1; i < argc; ++i) {
        const std::string word = argv[i];
        if (word.size() > 1 && word[0] == '-') {
            const CLI::Option* option = app.get_option_no_throw(word);
            const bool takes_value = option != nullptr && option->get_items_expected_min() > 0;
            i += takes_value ? 1 : 0;
            continue;
        }
        return word == "run" ? std::min(i + 2, argc) : argc;
    }
    return argc;
}

}  // namespace

std::variant<Invocation, int> ParseCommandLine(int argc, char** argv) {
    Invocation inv;
    CLI::App app(kDescription, "quorvel-cli");
    app.footer(kFooter);
    app.set_version_flag("--version", std::string("quorvel-cli ") + QUORVEL_VERSION);
    app.require_subcommand(1, 1);
    AddOptions(app, inv.options);
    AddCommands(app, inv);
    const int program_words = ProgramWordsStart(app, argc, argv);
    inv.args.assign(argv + program_words, argv + argc);
    try {
        app.parse(program_words, argv);
    } catch (const CLI::CallForHelp& e) {
        return app.exit(e);
    } catch (const CLI::CallForVersion& e) {
        return app.exit(e);
    } catch (const CLI::ParseError& e) {
        std::cerr << "quorvel-cli: " << e.what() << "\nTry quorvel-cli --help.\n";
        return kExitUsage;
    }
    return inv;
}

}  // namespace quorvel::cli
