/*
 * Splits a typed line into a verb and words, makes the matching call on the target and turns the
 * outcome into text. A request that yields no value is shown as no reply, while a negative result
 * is printed as an ordinary number. Paths and texts are cut from the raw line instead of the split
 * words, so spaces inside them survive. A verb that is unknown or has too few words falls through
 * to the help text, and a blank line gives an empty string.
 */
#include "console.h"

#include <cstdlib>
#include <sstream>

#include "format_text.h"

namespace quorvel::sim {
namespace {

constexpr const char* kHelp =
    "open PATH FLAGS | read FD N | close FD | lseek FD OFF ORIGIN | write FD TEXT |\n"
    "dopen PATH | dread | dclose | say TEXT (sent with a line feed) | drop | help";

constexpr const char* kNoReply = "no reply (no request connection, or time-out)";

// Base 0 accepts decimal, 0x hex and leading-zero octal, so 0x10 gives 16 and 010 gives 8. Text
// that is no number gives 0 without an error.
long Number(const std::string& text) {
    return std::strtol(text.c_str(), nullptr, 0);
}

// Bytes as text, with anything unprintable escaped.
std::string Printable(const std::vector<std::uint8_t>& bytes) {
    std::string text;
    for (std::uint8_t b : bytes) {
        text += (b >= 0x20 && b < 0x7F) ? std::string(1, static_cast<char>(b))
                                        : FormatText("\\x%02x", b);
    }
    return text;
}

std::string Result(const std::string& name, const std::optional<int>& result) {
    return "[reply] " + name + " -> " + (result ? std::to_string(*result) : kNoReply);
}

// The record as it travelled: 0, sec, min, hour, day, month+1, year&0xFF, 0.
std::string Time(const TimeRecord& t) {
    return FormatText("%02x %02x %02x %02x %02x %02x %02x %02x", t[0], t[1], t[2], t[3], t[4], t[5],
                      t[6], t[7]);
}

std::string DescribeEntry(const std::optional<DirEntry>& entry) {
    if (!entry) {
        return std::string("[reply] dread -> ") + kNoReply;
    }
    return FormatText("[reply] dread -> %d mode=0x%x size=%u name=", entry->result, entry->mode,
                      entry->size) +
           entry->name + " write-time " + Time(entry->times[2]);
}

// Everything after the first `words` words of the line, spaces kept.
std::string Rest(const std::string& line, int words) {
    std::size_t at = 0;
    for (int i = 0; i < words; ++i) {
        // Leading spaces are skipped, then the word itself, which leaves `at` on the space after
        // it. Just that one space is dropped at the end: "write 3  hi" with two words gives " hi".
        // A line that ends before that space gives an empty string.
        at = line.find_first_not_of(' ', at);
        at = line.find(' ', at);
        if (at == std::string::npos) {
            return {};
        }
    }
    return line.substr(at + 1);
}

}  // namespace

std::string RunConsoleCommand(SimTarget& target, const std::string& line) {
    std::istringstream in(line);
    std::string verb;
    in >> verb;
    std::vector<std::string> words;
    for (std::string word; in >> word;) {
        words.push_back(word);
    }
    // Counts are minimums, so "read 3 10 x" still runs and the surplus word is ignored.
    const auto need = [&](std::size_t n) { return words.size() >= n; };
    if (verb == "open" && need(2)) {
        // The flags come last so that a path may hold spaces.
        const std::string rest = Rest(line, 1);
        // For "open my file.txt 0x1" the rest is "my file.txt 0x1", and cutting at the last space
        // leaves "my file.txt".
        const std::string path = rest.substr(0, rest.find_last_of(' '));
        return Result("open", target.Open(path, static_cast<std::uint32_t>(Number(words.back()))));
    }
    if (verb == "close" && need(1)) {
        return Result("close", target.Close(static_cast<int>(Number(words[0]))));
    }
    if (verb == "read" && need(2)) {
        const auto read = target.Read(static_cast<int>(Number(words[0])),
                                      static_cast<std::uint32_t>(Number(words[1])));
        if (!read) {
            return std::string("[reply] read -> ") + kNoReply;
        }
        return FormatText("[reply] read -> %d: ", read->result) + Printable(read->data);
    }
    // One word is enough: "write 3" has no text after it and sends a write of zero bytes.
    if (verb == "write" && need(1)) {
        const std::string text = Rest(line, 2);
        const std::vector<std::uint8_t> bytes(text.begin(), text.end());
        return Result("write", target.Write(static_cast<int>(Number(words[0])), bytes));
    }
    if (verb == "lseek" && need(3)) {
        return Result("lseek", target.Lseek(static_cast<int>(Number(words[0])),
                                            static_cast<int>(Number(words[1])),
                                            static_cast<int>(Number(words[2]))));
    }
    if (verb == "dopen" && need(1)) {
        return Result("dopen", target.Dopen(Rest(line, 1)));
    }
    if (verb == "dread") {
        return DescribeEntry(target.Dread());
    }
    if (verb == "dclose") {
        return Result("dclose", target.Dclose());
    }
    // Without any text this sends a lone line feed.
    if (verb == "say") {
        return target.SendText(Rest(line, 1) + "\n") ? "[sent]" : "[error] could not send";
    }
    if (verb == "drop") {
        target.DropConnection();
        return "[dropped]";
    }
    if (verb.empty()) {
        return {};
    }
    return kHelp;
}

}  // namespace quorvel::sim
