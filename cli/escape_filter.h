// The target's output as plain text: terminal escape sequences (colours,
// cursor moves, titles) taken out, the rest handed on as it is. A sequence
// may be cut across datagrams, so the filter keeps its place between them.
#pragma once

#include <cstddef>
#include <string>
#include <string_view>

namespace quorvel::cli {

// The longest sequence followed: one that runs on without its end is taken
// for text gone wrong, and the filter starts afresh after it.
inline constexpr std::size_t kLongestEscape = 4096;

class EscapeFilter {
  public:
    // `text` without the sequences in it and the parts of those that began
    // in earlier texts.
    std::string Filter(std::string_view text);

  private:
    enum class State {
        kText,
        kEscape,        // after ESC
        kIntermediate,  // ESC and intermediate bytes, waiting for the final one
        kControl,       // a control sequence: ESC [
        kString,        // OSC, DCS, SOS, PM, APC: up to BEL or ESC backslash
        kStringEscape,  // ESC inside a string
    };

    void Begin(State state);
    void Take(char c, std::string& kept);

    State state_ = State::kText;
    std::size_t length_ = 0;  // bytes of the sequence under way
};

}  // namespace quorvel::cli
