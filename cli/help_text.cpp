/*
 * Holds the tables of commands and options and lays out the help from them. MainHelp and
 * CommandHelp build one string from top to bottom: Entry sets two-column rows, Paragraph sets free
 * text, and both leave the line breaks to Wrapped, which reads its starting column off the string
 * built so far. A bit for each command ties the options to the commands they go with. The same
 * tables are handed out through Commands, OptionList and FindCommand, so a changed row shows in
 * the help and to those callers alike.
 */
#include "help_text.h"

#include <algorithm>
#include <array>
#include <cstdio>

#include "core/register_sets.h"

namespace quorvel::cli {
namespace {

// The widest a wrapped line may get, counted in bytes; the texts need to be plain ASCII for the
// columns to come out right.
constexpr std::size_t kWidth = 79;
// Two spaces of indent, up to 22 characters of name and words, and a gap of at least two.
constexpr std::size_t kTextColumn = 26;

// The enumerator's value is the shift, so it must stay below the number of bits in unsigned.
constexpr unsigned Bit(Command command) {
    return 1U << static_cast<unsigned>(command);
}

// A mask, not the enumerator of the same name; the table below writes Command::kRun where it means
// the command.
constexpr unsigned kRun = Bit(Command::kRun);
constexpr unsigned kDumps = Bit(Command::kDumpMem) | Bit(Command::kDumpRegs);
constexpr unsigned kPrinting = kRun | Bit(Command::kServe) | Bit(Command::kLog);
// The dumps belong here because the target writes their file through the file service.
constexpr unsigned kServing = kRun | Bit(Command::kServe) | kDumps;
// The complement also sets bits that belong to no command, which does no harm, as masks are only
// tested with &.
constexpr unsigned kConnecting = ~Bit(Command::kLog);
// Serves both as an option's mask and as the request for the whole list in MainHelp.
constexpr unsigned kAll = ~0U;

// Rows appear in the help in this order. The two numbers go with the words: 3, 3 for ADDRESS BYTES
// FILE, and 1, -1 for run, whose ARG... has no upper limit. The array's size must follow the rows:
// one too small does not compile, and one too large adds empty rows to the help.
constexpr std::array<CommandSpec, 8> kCommands = {{
    {Command::kRun, "run", "FILE [ARG...]", 1, -1,
     "run FILE on the EE (an ELF) or load it on the IOP (an .irx), with ARG... as its "
     "arguments; then serve and print until the end"},
    {Command::kServe, "serve", "", 0, 0,
     "serve the console's host: files and print its output, for a program started otherwise"},
    {Command::kLog, "log", "", 0, 0, "print the console's output only"},
    {Command::kReset, "reset", "", 0, 0, "reset the console"},
    {Command::kPowerOff, "poweroff", "", 0, 0, "shut the console down"},
    {Command::kVu, "vu", "start|stop 0|1", 2, 2, "start or stop vector unit 0 or 1"},
    {Command::kDumpMem, "dump-mem", "ADDRESS BYTES FILE", 3, 3,
     "write BYTES bytes of EE memory from ADDRESS on into FILE (both hexadecimal)"},
    {Command::kDumpRegs, "dump-regs", "SET FILE", 2, 2, "write a register set into FILE"},
}};

// An empty second column marks an option without a value, and the last column decides which
// commands' help lists it. Defaults and statuses in the texts, such as 10 and 124, are plain words
// and have to be changed by hand along with the code.
constexpr std::array<OptionSpec, 19> kOptions = {{
    {"--target", "ADDRESS",
     "the console's IPv4 address (default: $QUORVEL_TARGET, else the address the Quorvel "
     "window saved)",
     kAll},
    {"--connect-timeout", "SECONDS",
     "give up reaching the console after this long, with status 3 (default 10)", kConnecting},
    {"--timeout", "SECONDS", "end with status 124 after this long", kAll},
    {"--exit-on", "REGEX",
     "end with status 0 when a line of the console's output matches (RE2 syntax)", kPrinting},
    {"--fail-on", "REGEX", "end with status 1 when a line of the console's output matches",
     kPrinting},
    {"--root", "DIR", "serve only this folder, as if it were /: the console's paths never leave it",
     kServing},
    {"--reset", "", "reset the console before the run", kRun},
    {"--no-reset", "",
     "run without resetting it first (default: the window's \"Reset when sending Elf / IRX\")",
     kRun},
    {"--until-loaded", "",
     "end with status 0 once the console has opened, read and closed FILE; the program runs on",
     kRun},
    {"--watch", "",
     "run FILE again, reset as set, whenever it is rewritten; --exit-on and --fail-on then end "
     "only the current run",
     kRun},
    {"--ee", "", "run FILE on the EE, whatever its name", kRun},
    {"--iop", "", "load FILE on the IOP, whatever its name", kRun},
    {"--append", "", "a dump into an existing file adds to its end", kDumps},
    {"--replace", "", "a dump into an existing file replaces it", kDumps},
    {"--raw", "",
     "print each datagram exactly as it came, without the console's rule for a text's last "
     "character",
     kPrinting},
    {"--strip-escapes", "",
     "take terminal escape sequences (colours, cursor moves) out of the console's output, for "
     "reading it as plain text",
     kPrinting},
    {"--timestamps", "",
     "begin each line of the console's output with the time it arrived (this PC's clock, "
     "[HH:MM:SS.mmm], as the window's saved logs)",
     kPrinting},
    {"--no-progress", "", "draw no progress line while a program loads", kRun},
    {"--quiet", "", "print no status lines, only errors", kAll},
}};

// One long line without breaks of its own: Wrapped splits at spaces only and would count a newline
// as part of a word.
constexpr char kDescription[] =
    "Drives a PlayStation 2 that runs the Brevok loader, over Ethernet: runs programs on it, "
    "serves its host: files from this PC, prints its text output, resets it and dumps its "
    "memory or registers.";

constexpr char kStreams[] =
    "The console's text output goes to standard output exactly as it arrived (unless "
    "--strip-escapes or --timestamps change it); quorvel-cli's own lines (status, errors, "
    "questions) go to standard error.";

// Laid out by hand, since MainHelp appends it unwrapped: text starts after seven characters, and
// continuation lines are indented as far. The numbers repeat the constants in exit_codes.h.
constexpr char kExitStatus[] = R"(Exit status:
  0    done: --exit-on matched, the command was sent, the dump was written
  1    a failure on the console's side: --fail-on matched, a send failed, a
       dump was not written
  2    usage error or refused input
  3    the console could not be reached within --connect-timeout, or a run's
       console stopped answering
  4    UDP port 18194 is taken and not shared, or its holder refused or ended
  5    standard output could not be written (a full disk, a closed output)
  6    another front end sharing the link took the console from this run
  124  --timeout ran out
  129  hung up: the terminal went away
  130  interrupted (Ctrl-C)
  141  the reader of standard output went away (a closed pipe)
  143  terminated (SIGTERM)
)";

// In a raw string the backslash before the line break stays as typed, so the reader sees the
// shell's continuation. The last example asks for 4096 bytes, as 1000 is read as hexadecimal.
constexpr char kExamples[] = R"(Examples:
  quorvel-cli --target 192.168.0.10 run demo.elf -v fast
  quorvel-cli --exit-on '^ALL PASS' --fail-on '^FAIL' --timeout 120 \
      run tests.elf
  quorvel-cli log > console.txt
  quorvel-cli --replace dump-mem 0x100000 1000 mem.bin
)";

