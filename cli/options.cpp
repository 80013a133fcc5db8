#include "options.h"

#include <CLI/CLI.hpp>
#include <cctype>
#include <iostream>

#include "core/parse_hex.h"
#include "core/register_sets.h"
#include "exit_codes.h"
#include "help_text.h"
#include "nearest_word.h"

namespace quorvel::cli {
namespace {

// A size the dump command carries as a signed 32-bit number.
constexpr std::uint32_t kLargestDump = 0x7FFFFFFF;

// A usage error: what is wrong, then where to read more.
int UsageError(const std::string& message, std::string_view command = {}) {
    // The hint names the command when one is given: "Try 'quorvel-cli vu --help'." for vu, else
    // "Try 'quorvel-cli --help'."
    std::cerr << "quorvel-cli: " << message << "\nTry 'quorvel-cli "
              << (command.empty() ? std::string() : std::string(command) + " ") << "--help'.\n";
    return kExitUsage;
}

CLI::Validator Seconds() {
    // A CLI11 validator reports success with an empty string and failure with the message to show.
    return CLI::Validator(
        [](std::string& text) -> std::string {
            try {
                std::size_t used = 0;
                const double value = std::stod(text, &used);
                // stod stops at the first character it cannot use, so for "5s" it uses 1 of 2
                // characters and the value is refused. Text that is no number at all makes it
                // throw, which ends in the same message.
                if (used == text.size() && value > 0) {
                    return {};
                }
            } catch (const std::exception&) {
            }
            return "takes a number of seconds above 0, not '" + text + "'";
        },
        "SECONDS");
}

void AddOptions(CLI::App& app, Options& o) {
    // Repeated, the last one counts, as in most tools.
    app.option_defaults()->multi_option_policy(CLI::MultiOptionPolicy::TakeLast);
    app.add_option("--target", o.target);
    app.add_option("--root", o.root);
    app.add_flag("--raw", o.raw);
    app.add_flag("--strip-escapes", o.strip_escapes);
    app.add_flag("--timestamps", o.timestamps);
    app.add_flag("--quiet", o.quiet);
    app.add_flag("--no-progress", o.no_progress);
    app.add_option("--connect-timeout", o.connect_timeout)->check(Seconds());
    app.add_option("--timeout", o.timeout)->check(Seconds());
    app.add_option("--exit-on", o.exit_on);
    app.add_option("--fail-on", o.fail_on);
    app.add_flag_callback("--reset", [&o] { o.reset = true; });
    app.add_flag_callback("--no-reset", [&o] { o.reset = false; });
    app.add_flag_callback("--ee", [&o] { o.iop = false; });
    app.add_flag_callback("--iop", [&o] { o.iop = true; });
    app.add_flag_callback("--append", [&o] { o.replace = false; });
    app.add_flag_callback("--replace", [&o] { o.replace = true; });
    app.add_flag("--until-loaded", o.until_loaded);
    app.add_flag("--watch", o.watch);
}

std::vector<std::string> OptionNames(const CLI::App& app) {
    std::vector<std::string> names;
    for (const CLI::Option* option : app.get_options()) {
        for (const std::string& name : option->get_lnames()) {
            // CLI11 stores long names without their dashes, while a typed word is compared with
            // them.
            names.push_back("--" + name);
        }
    }
    // The parser does not know these two, so they are added for the suggestions.
    names.push_back("--help");
    names.push_back("--version");
    return names;
}

std::vector<std::string> CommandNames() {
    std::vector<std::string> names;
    for (const CommandSpec& command : Commands()) {
        names.emplace_back(command.name);
    }
    return names;
}

std::string ValueName(std::string_view option) {
    for (const OptionSpec& known : OptionList()) {
        if (known.names == option) {
            return std::string(known.value);
        }
    }
    // Reached for a name that is not in the table. A switch gives an empty string instead, and
    // ParseCommandLine relies on the difference.
    return "VALUE";
}

// -h and --help; the rest of the words do not matter then.
bool AsksForHelp(const std::string& word) {
    return word == "-h" || word == "--help";
}

// A word after the command that is an option of the command line's own, or
// looks like one: "-5" is a word, "-x" and "--x" are options.
bool LooksLikeOption(const std::string& word) {
    // A lone "-" is an ordinary word. The cast keeps isalpha defined for bytes above 127.
    return word.size() > 1 && word[0] == '-' &&
           (word[1] == '-' || std::isalpha(static_cast<unsigned char>(word[1])) != 0);
}

int UnknownOption(const CLI::App& app, const std::string& word) {
    // "-V" is looked for as the beginning of a long option, "--v...".
    const std::string sought =
        word.size() == 2 && word[0] == '-'
            ? "--" + std::string(
                         1, static_cast<char>(std::tolower(static_cast<unsigned char>(word[1]))))
            : word;
    std::vector<std::string> near = NearestWords(sought, OptionNames(app));
    // NearestWords may fall back to edit distance, which means little for one letter. Checking the
    // first result is enough: its results either all begin with the word or none does.
    if (sought != word && !near.empty() && near.front().compare(0, 3, sought) != 0) {
        near.clear();  // a single letter is only ever the start of a name
    }
    return UsageError("unknown option '" + word + "'." + DidYouMean(near));
}

int UnknownCommand(const CLI::App& app, const std::string& word) {
    std::vector<std::string> near = NearestWords(word, CommandNames());
    // Only tried when no command is near: "quiet" is too far from every command, so the answer
    // suggests '--quiet'.
    if (near.empty() && app.get_option_no_throw("--" + word) != nullptr) {
        near.push_back("--" + word);  // an option written without its dashes
    }
    return UsageError("'" + word + "' is not a command." + DidYouMean(near));
}

// The words a command takes, checked and read into the invocation; a usage
// error's status otherwise.
std::optional<int> ReadWords(const CommandSpec& form, const std::vector<std::string>& words,
                             Invocation& inv) {
    const std::string name(form.name);
    const auto count = static_cast<int>(words.size());
    // Both count checks come before the switch, which indexes the words without looking at the
    // count again.
    if (count < form.least_words) {
        return UsageError(name + " needs " + std::string(form.words) + ".", name);
    }
    if (form.most_words >= 0 && count > form.most_words) {
        // The first word too many: "vu start 0 1" has three words where two are allowed, so
        // words[2], the last "1", is named.
        const std::string extra = words[static_cast<std::size_t>(form.most_words)];
        return UsageError(form.most_words == 0
                              ? name + " takes no words after it, not '" + extra + "'."
                              : name + " takes " + std::string(form.words) + ", then nothing: '" +
                                    extra + "' is one word too many.",
                          name);
    }
    switch (form.command) {
        case Command::kRun:
            inv.file = words[0];
            // With FILE alone the range is empty and so are the arguments.
            inv.args.assign(words.begin() + 1, words.end());
            break;
        case Command::kVu:
            if (words[0] != "start" && words[0] != "stop") {
                return UsageError("vu takes start or stop, not '" + words[0] + "'.", name);
            }
            if (words[1] != "0" && words[1] != "1") {
                return UsageError("vu takes unit 0 or 1, not '" + words[1] + "'.", name);
            }
            // The checks above leave only "stop" and "0" as the other cases.
            inv.vu_start = words[0] == "start";
            inv.vu_unit = words[1] == "1" ? 1 : 0;
            break;
        case Command::kDumpMem: {
            const std::optional<std::uint32_t> address = ParseHexStrict(words[0]);
            if (!address) {
                return UsageError("ADDRESS '" + words[0] +
                                      "' is not a hexadecimal number (1 to 8 digits, 0x allowed).",
                                  name);
            }
            const std::optional<std::uint32_t> bytes = ParseHexStrict(words[1]);
            if (!bytes) {
                return UsageError("BYTES '" + words[1] +
                                      "' is not a hexadecimal number (1 to 8 digits, 0x allowed).",
                                  name);
            }
            // Eight hexadecimal digits can exceed a signed 32-bit number: 80000000 is one more
            // than the limit and is refused.
            if (*bytes > kLargestDump) {
                return UsageError("BYTES '" + words[1] +
                                      "' is more than the console can dump at "
                                      "once (at most 7FFFFFFF).",
                                  name);
            }
            inv.address = *address;
            inv.bytes = *bytes;
            inv.file = words[2];
            break;
        }
        case Command::kDumpRegs: {
            // A name wins over a number, so a word that could be read as both means the named set.
            const RegisterSet* set = FindRegisterSet(words[0]);
            const std::optional<std::uint32_t> number = ParseHexStrict(words[0]);
            if (set == nullptr && !number) {
                return UsageError("'" + words[0] +
                                      "' is no register set: give a name (all, dma, gs, ...) or "
                                      "a hexadecimal number.",
                                  name);
            }
            // The number is read only when no set was found, and the check above has made sure it
            // is present then. Values from 80000000 up become negative in the signed field.
            inv.set = set != nullptr ? set->number : static_cast<std::int32_t>(*number);
            inv.set_name = words[0];
            inv.file = words[1];
            break;
        }
        default:
            break;
    }
    // Set for every command, and only once its words have passed.
    inv.command = form.command;
    return std::nullopt;
}

// Switches that say opposite things.
std::optional<int> Contradiction(const CLI::App& app) {
    for (const auto& [one, other] :
         {std::pair{"--reset", "--no-reset"}, std::pair{"--ee", "--iop"},
          std::pair{"--append", "--replace"}, std::pair{"--until-loaded", "--watch"}}) {
        // Counts how often each switch was given, so the options must have been parsed before.
        if (app.count(one) > 0 && app.count(other) > 0) {
            return UsageError(std::string(one) + " and " + other + " cannot go together.");
        }
    }
    return std::nullopt;
}

}  // namespace

std::variant<Invocation, int> ParseCommandLine(int argc, char** argv) {
    Invocation inv;
    CLI::App app("", "quorvel-cli");
    app.set_help_flag();  // the help and the version are quorvel-cli's own
    AddOptions(app, inv.options);

    // The options, up to the first word that is none: the command. Each
    // goes to the parser as --name=value, so a value that begins with '-'
    // (a pattern, say) is taken as the value it is.
    std::vector<std::string> given;
    int at = 1;
    for (; at < argc; ++at) {
        const std::string word = argv[at];
        // Sees only words in an option's place. A value is skipped together with its option below,
        // so "--exit-on --help" takes "--help" as the pattern.
        if (AsksForHelp(word)) {
            std::cout << MainHelp();
            return kExitDone;
        }
        if (word == "--version") {
            std::cout << "quorvel-cli " << QUORVEL_VERSION << "\n";
            return kExitDone;
        }
        // An empty word or a lone "-" ends the options as well, and is then looked up as a
        // command.
        if (word.size() < 2 || word[0] != '-') {
            break;
        }
        const std::string name = word.substr(0, word.find('='));
        const CLI::Option* option = app.get_option_no_throw(name);
        if (option == nullptr) {
            return UnknownOption(app, word);
        }
        // An option that expects no value is a switch, so the next word is left alone.
        if (option->get_items_expected_min() == 0) {
            given.push_back(word);
            continue;
        }
        // The name equals the word only when there was no "=". Then, and only then, `at` moves on
        // to the value, so the order of the two tests matters.
        if (name == word && ++at == argc) {
            return UsageError(name + " needs a value: " + name + " " + ValueName(name) + ".");
        }
        // "--timeout 5" and "--timeout=5" both give "5"; in the second it starts at position 9 +
        // 1.
        const std::string value = name == word ? argv[at] : word.substr(name.size() + 1);
        if (value.empty()) {
            // Most likely a variable that was not set: --root "$(DIR)".
            return UsageError(name + " is empty: give " + ValueName(name) +
                              (name == "--root" ? " (an empty --root would serve the whole file "
                                                  "system)."
                                                : "."));
        }
        given.push_back(name + "=" + value);
    }
    if (at == argc) {
        return UsageError("no command given.");
    }
    const std::string name = argv[at];
    if (name == "help") {
        // "help vu" shows vu's help; a missing or unknown command after "help" shows the main
        // help.
        const CommandSpec* about = at + 1 < argc ? FindCommand(argv[at + 1]) : nullptr;
        std::cout << (about != nullptr ? CommandHelp(*about) : MainHelp());
        return kExitDone;
    }
    const CommandSpec* form = FindCommand(name);
    if (form == nullptr) {
        return UnknownCommand(app, name);
    }

    // The command's own words. Every word after run FILE is the program's,
    // even one that looks like an option, so those are never looked at.
    std::vector<std::string> words;
    for (int i = at + 1; i < argc; ++i) {
        const std::string word = argv[i];
        // True once FILE has been read: "run demo.elf --help" passes --help to the program, while
        // "run --help" shows run's help.
        const bool programs = form->command == Command::kRun && !words.empty();
        if (!programs && AsksForHelp(word)) {
            std::cout << CommandHelp(*form);
            return kExitDone;
        }
        if (!programs && LooksLikeOption(word)) {
            const std::string option = word.substr(0, word.find('='));
            const std::string value = ValueName(option);
            // A complete line to copy: "vu --timeout" is answered with "--timeout SECONDS vu
            // start|stop 0|1", a switch stands alone, and a name the parser does not know becomes
            // "OPTION".
            const std::string example =
                app.get_option_no_throw(option) == nullptr
                    ? "OPTION"
                    : option + (value == "VALUE" || value.empty() ? "" : " " + value);
            return UsageError("'" + word +
                                  "' comes after the command: options go before it, as "
                                  "in quorvel-cli " +
                                  example + " " + name +
                                  (form->words.empty() ? "" : " " + std::string(form->words)) + ".",
                              name);
        }
        words.push_back(word);
    }
    // Comes before the options are parsed, so when both are wrong the command's words are
    // reported.
    if (const std::optional<int> wrong = ReadWords(*form, words, inv)) {
        return *wrong;
    }

    // The options' values, by the parser.
    try {
        // CLI11 takes this vector's last element first. Reversing it restores the typed order,
        // which decides which of several repeated options counts.
        app.parse(std::vector<std::string>(given.rbegin(), given.rend()));  // taken from the back
    } catch (const CLI::ParseError& e) {
        // Carries the text that Seconds returns for a bad number too.
        return UsageError(e.what());
    }
    if (const std::optional<int> wrong = Contradiction(app)) {
        return *wrong;
    }
    return inv;
}

}  // namespace quorvel::cli
