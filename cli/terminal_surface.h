// The main-window surface on a terminal: the target's output on standard
// output, byte for byte; the program's lines and its boxes on standard
// error; questions answered as the command
// line decided before anything was sent.
#pragma once

#include <cstdio>
#include <optional>
#include <string>

#include "line_pattern.h"
#include "link/surface.h"
#include "options.h"
#include "progress_line.h"

namespace quorvel::cli {

class TerminalSurface : public MainSurface {
  public:
    explicit TerminalSurface(const Options& options);

    // How a question about replacing an existing dump file is answered.
    void AnswerOverwrite(bool replace) { replace_ = replace; }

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
    // Writes what is buffered; called before the program sleeps.
    void Flush();

    bool online() const { return online_; }
    // The exit status a line of output asked for: --exit-on or --fail-on.
    std::optional<int> matched() const { return matched_; }

  private:
    void Err(const std::string& line);

    const Options& options_;
    std::optional<LinePattern> exit_on_;
    std::optional<LinePattern> fail_on_;
    ProgressLine progress_;
    bool replace_ = false;
    bool online_ = false;
    std::optional<int> matched_;
};

}  // namespace quorvel::cli
