// quorvel-cli's pieces that decide before anything is sent: the command
// line, the argument block, the path the target sees and the address; and
// the patterns its output lines are matched against.
#include <gtest/gtest.h>

#include <filesystem>
#include <functional>
#include <iostream>
#include <sstream>
#include <variant>

#include "core/arg_block.h"
#include "exit_codes.h"
#include "help_text.h"
#include "line_pattern.h"
#include "line_stamps.h"
#include "options.h"
#include "printable_text.h"
#include "support/environment.h"
#include "support/temp_dir.h"
#include "target_address.h"
#include "target_path.h"

namespace quorvel::test {
namespace {

using cli::Command;
using cli::Invocation;

std::vector<std::string> Lines(const std::string& text) {
    std::vector<std::string> lines;
    std::istringstream in(text);
    for (std::string line; std::getline(in, line);) {
        lines.push_back(line);
    }
    return lines;
}

std::variant<Invocation, int> Parse(std::vector<std::string> words) {
    words.insert(words.begin(), "quorvel-cli");
    std::vector<char*> argv;
    for (std::string& word : words) {
        argv.push_back(word.data());
    }
    return cli::ParseCommandLine(static_cast<int>(argv.size()), argv.data());
}

// Every word after run FILE is the program's own, even one that begins with
// '-' or looks like one of quorvel-cli's options.
TEST(CommandLine, WordsAfterTheProgramAreItsArguments) {
    const auto parsed =
        Parse({"--raw", "--target", "10.0.0.2", "run", "a.elf", "-v", "--raw", "--", "x"});
    ASSERT_TRUE(std::holds_alternative<Invocation>(parsed));
    const Invocation& run = std::get<Invocation>(parsed);
    EXPECT_EQ(run.command, Command::kRun);
    EXPECT_EQ(run.file, "a.elf");
    EXPECT_EQ(run.args, (std::vector<std::string>{"-v", "--raw", "--", "x"}));
    EXPECT_TRUE(run.options.raw);
    EXPECT_EQ(run.options.target, "10.0.0.2");
}

TEST(CommandLine, EachCommandAndItsWords) {
    const auto vu = std::get<Invocation>(Parse({"vu", "stop", "1"}));
    EXPECT_EQ(vu.command, Command::kVu);
    EXPECT_FALSE(vu.vu_start);
    EXPECT_EQ(vu.vu_unit, 1);
    const auto mem = std::get<Invocation>(Parse({"--append", "dump-mem", "0x100000", "1000", "m"}));
    EXPECT_EQ(mem.command, Command::kDumpMem);
    EXPECT_EQ(mem.address, 0x100000U);
    EXPECT_EQ(mem.bytes, 0x1000U);
    EXPECT_EQ(mem.file, "m");
    EXPECT_EQ(mem.options.replace, false);
    const auto regs = std::get<Invocation>(Parse({"dump-regs", "vu1", "r"}));
    EXPECT_EQ(regs.command, Command::kDumpRegs);
    EXPECT_EQ(regs.set, 11);
    EXPECT_EQ(regs.set_name, "vu1");
    EXPECT_EQ(std::get<Invocation>(Parse({"dump-regs", "0x1F", "r"})).set, 0x1F);
    const auto timed =
        std::get<Invocation>(Parse({"--timeout", "2.5", "--no-reset", "--iop", "serve"}));
    EXPECT_EQ(timed.options.timeout, 2.5);
    EXPECT_EQ(timed.options.reset, false);
    EXPECT_EQ(timed.options.iop, true);
}

// What a stream received while `run` ran.
std::string Captured(std::ostream& stream, const std::function<void()>& run) {
    std::ostringstream text;
    std::streambuf* before = stream.rdbuf(text.rdbuf());
    run();
    stream.rdbuf(before);
    return text.str();
}

// Every usage error ends with 2 before anything is sent, and says what is
// wrong in words a user can act on: the text it could not take, the
// nearest command or option, that options go before the command.
TEST(CommandLine, UsageErrorsSayWhatIsWrong) {
    const struct {
        std::vector<std::string> words;
        const char* said;
    } cases[] = {
        {{}, "no command given"},
        {{"rest"}, "'rest' is not a command. Did you mean 'reset'?"},
        {{"dump", "0", "1", "f"}, "Did you mean 'dump-mem' or 'dump-regs'?"},
        {{"target", "10.0.0.2", "reset"}, "Did you mean '--target'?"},
        {{"bogus"}, "'bogus' is not a command.\n"},
        {{"-V"}, "unknown option '-V'. Did you mean '--version'?"},
        {{"--tagret", "10.0.0.2", "reset"}, "Did you mean '--target'?"},
        {{"--timout", "3", "serve"}, "Did you mean '--timeout'?"},
        {{"reset", "--target", "10.0.0.2"},
         "'--target' comes after the command: options go before it, as in quorvel-cli "
         "--target ADDRESS reset"},
        {{"dump-mem", "0", "1", "f", "--replace"}, "options go before it"},
        {{"run", "--ee", "a.elf"}, "quorvel-cli --ee run FILE [ARG...]"},
        {{"run"}, "run needs FILE [ARG...]"},
        {{"vu", "go", "0"}, "vu takes start or stop, not 'go'"},
        {{"vu", "start", "2"}, "vu takes unit 0 or 1, not '2'"},
        {{"dump-mem", "0x100000"}, "dump-mem needs ADDRESS BYTES FILE"},
        {{"serve", "extra"}, "serve takes no words after it, not 'extra'"},
        {{"dump-regs", "all", "f", "g"}, "'g' is one word too many"},
        {{"--timeout", "-1", "serve"}, "--timeout: takes a number of seconds above 0, not '-1'"},
        {{"--connect-timeout=soon", "serve"}, "not 'soon'"},
        {{"--reset", "--no-reset", "serve"}, "--reset and --no-reset cannot go together"},
        {{"--append", "--replace", "serve"}, "--append and --replace cannot go together"},
        {{"--ee", "--iop", "serve"}, "--ee and --iop cannot go together"},
        {{"--target"}, "--target needs a value: --target ADDRESS"},
        // An unset variable in a Makefile: never the whole file system.
        {{"--root", "", "serve"}, "--root is empty"},
        {{"--root=", "serve"}, "--root is empty"},
        {{"--target", "", "reset"}, "--target is empty"},
        // Hexadecimal, strictly: the text it could not take is named.
        {{"dump-mem", "0xZZ", "100", "f"}, "ADDRESS '0xZZ' is not a hexadecimal number"},
        {{"dump-mem", "zz", "100", "f"}, "ADDRESS 'zz'"},
        {{"dump-mem", "0", "-5", "f"}, "BYTES '-5' is not a hexadecimal number"},
        {{"dump-mem", "0x", "1", "f"}, "ADDRESS '0x'"},
        {{"dump-mem", "0x1G", "1", "f"}, "ADDRESS '0x1G'"},
        {{"dump-mem", "0", "123456789", "f"}, "BYTES '123456789'"},
        {{"dump-mem", "0", "80000000", "f"}, "at most 7FFFFFFF"},
        {{"dump-regs", "everything", "f"}, "'everything' is no register set"},
        {{"dump-regs", "0x1G", "f"}, "'0x1G' is no register set"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(::testing::PrintToString(c.words));
        std::variant<Invocation, int> parsed;
        const std::string said = Captured(std::cerr, [&] { parsed = Parse(c.words); });
        ASSERT_TRUE(std::holds_alternative<int>(parsed));
        EXPECT_EQ(std::get<int>(parsed), cli::kExitUsage);
        EXPECT_NE(said.find(c.said), std::string::npos) << said;
        EXPECT_EQ(said.rfind("quorvel-cli: ", 0), 0U) << said;
        EXPECT_NE(said.find("\nTry 'quorvel-cli "), std::string::npos) << said;
    }
    // The last of a repeated option counts; a pattern may begin with '-'.
    const auto repeated =
        std::get<Invocation>(Parse({"--target", "10.0.0.1", "--target", "10.0.0.2", "--exit-on",
                                    "-- done$", "--fail-on=-x", "serve"}));
    EXPECT_EQ(repeated.options.target, "10.0.0.2");
    EXPECT_EQ(repeated.options.exit_on, "-- done$");
    EXPECT_EQ(repeated.options.fail_on, "-x");
}

// --help and each command's help: the words each command takes and every
// option that applies to it, and nothing of a parser's own notation.
TEST(CommandLine, HelpShowsWhatEachCommandTakes) {
    std::variant<Invocation, int> parsed;
    const std::string main_help = Captured(std::cout, [&] { parsed = Parse({"--help"}); });
    EXPECT_EQ(std::get<int>(parsed), cli::kExitDone);
    for (const cli::CommandSpec& command : cli::Commands()) {
        SCOPED_TRACE(std::string(command.name));
        EXPECT_NE(main_help.find("  " + std::string(command.name)), std::string::npos);
        const std::string help = Captured(std::cout, [&] {
            parsed = Parse({std::string(command.name), "--help"});
        });
        EXPECT_EQ(std::get<int>(parsed), cli::kExitDone);
        EXPECT_NE(help.find("Usage: quorvel-cli [OPTION...] " + std::string(command.name)),
                  std::string::npos)
            << help;
        for (const cli::OptionSpec& option : cli::OptionList()) {
            const bool applies = (option.commands & (1U << static_cast<unsigned>(command.command)));
            EXPECT_EQ(help.find("  " + std::string(option.names) + " ") != std::string::npos,
                      applies)
                << option.names << " in:\n"
                << help;
        }
        EXPECT_EQ(Captured(std::cout, [&] { Parse({"help", std::string(command.name)}); }), help);
    }
    const std::string run_help = Captured(std::cout, [&] { Parse({"run", "-h"}); });
    EXPECT_NE(run_help.find("run FILE [ARG...]"), std::string::npos) << run_help;
    // A word after run FILE is the program's, --help too.
    EXPECT_TRUE(std::holds_alternative<Invocation>(Parse({"run", "a.elf", "--help"})));
    for (const std::string& help : {main_help, run_help}) {
        for (const char* leftover : {"REQUIRED", "Excludes", ":POSITIVE", "TEXT", "[Option"}) {
            EXPECT_EQ(help.find(leftover), std::string::npos) << leftover << " in:\n" << help;
        }
        for (const std::string& line : Lines(help)) {
            EXPECT_LE(line.size(), 79U) << line;
        }
    }
    // Every option the help names is one the parser takes.
    for (const cli::OptionSpec& option : cli::OptionList()) {
        std::vector<std::string> words{std::string(option.names)};
        if (!option.value.empty()) {
            words.push_back(option.value == "SECONDS" ? "1" : "x");
        }
        words.push_back("serve");
        EXPECT_TRUE(std::holds_alternative<Invocation>(Parse(words))) << option.names;
    }
    EXPECT_EQ(Captured(std::cout, [&] { parsed = Parse({"--version"}); }).rfind("quorvel-cli ", 0),
              0U);
    EXPECT_EQ(std::get<int>(parsed), cli::kExitDone);
}

TEST(ArgvBlock, EachWordIsAStringOfItsOwn) {
    const auto block = BuildArgvBlock("/g/a.IRX", {"-v", "", "two words"});
    ASSERT_TRUE(block);
    EXPECT_TRUE(block->irx);
    EXPECT_EQ(block->argc, 4);
    const std::string expected("host:/g/a.IRX\0-v\0\0two words\0", 28);
    EXPECT_EQ(std::string(block->bytes.begin(), block->bytes.begin() + 28), expected);
    EXPECT_EQ(block->bytes[28], 0);
}

// The block holds 256 bytes, each string's zero byte included.
TEST(ArgvBlock, WhatDoesNotFitIsRefused) {
    const std::string path = "/" + std::string(245, 'p');  // "host:" + 246 + zero = 252
    EXPECT_TRUE(BuildArgvBlock(path, {"abc"}));
    EXPECT_FALSE(BuildArgvBlock(path, {"abcd"}));
    EXPECT_FALSE(BuildArgvBlock("/" + std::string(250, 'p'), {}));
}

TEST(TargetPath, IsAbsoluteAndInsideTheServedFolder) {
    TempDir dir;
    std::filesystem::create_directories(dir.File("served/games"));
    dir.Write("served/games/a.elf", "a");
    dir.Write("other.elf", "o");
    std::string error;
    EXPECT_EQ(cli::TargetPath(dir.File("served/games/a.elf"), "", &error),
              std::filesystem::canonical(dir.File("served/games/a.elf")).string());
    EXPECT_EQ(cli::TargetPath(dir.File("served/games/a.elf"), dir.File("served"), &error),
              "/games/a.elf");
    // A file a dump will create does not exist yet.
    EXPECT_EQ(cli::TargetPath(dir.File("served/new.bin"), dir.File("served"), &error), "/new.bin");
    EXPECT_FALSE(cli::TargetPath(dir.File("other.elf"), dir.File("served"), &error));
    EXPECT_NE(error.find("outside the served folder"), std::string::npos) << error;
    EXPECT_FALSE(cli::TargetPath(dir.File("served/../other.elf"), dir.File("served"), &error));
    EXPECT_FALSE(cli::TargetPath(dir.File("missing/a.elf"), "", &error));
}

// --target, then QUORVEL_TARGET, then the window's saved address.
TEST(TargetAddress, ComesFromTheOptionTheEnvironmentOrTheSettings) {
    TempDir config;
    std::filesystem::create_directories(config.File("quorvel"));
    config.Write("quorvel/settings.ini",
                 "[SOFTWARE\\QUORVEL]\nResetForElfIrx=dword:00000000\nPS2IP=sz:10.0.0.3\n");
    const ScopedVariable home(kSettingsHome, config.Path());
    const ScopedVariable environment("QUORVEL_TARGET", std::nullopt);

    cli::Options options;
    std::string error;
    auto choice = cli::ChooseTarget(options, &error);
    ASSERT_TRUE(choice) << error;
    EXPECT_EQ(choice->address, "10.0.0.3");
    EXPECT_FALSE(choice->reset_before_run);

    environment.Set("10.0.0.2");
    EXPECT_EQ(cli::ChooseTarget(options, &error)->address, "10.0.0.2");
    options.target = "10.0.0.1";
    options.reset = true;
    choice = cli::ChooseTarget(options, &error);
    EXPECT_EQ(choice->address, "10.0.0.1");
    EXPECT_TRUE(choice->reset_before_run);

    options.target = "console.local";
    EXPECT_FALSE(cli::ChooseTarget(options, &error));
    EXPECT_NE(error.find("is not an IPv4 address"), std::string::npos) << error;
    // Each way in refuses the shorthand forms, and says which way it was.
    options.target = "010.0.0.1";
    EXPECT_FALSE(cli::ChooseTarget(options, &error));
    EXPECT_NE(error.find("\"010.0.0.1\" (--target) is not an IPv4 address: part 1 (\"010\") has a "
                         "leading zero"),
              std::string::npos)
        << error;
    options.target.clear();
    environment.Set("10.230.1794");
    EXPECT_FALSE(cli::ChooseTarget(options, &error));
    EXPECT_NE(error.find("(QUORVEL_TARGET) is not an IPv4 address"), std::string::npos) << error;
    environment.Set(std::nullopt);
    // One an older Quorvel saved is refused as well, with the way out.
    config.Write("quorvel/settings.ini", "[SOFTWARE\\QUORVEL]\nPS2IP=sz:010.0.0.1\n");
    EXPECT_FALSE(cli::ChooseTarget(options, &error));
    EXPECT_TRUE(error.starts_with("\"010.0.0.1\" (saved in ")) << error;
    EXPECT_NE(error.find("settings.ini) is not an IPv4 address: part 1 (\"010\") has a leading "
                         "zero; save it again in the Quorvel window's preferences"),
              std::string::npos)
        << error;
    EXPECT_NE(error.find("or give --target ADDRESS"), std::string::npos) << error;

    options.target.clear();
    environment.Set(std::nullopt);
    std::filesystem::remove(config.File("quorvel/settings.ini"));
    EXPECT_FALSE(cli::ChooseTarget(options, &error));
    EXPECT_NE(error.find("no target address"), std::string::npos) << error;
}

// The target writes the lines, up to a datagram's 65535 bytes each. A
// backtracking matcher recursed once per byte here and crashed on "FAIL.*",
// and took minutes over "x+y" on a line of x.
TEST(LinePattern, LongTargetLinesAreMatchedWholeWithoutStallingOrCrashing) {
    const std::string long_tail = "FAIL" + std::string(65531, 'x');
    const struct {
        const char* pattern;
        std::string line;
        bool found;
    } cases[] = {
        {"FAIL.*", long_tail, true},
        {"(a|x)*$", long_tail, true},
        {"x+y", long_tail, false},
        {"^ALL PASS", "ALL PASS: 12 tests", true},
        {"^ALL PASS", "NOT ALL PASS", false},
        // A line that is UTF-8 is matched as UTF-8: a character is one
        // character, whatever its bytes, and letter case is Unicode's.
        {"caf.$", "caf\xC3\xA9", true},
        {"^caf..$", "caf\xC3\xA9", false},
        {"[\xC3\xA9]$", "caf\xC3\xA9", true},
        {"(?i)CAF\xC3\x89", "caf\xC3\xA9", true},
        {"caf\xC3\xA9", "un caf\xC3\xA9", true},
        // Any other line is bytes, each byte a character; so is a pattern
        // that is not UTF-8 itself.
        {"caf.$", "caf\xE9", true},
        {"[\xC3\xA9]$", "caf\xE9", false},
        {"caf\xE9$", "caf\xE9", true},
        {"caf\xE9$", "caf\xC3\xA9", false},
    };
    for (const auto& c : cases) {
        std::string error;
        const std::optional<cli::LinePattern> pattern =
            cli::LinePattern::Compile(c.pattern, &error);
        ASSERT_TRUE(pattern) << c.pattern << ": " << error;
        EXPECT_EQ(pattern->Found(c.line), c.found) << c.pattern;
    }
}

TEST(LinePattern, WhatCannotBeMatchedInLinearTimeIsRefusedWithItsReason) {
    for (const char* pattern : {"(unclosed", "(x)\\1", "a(?=b)"}) {
        std::string error;
        EXPECT_FALSE(cli::LinePattern::Compile(pattern, &error)) << pattern;
        EXPECT_FALSE(error.empty()) << pattern;
    }
}

TEST(LineStamps, EachLineBeginsWithTheTimeItsFirstByteArrived) {
    const ScopedTimeZone utc("UTC0");
    const cli::WallClock::time_point first{std::chrono::milliseconds(1700000000123)};
    const cli::WallClock::time_point second = first + std::chrono::milliseconds(1001);

    cli::LineStamps stamps;
    EXPECT_EQ(stamps.Stamp("one\ntw", first), "[22:13:20.123] one\n[22:13:20.123] tw");
    // The line under way keeps its time; the empty line gets one too.
    EXPECT_EQ(stamps.Stamp("o\n\nthree\n", second), "o\n[22:13:21.124] \n[22:13:21.124] three\n");
    EXPECT_EQ(stamps.Stamp("", second), "");
    EXPECT_EQ(stamps.Stamp("x", first), "[22:13:20.123] x");
}

}  // namespace
}  // namespace quorvel::test
