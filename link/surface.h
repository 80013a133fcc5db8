// The link's only way to reach the user. The main window, the command-line
// front end and the tests' recorder each implement it.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

namespace quorvel {

// How far a tracked load has come, in the whole KiB the link counts (the
// window draws its bar from these) and in bytes (for a finer display).
struct LoadProgress {
    std::int32_t sent_kb = 0;
    std::int32_t file_kb = 0;
    std::int64_t sent_bytes = 0;
    std::int64_t file_bytes = 0;

    bool operator==(const LoadProgress&) const = default;
};

class MainSurface {
  public:
    virtual ~MainSurface() = default;

    // Adds one line at the end of the console log; the text is 8-bit, as the
    // target and the link produce it. The program's own lines come here,
    // the target's output through AppendOutput: the window shows both in
    // its console, a terminal writes them to different streams.
    virtual void AppendLine(const std::string& text) = 0;
    virtual void AppendOutput(const std::string& text) = 0;
    virtual void ClearLog() = 0;
    // Each datagram of the target's text as it came, before the console's
    // rule; a front end that hands the text on to others takes it here.
    virtual void TargetText(std::string_view /*text*/) {}

    // Shows or hides the nine target buttons and the online picture; does
    // nothing when the online picture already has the wanted visibility.
    virtual void SetOnline(bool online) = 0;

    // All zero empties the bar.
    virtual void SetProgress(const LoadProgress& progress) = 0;
    virtual void SetSpeedText(const std::string& text) = 0;
    virtual void ShowSpeed(bool visible) = 0;

    // Modal boxes; timers keep ticking while one is open.
    virtual void MessageBox(const std::string& caption, const std::string& text) = 0;
    virtual bool AskYesNo(const std::string& caption, const std::string& text) = 0;

    // Brings the front end's window to the front; false when it has none.
    virtual bool Present() { return false; }
};

}  // namespace quorvel