// `text` from `column` on, its words wrapped at kWidth; the first line
// continues what `out` already holds.
void Wrapped(std::string& out, std::string_view text, std::size_t column) {
    const std::size_t line_end = out.rfind('\n');
    // The characters since the last newline, or all of them when there is none. After Entry has
    // padded its left column this is 26.
    std::size_t used = out.size() - (line_end == std::string::npos ? 0 : line_end + 1);
    bool first = true;
    while (!text.empty()) {
        const std::size_t space = text.find(' ');
        const std::string_view word = text.substr(0, space);
        // Without a space left, the word is the whole rest, and emptying the text ends the loop.
        text = space == std::string_view::npos ? std::string_view() : text.substr(space + 1);
        // At 70 used, a word of 8 still fits (70 + 1 + 8 = 79) and one of 9 moves to the next
        // line. The first word stays where it is however long, and a word wider than the line is
        // not broken.
        if (!first && used + 1 + word.size() > kWidth) {
            out += '\n';
            out.append(column, ' ');
            used = column;
        } else if (!first) {
            out += ' ';
            ++used;
        }
        out.append(word);
        used += word.size();
        first = false;
    }
    // Added for an empty text too, so what follows starts on a new line.
    out += '\n';
}

// A paragraph of its own, wrapped.
void Paragraph(std::string& out, std::string_view text) {
    Wrapped(out, text, 0);
    // Wrapped has ended the paragraph's last line already; this one makes the blank line after it.
    out += '\n';
}

