// Escape sequences in the target's text output. Homebrew programs colour
// their output with SGR sequences (ESC [ ... m); those set the style of the
// text that follows, and every other sequence (cursor moves, titles, ...) is
// taken out. The text comes in pieces, a datagram at a time, and a sequence
// may be cut between two of them: the state is kept from one piece to the
// next, so one object follows one stream.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

namespace quorvel {

// The style SGR sequences set: one of the 16 colours (0-7 normal, 8-15
// bright) or -1 for the console's own, and bold.
struct TextStyle {
    std::int8_t foreground = -1;
    std::int8_t background = -1;
    bool bold = false;

    bool operator==(const TextStyle&) const = default;
};

struct StyledRun {
    std::string text;
    TextStyle style;
};

class ConsoleEscapes {
  public:
    // The piece's text with every escape sequence taken out. A line feed is
    // always kept, even in the middle of a sequence, so the lines of the text
    // are those of the bytes; so are the other controls a terminal carries
    // out in the middle of a sequence (outside a string such as a title).
    // Bytes from 0x80 up are text, never part of a sequence, so UTF-8 passes
    // whole.
    std::string Strip(std::string_view piece);
    // The same text in runs of one style each, in order; empty runs are left
    // out.
    std::vector<StyledRun> Runs(std::string_view piece);

    // The style the next text will have.
    const TextStyle& style() const { return style_; }
    // Back to the console's own style, with no sequence begun.
    void Reset() { *this = ConsoleEscapes(); }

  private:
    enum class State : std::uint8_t { kText, kEscape, kEscapeMiddle, kCsi, kString, kStringEscape };

    // What becomes of a byte: shown, hidden, or looked at again now that
    // the sequence it could not belong to is over.
    enum class Action : std::uint8_t { kShow, kHide, kAgain };

    // Calls `text` with each stretch of shown text, in order.
    template <class Text>
    void Scan(std::string_view piece, Text&& text);
    // An ESC: a sequence begins, whatever was under way.
    void Begin();
    Action Step(unsigned char byte);
    Action TakeEscapeByte(unsigned char byte);
    void TakeCsiByte(unsigned char byte);
    void ApplySgr();

    State state_ = State::kText;
    TextStyle style_;
    // The parameters of the CSI sequence being read; more than fit are
    // dropped.
    static constexpr std::size_t kMaxParams = 16;
    std::uint16_t params_[kMaxParams] = {};
    std::uint8_t param_count_ = 0;
    bool csi_plain_ = true;  // no private marker and no intermediate byte
    // A sequence that never ends (a title without its terminator, an ESC [
    // before a table of numbers) would hide the text after it; past this
    // many bytes it is given up and text shows again.
    static constexpr std::uint32_t kMaxSequenceBytes = 4096;
    std::uint32_t sequence_bytes_ = 0;
};

// The text without escapes, for a text that stands alone.
std::string StripEscapes(std::string_view text);

}  // namespace quorvel
