#include "terminal_surface.h"

#include <unistd.h>

#include <cctype>

#include "exit_codes.h"

namespace quorvel::cli {
namespace {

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

}  // namespace

TerminalSurface::TerminalSurface(const Options& options)
    : options_(options),
      exit_on_(Pattern(options.exit_on)),
      fail_on_(Pattern(options.fail_on)),
      progress_(stderr, !options.no_progress && isatty(STDERR_FILENO) != 0) {}

void TerminalSurface::Err(const std::string& line) {
    progress_.Clear();
    std::fwrite(line.data(), 1, line.size(), stderr);
    std::fputc('\n', stderr);
}

void TerminalSurface::Say(const std::string& text) {
    if (!options_.quiet) {
        Err(text);
    }
}

void TerminalSurface::AppendLine(const std::string& text) {
    if (!options_.quiet || ErrorLine(text)) {
        Err(text);
    }
}

void TerminalSurface::AppendOutput(const std::string& text) {
    progress_.Clear();
    std::fwrite(text.data(), 1, text.size(), stdout);
    // Raw output is each datagram as it came; a line is matched without the
    // line feed it may end in.
    std::string line = text;
    if (options_.raw) {
        if (!line.empty() && line.back() == '\n') {
            line.pop_back();
        }
    } else {
        std::fputc('\n', stdout);
    }
    if (matched_) {
        return;
    }
    if (fail_on_ && fail_on_->Found(line)) {
        matched_ = kExitTargetFailed;
    } else if (exit_on_ && exit_on_->Found(line)) {
        matched_ = kExitDone;
    }
}

void TerminalSurface::SetProgress(const LoadProgress& progress) {
    progress_.Update(progress, ProgressLine::Clock::now());
}

// The speed is hidden when a file is closed: a load that ran has ended.
void TerminalSurface::ShowSpeed(bool visible) {
    if (!visible) {
        progress_.Finish();
    }
}

void TerminalSurface::MessageBox(const std::string& caption, const std::string& text) {
    Err(OneLine(caption, text));
}

// The only question the link asks is whether a memory dump replaces an
// existing file; the command line settled that before the dump was ordered.
bool TerminalSurface::AskYesNo(const std::string& caption, const std::string& text) {
    Say(OneLine(caption, text) + (replace_ ? " Yes (replace)" : " No (append)"));
    return replace_;
}

void TerminalSurface::Flush() {
    std::fflush(stdout);
    std::fflush(stderr);
}

}  // namespace quorvel::cli
