#include "terminal_surface.h"

#include <cctype>

#include "exit_codes.h"
#include "platform/console.h"
#include "printable_text.h"

namespace quorvel::cli {
namespace {

// How much of a matched line is named on standard error.
constexpr std::size_t kShownLine = 200;

// Line breaks folded: a break after a word or number reads as "; ", any
// other as a space, as a terminal has no box to lay them out in.
std::string Folded(const std::string& text) {
    std::string line;
    bool gap = false;
    for (const char c : text) {
        if (c == '\n' || c == '\r') {
            gap = true;
            continue;
        }
        if (gap && !line.empty()) {
            line += std::isalnum(static_cast<unsigned char>(line.back())) != 0 ? "; " : " ";
        }
        gap = false;
        line += c;
    }
    return line;
}

// A box on one line: its caption, then its text.
std::string OneLine(const std::string& caption, const std::string& text) {
    const std::string folded_caption = Folded(caption);
    return folded_caption.empty() ? Folded(text) : folded_caption + ": " + Folded(text);
}

// The command line refused a pattern that does not compile before it got
// here.
std::optional<LinePattern> Pattern(const std::optional<std::string>& text) {
    std::string error;
    return text ? LinePattern::Compile(*text, &error) : std::nullopt;
}

bool ErrorLine(const std::string& text) {
    return text.rfind("[ERROR]", 0) == 0;
}

std::string Plural(std::uint64_t count, const char* one, const char* many) {
    return std::to_string(count) + " " + (count == 1 ? one : many);
}

}  // namespace

TerminalSurface::TerminalSurface(const Options& options, const Streams& streams)
    : options_(options),
      out_(streams.out, kOutputBound),
      err_(streams.err, kErrorBound),
      exit_on_(Pattern(options.exit_on)),
      fail_on_(Pattern(options.fail_on)),
      progress_(err_, !options.no_progress && platform::IsTerminal(streams.err),
                !platform::TerminalTakesControls(streams.err),
                [fd = streams.err] { return TerminalColumns(fd); }) {}

void TerminalSurface::Err(const std::string& line) {
    progress_.Clear();
    // What the target said before this line goes out before it, as far as
    // standard output takes it.
    out_.WriteSome();
    err_.Add(line + "\n");
    err_.WriteSome();
}

void TerminalSurface::Say(const std::string& text) {
    if (!options_.quiet) {
        Err("quorvel-cli: " + text);
    }
}

void TerminalSurface::Prompt(const std::string& text) {
    progress_.Clear();
    err_.Add(text);
    err_.WriteSome();
}

void TerminalSurface::AppendLine(const std::string& text) {
    if (!options_.quiet || ErrorLine(text)) {
        Err(text);
    }
}

void TerminalSurface::AppendOutput(const std::string& text) {
    progress_.Clear();
    // The time is the datagram's, taken before anything is written.
    const WallClock::time_point arrived = WallClock::now();
    // Raw output is each datagram as it came; a line is matched without the
    // line feed it may end in, and as it is printed, without escapes when
    // they are taken out.
    std::string line = options_.strip_escapes ? escapes_.Strip(text) : text;
    std::string printed = options_.raw ? line : line + "\n";
    if (options_.raw && !line.empty() && line.back() == '\n') {
        line.pop_back();
    }
    out_.Add(options_.timestamps ? stamps_.Stamp(printed, arrived) : printed);
    if (!matched_) {
        Match(line);
    }
}

void TerminalSurface::Match(const std::string& line) {
    if (fail_on_ && fail_on_->Found(line)) {
        matched_ = kExitTargetFailed;
        Fail("--fail-on matched: " + Printable(line, kShownLine));
    } else if (exit_on_ && exit_on_->Found(line)) {
        matched_ = kExitDone;
        Say("--exit-on matched: " + Printable(line, kShownLine));
    }
}

void TerminalSurface::SetProgress(const LoadProgress& progress) {
    progress_.Update(progress, ProgressLine::Clock::now());
    if (link_ != nullptr) {
        load_.Progress(*link_, progress);
    }
}

// The speed is hidden when a file is closed: a load that ran has ended.
void TerminalSurface::ShowSpeed(bool visible) {
    if (!visible) {
        progress_.Finish();
        if (link_ != nullptr) {
            load_.Ended(*link_);
        }
    }
}

void TerminalSurface::MessageBox(const std::string& caption, const std::string& text) {
    // The window's box for a failed open names only the error; here the line
    // names the path the target asked for too.
    if (link_ != nullptr && link_->ShowingOpenFailure()) {
        Fail("cannot open " + Printable(link_->OpenPath(), link_->OpenPath().size()) +
             " for the target: " + Folded(caption));
        return;
    }
    Err(OneLine(caption, text));
}

// The only question the link asks is whether a memory dump replaces an
// existing file. The command line gives its answer with the order, so it is
// asked only of a file that came after the order: that is added to.
bool TerminalSurface::AskYesNo(const std::string&, const std::string&) {
    const std::string path = link_ != nullptr ? link_->OpenPath() : std::string();
    Say("adding the dump to the end of " + Printable(path, path.size()));
    return false;
}

void TerminalSurface::Flush() {
    if (out_.WriteSome() && out_.dropped()) {
        ReportDropped();
    }
    err_.WriteSome();
}

void TerminalSurface::ReportDropped() {
    const OutputQueue::Dropped dropped = out_.TakeDropped();
    if (dropped.pieces == 0) {
        return;
    }
    Fail("standard output was not read fast enough: " + Plural(dropped.pieces, "line", "lines") +
         " (" + Plural(dropped.bytes, "byte", "bytes") + ") of the target's output dropped");
}

}  // namespace quorvel::cli
