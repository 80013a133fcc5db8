#include "command_line.h"

#include <filesystem>
#include <string>
#include <string_view>
#include <vector>

#include "core/address_split.h"
#include "core/settings_store.h"
#include "help_text.h"

namespace quorvel {
namespace {

constexpr int kExitUsage = 2;

constexpr std::string_view kHelp =
    R"(Usage: quorvel [--help | --version]
       quorvel [--target ADDRESS] [[--] FILE [ARG...]]

Quorvel drives a PlayStation 2 over Ethernet while the console runs the Brevok
loader: it shows the console's text output, runs ELF programs and IRX modules
from files on this PC, serves the console's host: file requests, resets or
shuts the console down, starts and stops VU0 and VU1, and dumps memory or
registers into files. It binds UDP port 18194 on every local address and
connects to TCP port 18193 and UDP port 18194 of the console.

With FILE the window opens as usual and, once the console is online, runs FILE
once as the run button would: an .irx file is loaded on the IOP, any other
file runs on the EE. Every word after FILE is one of its arguments, even one
that begins with -; the argument window's text is not used for this run.

  --target ADDRESS  the console's IPv4 address for this start, instead of the
                    one saved in the preferences; it is not saved
  -h, --help        show this text and exit
  --version         show the version and exit
  --                ends the options: the next word is FILE, even one that begins with -
)";

// The -- word is not among these: it is handled before this test is reached.
bool IsAnswer(std::string_view argument) {
    return argument == "--help" || argument == "-h" || argument == "--version";
}

// Returns the exit code so that a caller can report and leave in one return statement.
int Refuse(std::ostream& err, const std::string& why) {
    err << "quorvel: " << why << '\n';
    return kExitUsage;
}

// The target names the file by its absolute path, links resolved, as
// quorvel-cli names it, so a relative FILE means the same file to both.
std::variant<WindowStart, int> RunFile(std::span<char* const> words, std::ostream& err) {
    const std::string file = words.front();
    std::error_code failed;
    const std::filesystem::path path = std::filesystem::canonical(file, failed);
    if (failed) {
        return Refuse(err, "cannot run " + file + ": " + failed.message());
    }
    if (!std::filesystem::is_regular_file(path, failed)) {
        return Refuse(err, "cannot run " + file + ": it is not a file");
    }
    std::vector<std::string> program_words(words.begin() + 1, words.end());
    std::optional<ArgBlock> block = BuildArgvBlock(path.string(), program_words);
    if (!block) {
        return Refuse(err,
                      "the path of " + file +
                          " and its arguments do not fit: with \"host:\" and a zero byte after "
                          "each string they must fit in the 256-byte argument block");
    }
    WindowStart start;
    start.run = std::move(block);
    start.file = path.string();
    start.words = std::move(program_words);
    return start;
}

// The address for this start, checked as the preferences check a typed one.
std::optional<int> TakeTarget(WindowStart& start, const char* given, const char* from,
                              std::ostream& err) {
    if (const std::string refusal = AddressRefusal(given, from); !refusal.empty()) {
        return Refuse(err, refusal + "; give " + kAddressRule);
    }
    start.target = given;
    start.target_from = from;
    return std::nullopt;
}

std::variant<WindowStart, int> AnswerWords(std::span<char* const> arguments, std::ostream& out,
                                           std::ostream& err) {
    if (arguments.empty()) {
        return WindowStart{};
    }
    const std::string_view first = arguments.front();
    if (first == "--") {
        if (arguments.size() == 1) {
            return Refuse(err, "-- must be followed by the FILE to run; try quorvel --help");
        }
        return RunFile(arguments.subspan(1), err);
    }
    if (!first.starts_with('-')) {
        return RunFile(arguments, err);
    }
    const std::string_view wrong = IsAnswer(first) && arguments.size() > 1 ? arguments[1] : first;
    if (!IsAnswer(first) || arguments.size() > 1) {
        err << "quorvel: unknown argument \"" << wrong << "\"; try quorvel --help\n";
        return kExitUsage;
    }
    if (first == "--version") {
        out << "quorvel " << QUORVEL_VERSION << '\n';
    } else {
        out << kHelp << SettingsHelp() << "For this user: " << SettingsStore::DefaultFile() << '\n'
            << EnvironmentHelp();
    }
    return 0;
}

}  // namespace

std::variant<WindowStart, int> AnswerCommandLine(std::span<char* const> arguments,
                                                 std::ostream& out, std::ostream& err,
                                                 const char* environment_target) {
    std::optional<std::string> target;
    if (!arguments.empty() && std::string_view(arguments.front()).starts_with("--target")) {
        const std::string_view option = arguments.front();
        if (option == "--target") {
            if (arguments.size() < 2) {
                return Refuse(err, "--target must be followed by the console's address");
            }
            target = arguments[1];
            arguments = arguments.subspan(2);
        } else if (option.starts_with("--target=")) {
            target = std::string(option.substr(std::string_view("--target=").size()));
            arguments = arguments.subspan(1);
        }
    }
    std::variant<WindowStart, int> answer = AnswerWords(arguments, out, err);
    WindowStart* start = std::get_if<WindowStart>(&answer);
    if (start == nullptr) {
        return answer;
    }
    std::optional<int> refused;
    if (target) {
        refused = TakeTarget(*start, target->c_str(), "--target", err);
    } else if (environment_target != nullptr && environment_target[0] != '\0') {
        refused = TakeTarget(*start, environment_target, "QUORVEL_TARGET", err);
    }
    if (refused) {
        return *refused;
    }
    return answer;
}

}  // namespace quorvel
