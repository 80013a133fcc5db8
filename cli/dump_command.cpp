// dump-mem and dump-regs: the target writes the file through the file
// service; the command ends once it has closed it.
#include <unistd.h>

#include <algorithm>
#include <cctype>
#include <chrono>
#include <filesystem>
#include <iostream>

#include "commands.h"
#include "core/parse_hex.h"
#include "core/register_sets.h"
#include "exit_codes.h"

namespace quorvel::cli {
namespace {

// How long the target may take to write a dump when no --timeout is given.
constexpr std::chrono::seconds kDumpPatience{60};

// The register dump window's list, by short names, in its order.
constexpr const char* kSetNames[] = {"all",  "dma", "intc", "timer", "gs",  "sif",
                                     "fifo", "gif", "vif0", "ipu",   "vu0", "vu1"};

std::optional<std::int32_t> RegisterSet(std::string text) {
    std::transform(text.begin(), text.end(), text.begin(),
                   [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
    for (int entry = 0; entry < static_cast<int>(std::size(kSetNames)); ++entry) {
        if (text == kSetNames[entry]) {
            return RegisterSetNumber(entry);
        }
    }
    const std::string digits = text.rfind("0x", 0) == 0 ? text.substr(2) : text;
    if (digits.empty() || !std::all_of(digits.begin(), digits.end(),
                                       [](unsigned char c) { return std::isxdigit(c) != 0; })) {
        return std::nullopt;
    }
    return static_cast<std::int32_t>(ParseHex(text));
}

// Whether an existing file is replaced: the option, else the user at a
// terminal (No, the default, appends as the window's No does). Nothing when
// no one can be asked.
std::optional<bool> ReplaceExisting(const Invocation& invocation, Session& session) {
    if (invocation.options.replace) {
        return invocation.options.replace;
    }
    if (isatty(STDIN_FILENO) == 0 || isatty(STDERR_FILENO) == 0) {
        session.surface().Fail(invocation.file +
                               " exists: say --append or --replace (no terminal to ask)");
        return std::nullopt;
    }
    std::cerr << invocation.file << " exists. Replace it? Otherwise the dump is added to it. [y/N] "
              << std::flush;
    std::string answer;
    std::getline(std::cin, answer);
    return !answer.empty() && (answer[0] == 'y' || answer[0] == 'Y');
}

}  // namespace

int Dump(Session& session, const Invocation& invocation) {
    const bool memory = invocation.command == Command::kDumpMem;
    std::optional<std::int32_t> set;
    if (!memory && !(set = RegisterSet(invocation.set))) {
        session.surface().Fail("\"" + invocation.set + "\" is no register set");
        return kExitUsage;
    }
    const std::optional<std::string> path = FileForTarget(session, invocation);
    if (!path) {
        return kExitUsage;
    }
    if (memory && std::filesystem::exists(invocation.file)) {
        const std::optional<bool> replace = ReplaceExisting(invocation, session);
        if (!replace) {
            return kExitUsage;
        }
        session.surface().AnswerOverwrite(*replace);
    }
    if (const std::optional<int> end = session.WaitOnline()) {
        return *end;
    }
    BrevokInterface& link = session.link();
    const int written_before = link.dumps_written;
    const int failed_before = link.dumps_failed;
    if (memory) {
        link.DumpMem("host:" + *path, ParseHex(invocation.address),
                     static_cast<std::int32_t>(ParseHex(invocation.bytes)));
    } else {
        link.DumpRegs("host:" + *path, *set);
    }
    if (link.last_command_result < 0) {
        return kExitTargetFailed;
    }
    const Session::Clock::time_point give_up = Session::Clock::now() + kDumpPatience;
    return session.Drive(
        [&]() -> std::optional<int> {
            // The link has said why on standard error.
            if (link.dumps_failed != failed_before) {
                return kExitTargetFailed;
            }
            if (link.dumps_written != written_before) {
                return kExitDone;
            }
            if (!invocation.options.timeout && Session::Clock::now() >= give_up) {
                session.surface().Fail("the target did not write the dump within 60 s");
                return kExitTargetFailed;
            }
            return std::nullopt;
        },
        give_up);
}

}  // namespace quorvel::cli
