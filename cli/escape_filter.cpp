/*
 * Takes escape sequences out of text one byte at a time. Filter hands each byte to Take, which
 * either appends it to the kept text or moves the state on. The state and the length outlive the
 * call, so ESC [ 3 at the end of one text and "1mred" in the next give only "red".
 */
#include "escape_filter.h"

namespace quorvel::cli {
namespace {

constexpr char kEsc = 0x1B;
constexpr char kBel = 0x07;
// Cancel and substitute end a sequence where they stand, as on a terminal.
constexpr char kCan = 0x18;
constexpr char kSub = 0x1A;

bool IsControl(char c) {
    // Where char is signed, a byte from 0x80 up is negative and would pass for a control without
    // the cast.
    return static_cast<unsigned char>(c) < 0x20;
}

bool InRange(char c, int low, int high) {
    const int byte = static_cast<unsigned char>(c);
    return byte >= low && byte <= high;
}

}  // namespace

void EscapeFilter::Begin(State state) {
    state_ = state;
    length_ = 0;
}

std::string EscapeFilter::Filter(std::string_view text) {
    std::string kept;
    kept.reserve(text.size());
    for (const char c : text) {
        // The length counts the bytes after ESC: 4096 are followed, and the next one is taken as
        // text again. Those already dropped are not given back.
        if (state_ != State::kText && ++length_ > kLongestEscape) {
            Begin(State::kText);
        }
        Take(c, kept);
    }
    return kept;
}

void EscapeFilter::Take(char c, std::string& kept) {
    switch (state_) {
        case State::kText:
            if (c == kEsc) {
                Begin(State::kEscape);
            } else {
                kept += c;
            }
            break;
        case State::kEscape:
            if (c == '[') {
                state_ = State::kControl;
            } else if (c == ']' || c == 'P' || c == 'X' || c == '^' || c == '_') {
                // Set directly, not through Begin, so the length goes on counting from the ESC.
                state_ = State::kString;
            } else if (InRange(c, 0x20, 0x2F)) {
                state_ = State::kIntermediate;
            } else if (c == kEsc) {
                Begin(State::kEscape);
            } else if (c == kCan || c == kSub) {
                Begin(State::kText);
            } else if (IsControl(c)) {
                kept += c;  // a terminal acts on it and goes on with the sequence
            } else {
                Begin(State::kText);  // the final byte of a two-byte sequence
            }
            break;
        case State::kIntermediate:
        case State::kControl:
            if (c == kEsc) {
                Begin(State::kEscape);
            } else if (c == kCan || c == kSub) {
                Begin(State::kText);
            } else if (IsControl(c)) {
                kept += c;
            } else if (InRange(c, 0x40, 0x7E) ||
                       (state_ == State::kIntermediate && InRange(c, 0x30, 0x3F))) {
                // In ESC [ 3 1 m the digits stay inside and m ends it; in ESC ( 0 the digit itself
                // is the final byte.
                Begin(State::kText);
            }
            break;
        case State::kString:
            if (c == kBel || c == kCan || c == kSub) {
                Begin(State::kText);
            } else if (c == kEsc) {
                state_ = State::kStringEscape;
            }
            break;
        case State::kStringEscape:
            // An escape that is not the terminator ends the string and
            // begins a sequence of its own.
            Begin(State::kEscape);
            if (c == '\\') {
                Begin(State::kText);
            } else {
                // The state is kEscape by now, so this goes one call deep.
                Take(c, kept);
            }
            break;
    }
}

}  // namespace quorvel::cli
