// quorvel-cli's pieces that decide before anything is sent: the command
// line, the argument block, the path the target sees and the address; and
// the patterns its output lines are matched against.
#include <gtest/gtest.h>
#include <stdlib.h>

#include <filesystem>
#include <variant>

#include "core/arg_block.h"
#include "exit_codes.h"
#include "line_pattern.h"
#include "options.h"
#include "support/temp_dir.h"
#include "target_address.h"
#include "target_path.h"

namespace quorvel::test {
namespace {

using cli::Command;
using cli::Invocation;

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
    EXPECT_EQ(mem.address, "0x100000");
    EXPECT_EQ(mem.bytes, "1000");
    EXPECT_EQ(mem.file, "m");
    EXPECT_EQ(mem.options.replace, false);
    const auto regs = std::get<Invocation>(Parse({"dump-regs", "vu1", "r"}));
    EXPECT_EQ(regs.command, Command::kDumpRegs);
    EXPECT_EQ(regs.set, "vu1");
    const auto timed =
        std::get<Invocation>(Parse({"--timeout", "2.5", "--no-reset", "--iop", "serve"}));
    EXPECT_EQ(timed.options.timeout, 2.5);
    EXPECT_EQ(timed.options.reset, false);
    EXPECT_EQ(timed.options.iop, true);
}

TEST(CommandLine, UsageErrorsEndWithStatusTwo) {
    const std::vector<std::vector<std::string>> wrong = {
        {},
        {"bogus"},
        {"run"},
        {"vu", "go", "0"},
        {"vu", "start", "2"},
        {"dump-mem", "0x100000"},
        {"--timeout", "-1", "serve"},
        {"--reset", "--no-reset", "serve"},
        {"--append", "--replace", "serve"},
        {"serve", "extra"},
    };
    for (const auto& words : wrong) {
        SCOPED_TRACE(::testing::PrintToString(words));
        const auto parsed = Parse(words);
        ASSERT_TRUE(std::holds_alternative<int>(parsed));
        EXPECT_EQ(std::get<int>(parsed), cli::kExitUsage);
    }
    EXPECT_EQ(std::get<int>(Parse({"--version"})), 0);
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
    const std::string saved_home = getenv("XDG_CONFIG_HOME") ? getenv("XDG_CONFIG_HOME") : "";
    setenv("XDG_CONFIG_HOME", config.Path().c_str(), 1);
    unsetenv("QUORVEL_TARGET");

    cli::Options options;
    std::string error;
    auto choice = cli::ChooseTarget(options, &error);
    ASSERT_TRUE(choice) << error;
    EXPECT_EQ(choice->address, "10.0.0.3");
    EXPECT_FALSE(choice->reset_before_run);

    setenv("QUORVEL_TARGET", "10.0.0.2", 1);
    EXPECT_EQ(cli::ChooseTarget(options, &error)->address, "10.0.0.2");
    options.target = "10.0.0.1";
    options.reset = true;
    choice = cli::ChooseTarget(options, &error);
    EXPECT_EQ(choice->address, "10.0.0.1");
    EXPECT_TRUE(choice->reset_before_run);

    options.target = "console.local";
    EXPECT_FALSE(cli::ChooseTarget(options, &error));
    EXPECT_NE(error.find("is not an IPv4 address"), std::string::npos) << error;

    options.target.clear();
    unsetenv("QUORVEL_TARGET");
    std::filesystem::remove(config.File("quorvel/settings.ini"));
    EXPECT_FALSE(cli::ChooseTarget(options, &error));
    EXPECT_NE(error.find("no target address"), std::string::npos) << error;

    setenv("XDG_CONFIG_HOME", saved_home.c_str(), 1);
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
        // Bytes as the target sent them: one character each, UTF-8 or not.
        {"caf.$", "caf\xE9", true},
        {"caf\xC3\xA9", "un caf\xC3\xA9", true},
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

}  // namespace
}  // namespace quorvel::test
