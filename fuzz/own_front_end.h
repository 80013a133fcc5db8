// The owner's own front end, as the window is to it: it shows nothing, keeps
// whether the link is online as the window's buttons see it, and runs a box
// as the window does, whose event loop goes on while it is open: the
// conversation's next ops run inside it until one closes it.
#pragma once

#include <functional>
#include <string>

#include "link/surface.h"

namespace quorvel::fuzz {

class OwnFrontEnd : public MainSurface {
  public:
    // Runs the box's loop; a question's answer comes back.
    using Box = std::function<bool(bool question)>;

    void SetBox(Box box) { box_ = std::move(box); }

    void AppendLine(const std::string&) override {}
    void AppendOutput(const std::string&) override {}
    void ClearLog() override {}
    void SetOnline(bool on) override { online = on; }
    void SetProgress(const LoadProgress&) override {}
    void SetSpeedText(const std::string&) override {}
    void ShowSpeed(bool) override {}
    void MessageBox(const std::string&, const std::string&) override {
        if (box_) {
            box_(false);
        }
    }
    bool AskYesNo(const std::string&, const std::string&) override {
        return box_ ? box_(true) : false;
    }

    bool online = false;

  private:
    Box box_;
};

}  // namespace quorvel::fuzz
