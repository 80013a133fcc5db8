// A MainSurface that records every effect on the window, so a test sees what
// the user would have seen. Boxes answer from a script, and `in_box` runs
// while one is open, as the box's own event loop runs the program's.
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
    void MessageBox(const std::string& caption, const std::string& text) override {
        boxes.push_back({caption, text, false});
        if (in_box) {
            in_box();
        }
    }
    bool AskYesNo(const std::string& caption, const std::string& text) override {
        boxes.push_back({caption, text, true});
        if (in_box) {
            in_box();
        }
        if (answers.empty()) {
            return false;
        }
        const bool answer = answers.front();
        answers.pop_front();
        return answer;
    }
    bool Present() override {
        ++presented;
        return has_window;
    }

    std::vector<std::string> lines;
    std::vector<std::string> outputs;
    int clears = 0;
    bool online = false;
    int online_changes = 0;
    LoadProgress progress;
    std::string speed_text;
    bool speed_visible = false;
    std::vector<Box> boxes;
    std::deque<bool> answers;
    std::function<void()> in_box;
    bool has_window = false;
    int presented = 0;
};

}  // namespace quorvel::test
