// A MainSurface that records every effect on the window, so a test sees what
// the user would have seen. Boxes answer from a script.
#pragma once

#include <deque>
#include <functional>
#include <string>
#include <vector>

#include "link/surface.h"

namespace quorvel::test {

struct Box {
    std::string caption;
    std::string text;
    bool question = false;
};

class RecordingSurface : public MainSurface {
  public:
    void AppendLine(const std::string& text) override { lines.push_back(text); }
    // The target's output shows among the program's lines, as in the window.
    void AppendOutput(const std::string& text) override {
        lines.push_back(text);
        outputs.push_back(text);
    }
    void ClearLog() override {
        lines.clear();
        ++clears;
    }
    void SetOnline(bool on) override {
        if (on == online) {
            return;
        }
        online = on;
        ++online_changes;
    }
    void SetProgress(const LoadProgress& shown) override { progress = shown; }
    void SetSpeedText(const std::string& text) override { speed_text = text; }
    void ShowSpeed(bool visible) override { speed_visible = visible; }
    void EnablePollTimer(bool on) override {
        poll_timer = on;
        if (on_poll_timer) {
            on_poll_timer(on);
        }
    }
    void EnableDelayTimer(bool on) override {
        if (on && !delay_timer) {
            ++delay_starts;
        }
        delay_timer = on;
        if (on_delay_timer) {
            on_delay_timer(on);
        }
    }
    void MessageBox(const std::string& caption, const std::string& text) override {
        boxes.push_back({caption, text, false});
    }
    bool AskYesNo(const std::string& caption, const std::string& text) override {
        boxes.push_back({caption, text, true});
        if (answers.empty()) {
            return false;
        }
        const bool answer = answers.front();
        answers.pop_front();
        return answer;
    }

    std::vector<std::string> lines;
    std::vector<std::string> outputs;
    int clears = 0;
    bool online = false;
    int online_changes = 0;
    LoadProgress progress;
    std::string speed_text;
    bool speed_visible = false;
    bool poll_timer = false;
    bool delay_timer = false;
    int delay_starts = 0;
    std::vector<Box> boxes;
    std::deque<bool> answers;
    // Where a driver keeps the two timers, it hears of them too.
    std::function<void(bool)> on_poll_timer;
    std::function<void(bool)> on_delay_timer;
};

}  // namespace quorvel::test