// "  LEFT   text...", the text in a column of its own; a LEFT too wide for
// it stands on a line of its own.
void Entry(std::string& out, std::string_view left, std::string_view text) {
    // `out` has to end in a newline here, or the indent and the column would be counted from the
    // middle of a line.
    out += "  ";
    out.append(left);
    // A left part of 22 characters just fits (22 + 4 = 26) and gets two spaces after it.
    // "--connect-timeout SECONDS" has 25 and takes its own line; the unsigned subtraction below
    // would wrap round for it.
    if (left.size() + 2 + 2 > kTextColumn) {
        out += '\n';
        out.append(kTextColumn, ' ');
    } else {
        out.append(kTextColumn - 2 - left.size(), ' ');
    }
    Wrapped(out, text, kTextColumn);
}

std::string OptionLeft(const OptionSpec& option) {
    std::string left(option.names);
    if (!option.value.empty()) {
        left += ' ';
        left.append(option.value);
    }
    return left;
}

void OptionEntries(std::string& out, unsigned commands) {
    for (const OptionSpec& option : kOptions) {
        // For dump-mem the single bit picks --root through kServing and --append through kDumps,
        // but not --watch.
        if ((option.commands & commands) != 0) {
            Entry(out, OptionLeft(option), option.text);
        }
    }
}

std::string Usage(const CommandSpec& command) {
    std::string usage = "Usage: quorvel-cli [OPTION...] ";
    usage.append(command.name);
    if (!command.words.empty()) {
        usage += ' ';
        usage.append(command.words);
    }
    return usage + "\n\n";
}

void RegisterSets(std::string& out) {
    out += "Register sets, by name or by the number the console knows them by:\n";
    for (const RegisterSet& set : kRegisterSets) {
        char number[16];
        // The cast gives %X the unsigned int it expects; even eight digits with 0x and the final
        // zero take 11 of the 16 bytes.
        std::snprintf(number, sizeof number, "0x%02X", static_cast<unsigned>(set.number));
        std::string line = "  " + std::string(set.name);
        // Names may have at most 8 characters, since the unsigned difference would wrap round for
        // a longer one. "ipu" gets five spaces, which lines the numbers up.
        line.append(8 - set.name.size(), ' ');
        line += number;
        if (const RegisterSet* same = SameNumberAs(set)) {
            line += "  the same number as " + std::string(same->name);
        }
        out += line + "\n";
    }
    out += '\n';
    // Written out by hand, unlike the rows above, so it must be kept in step with kRegisterSets.
    Paragraph(out,
              "These are the numbers the window's list sends: ipu asks for what all asks "
              "for, and vu1 for what vu0 asks for. A number (hexadecimal, 0x allowed) is "
              "sent as it is.");
}

