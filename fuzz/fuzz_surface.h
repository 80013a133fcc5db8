// The window as the fuzzer sees it: effects are dropped, so a stream of
// thousands of requests costs no memory; the Yes/No box answers as the
// input's first byte says and counts how often it was asked.
#pragma once

#include <string>

#include "link/surface.h"

namespace quorvel::fuzz {

class FuzzSurface : public MainSurface {
  public:
    // `alternate` flips the answer after every question, so one input can
    // reach both the overwrite and the append branch of a dump.
    FuzzSurface(bool first_answer, bool alternate) : answer_(first_answer), alternate_(alternate) {}

    void AppendLine(const std::string&) override {}
    void AppendOutput(const std::string&) override {}
    void ClearLog() override {}
    void SetOnline(bool) override {}
    void SetProgress(const LoadProgress&) override {}
    void SetSpeedText(const std::string&) override {}
    void ShowSpeed(bool) override {}
    void MessageBox(const std::string&, const std::string&) override {}
    bool AskYesNo(const std::string&, const std::string&) override {
        ++questions;
        const bool answer = answer_;
        answer_ = alternate_ ? !answer_ : answer_;
        return answer;
    }

    int questions = 0;

  private:
    bool answer_;
    bool alternate_;
};

}  // namespace quorvel::fuzz
