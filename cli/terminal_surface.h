// The main-window surface on a terminal: the target's output on standard
// output, byte for byte; the program's lines and its boxes on standard
// error; a question the link asks answered with what loses nothing. Neither
// stream is ever waited for: each has a bounded queue, written when it can
// take more.
#pragma once

#include <optional>
#include <string>

#include "core/console_escapes.h"
#include "core/program_load.h"
#include "line_pattern.h"
#include "line_stamps.h"
#include "link/brevok.h"
#include "link/surface.h"
#include "options.h"
#include "output_queue.h"
#include "progress_line.h"

namespace quorvel::cli {

// Where a session's streams are; tests give pipes and files of their own.
struct Streams {
    int in = 0;
    int out = 1;
    int err = 2;
};

// How much of the target's text waits for a slow standard output before
// more is dropped, and how much of the program's own lines for standard
// error.
inline constexpr std::size_t kOutputBound = 1024 * 1024;
inline constexpr std::size_t kErrorBound = 64 * 1024;

class TerminalSurface : public MainSurface {
  public:
    TerminalSurface(const Options& options, const Streams& streams);

    // The link is made after the surface, which it needs; the surface reads
    // the path of the target's latest open from it.
    void Attach(const BrevokInterface& link) { link_ = &link; }

    void AppendLine(const std::string& text) override;
    void AppendOutput(const std::string& text) override;
    void ClearLog() override {}
    void SetOnline(bool online) override { online_ = online; }
    void SetProgress(const LoadProgress& progress) override;
    void SetSpeedText(const std::string&) override {}
    void ShowSpeed(bool visible) override;
    void MessageBox(const std::string& caption, const std::string& text) override;
    bool AskYesNo(const std::string& caption, const std::string& text) override;

    // A status line of the command line's own, on standard error; --quiet
    // leaves it out.
    void Say(const std::string& text);
    // An error of the command line's own, always shown.
    void Fail(const std::string& text) { Err("quorvel-cli: " + text); }
    // Text for standard error as it is, without a line end: a question.
    void Prompt(const std::string& text);
    // Writes what the streams take now, and says once how much target text
    // was dropped when standard output moves again after it was stuck.
    void Flush();
    // Says how much target text was dropped and not yet said.
    void ReportDropped();

    OutputQueue& out() { return out_; }
    OutputQueue& err() { return err_; }
    const OutputQueue& out() const { return out_; }
    const OutputQueue& err() const { return err_; }
    bool online() const { return online_; }
    // The exit status a line of output asked for: --exit-on or --fail-on.
    std::optional<int> matched() const { return matched_; }
    // Lines are matched again from here on: a new run under --watch.
    void Rearm() { matched_.reset(); }
    // The load of the program file a run named.
    ProgramLoad& load() { return load_; }

  private:
    void Err(const std::string& line);
    void Match(const std::string& line);

    const Options& options_;
    OutputQueue out_;
    OutputQueue err_;
    std::optional<LinePattern> exit_on_;
    std::optional<LinePattern> fail_on_;
    const BrevokInterface* link_ = nullptr;
    ProgressLine progress_;
    ProgramLoad load_;
    ConsoleEscapes escapes_;
    LineStamps stamps_;
    bool online_ = false;
    std::optional<int> matched_;
};

}  // namespace quorvel::cli