// What a command's help says beside its summary.
void Details(std::string& out, Command command) {
    switch (command) {
        case Command::kRun:
            Paragraph(out,
                      "Every word after FILE is the program's own argument, even one that begins "
                      "with '-'. FILE must exist and be readable. The console is reset first as "
                      "the window's setting says, unless --reset or --no-reset says otherwise. "
                      "While the program runs, its host: files are served and its output printed "
                      "until --exit-on or --fail-on matches, --timeout runs out or Ctrl-C.");
            Paragraph(out,
                      "--until-loaded ends with 0 as soon as the console has opened, read and "
                      "closed FILE, unless --exit-on or --fail-on matches first; it cannot go "
                      "with --watch.");
            // The 0.2 s is the default quiet time of WatchTiming, 200 ms, and has to change with
            // it.
            Paragraph(out,
                      "--watch keeps serving and printing after the run, and runs FILE again "
                      "whenever it is rewritten in place or replaced (once the file has been "
                      "quiet for 0.2 s), resetting the console first as for the first run. "
                      "--exit-on and --fail-on then end only the current run: the line is named "
                      "and watching goes on. --timeout still ends everything with 124, Ctrl-C "
                      "with 130.");
            break;
        case Command::kServe:
        case Command::kLog:
            Paragraph(out,
                      "It ends when --exit-on or --fail-on matches, --timeout runs out or on "
                      "Ctrl-C.");
            break;
        case Command::kVu:
            Paragraph(out, "For example: quorvel-cli vu start 0");
            break;
        case Command::kDumpMem:
            Paragraph(out,
                      "ADDRESS and BYTES are hexadecimal, 1 to 8 digits with or without 0x: "
                      "1000 is 4096 bytes. FILE's folder must exist, and FILE must be a regular "
                      "file if it exists: --append adds the dump to its end, --replace replaces "
                      "it, and at a terminal you are asked.");
            break;
        case Command::kDumpRegs:
            Paragraph(out,
                      "FILE's folder must exist, and FILE must be a regular file if it exists: "
                      "--append adds the dump to its end, --replace replaces it, and at a "
                      "terminal you are asked.");
            RegisterSets(out);
            break;
        // reset and poweroff end up here: their help is the usage, the summary and the options.
        default:
            break;
    }
}

// The summaries are lower-case phrases without a full stop, to suit the list in MainHelp; "reset
// the console" becomes "Reset the console." here. Only a to z are raised, whatever the locale.
std::string Capitalised(std::string_view text) {
    std::string sentence(text);
    if (!sentence.empty() && sentence[0] >= 'a' && sentence[0] <= 'z') {
        sentence[0] = static_cast<char>(sentence[0] - 'a' + 'A');
    }
    return sentence + ".";
}

}  // namespace

// A view of the constant table, not a copy, so it stays valid for the whole run of the program.
std::span<const CommandSpec> Commands() {
    return kCommands;
}

std::span<const OptionSpec> OptionList() {
    return kOptions;
}

// The name has to match exactly, case included. The pointer leads into the constant table and is
// null for an unknown name, so callers must check it but not free it.
const CommandSpec* FindCommand(std::string_view name) {
    const auto found = std::find_if(kCommands.begin(), kCommands.end(),
                                    [name](const CommandSpec& c) { return c.name == name; });
    return found == kCommands.end() ? nullptr : &*found;
}

std::string MainHelp() {
    std::string out = "Usage: quorvel-cli [OPTION...] COMMAND [WORD...]\n\n";
    Paragraph(out, kDescription);
    out += "Commands:\n";
    for (const CommandSpec& command : kCommands) {
        std::string left(command.name);
        if (!command.words.empty()) {
            left += ' ';
            left.append(command.words);
        }
        Entry(out, left, command.summary);
    }
    out += "\nOptions, which go before the command:\n";
    OptionEntries(out, kAll);
    // These two have no row in kOptions, so they are listed by hand and do not show up in
    // CommandHelp's list.
    Entry(out, "-h, --help", "show this help; after a command, that command's own");
    Entry(out, "--version", "show quorvel-cli's version");
    // Entry ends its row with a single newline, so the blank line before the next paragraph is
    // added here.
    out += '\n';
    Paragraph(out, kStreams);
    out += kExitStatus;
    out += '\n';
    out += kExamples;
    return out;
}

std::string CommandHelp(const CommandSpec& command) {
    std::string out = Usage(command);
    Paragraph(out, Capitalised(command.summary));
    Details(out, command.command);
    out += "Options that apply, before the command:\n";
    OptionEntries(out, Bit(command.command));
    out += '\n';
    // Wrapped rather than Paragraph, so the help ends with one newline and no blank line.
    Wrapped(out, "'quorvel-cli --help' lists every command, and the exit statuses.", 0);
    return out;
}

}  // namespace quorvel::cli
