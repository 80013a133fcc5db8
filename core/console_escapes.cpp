#include "core/console_escapes.h"

#include <algorithm>

namespace quorvel {
namespace {

constexpr unsigned char kEsc = 0x1b;
constexpr unsigned char kBel = 0x07;
// CAN and SUB cancel a sequence under way.
constexpr unsigned char kCan = 0x18;
constexpr unsigned char kSub = 0x1a;
constexpr std::uint16_t kMaxParamValue = 9999;

bool IsC0(unsigned char byte) {
    return byte < 0x20;
}

}  // namespace

template <class Text>
void ConsoleEscapes::Scan(std::string_view piece, Text&& text) {
    std::size_t shown_from = 0;
    for (std::size_t i = 0; i < piece.size(); ++i) {
        if (state_ == State::kText) {
            // Text runs to the next escape: most lines hold none at all.
            i = piece.find(static_cast<char>(kEsc), i);
            if (i == std::string_view::npos) {
                break;
            }
        }
        const auto byte = static_cast<unsigned char>(piece[i]);
        Action action = Step(byte);
        if (action == Action::kAgain) {
            action = Step(byte);
        }
        if (action == Action::kHide) {
            if (i > shown_from) {
                text(piece.substr(shown_from, i - shown_from));
            }
            shown_from = i + 1;
        }
    }
    if (piece.size() > shown_from) {
        text(piece.substr(shown_from));
    }
}

void ConsoleEscapes::Begin() {
    state_ = State::kEscape;
    sequence_bytes_ = 0;
}

ConsoleEscapes::Action ConsoleEscapes::Step(unsigned char byte) {
    if (state_ == State::kText) {
        if (byte == kEsc) {
            Begin();
            return Action::kHide;
        }
        return Action::kShow;
    }
    if (++sequence_bytes_ > kMaxSequenceBytes) {
        state_ = State::kText;
        return Action::kAgain;
    }
    if (byte == kCan || byte == kSub) {
        state_ = State::kText;
        return Action::kHide;
    }
    if (byte == '\n') {
        // Lines stay lines; a string sequence does not reach over one.
        if (state_ == State::kString || state_ == State::kStringEscape) {
            state_ = State::kText;
        }
        return Action::kShow;
    }
    switch (state_) {
        case State::kText:
            break;
        case State::kEscape:
        case State::kEscapeMiddle:
            return TakeEscapeByte(byte);
        case State::kCsi:
            if (byte >= 0x80) {
                state_ = State::kText;
                return Action::kAgain;
            }
            if (IsC0(byte) && byte != kEsc) {
                return Action::kShow;  // carried out in the middle, as a terminal does
            }
            TakeCsiByte(byte);
            return Action::kHide;
        case State::kString:
            if (byte == kBel) {
                state_ = State::kText;
            } else if (byte == kEsc) {
                state_ = State::kStringEscape;
            }
            return Action::kHide;
        case State::kStringEscape:
            // ESC \ ends the string; any other ESC begins a new sequence.
            if (byte == '\\') {
                state_ = State::kText;
                return Action::kHide;
            }
            Begin();
            return TakeEscapeByte(byte);
    }
    return Action::kShow;
}

ConsoleEscapes::Action ConsoleEscapes::TakeEscapeByte(unsigned char byte) {
    if (byte >= 0x80) {
        // Not a sequence: the ESC alone goes, the byte is text.
        state_ = State::kText;
        return Action::kAgain;
    }
    if (byte == kEsc) {
        Begin();
    } else if (IsC0(byte)) {
        return Action::kShow;  // carried out in the middle, as a terminal does
    } else if (state_ == State::kEscape && byte == '[') {
        state_ = State::kCsi;
        param_count_ = 0;
        std::fill(std::begin(params_), std::end(params_), 0);
        csi_plain_ = true;
    } else if (state_ == State::kEscape &&
               (byte == ']' || byte == 'P' || byte == 'X' || byte == '^' || byte == '_')) {
        state_ = State::kString;
    } else if (byte >= 0x20 && byte <= 0x2f) {
        state_ = State::kEscapeMiddle;
    } else {
        state_ = State::kText;  // the final byte: the sequence is over
    }
    return Action::kHide;
}

void ConsoleEscapes::TakeCsiByte(unsigned char byte) {
    if (byte == kEsc) {
        Begin();
    } else if (byte >= '0' && byte <= '9') {
        if (param_count_ == 0) {
            param_count_ = 1;
        }
        if (param_count_ <= kMaxParams) {
            std::uint16_t& value = params_[param_count_ - 1];
            value = static_cast<std::uint16_t>(
                std::min<int>(value * 10 + (byte - '0'), kMaxParamValue));
        }
    } else if (byte == ';' || byte == ':') {
        // An empty first parameter counts as 0, as an empty last one does.
        param_count_ = static_cast<std::uint8_t>(
            std::min<int>((param_count_ == 0 ? 1 : param_count_) + 1, kMaxParams + 1));
    } else if (byte >= 0x3c && byte <= 0x3f) {
        csi_plain_ = false;  // a private sequence, such as ESC [ ? 25 l
    } else if (byte >= 0x20 && byte <= 0x2f) {
        csi_plain_ = false;
    } else if (byte >= 0x40 && byte <= 0x7e) {
        if (byte == 'm' && csi_plain_) {
            ApplySgr();
        }
        state_ = State::kText;
    }
}

void ConsoleEscapes::ApplySgr() {
    const int count = std::min<int>(param_count_ == 0 ? 1 : param_count_, kMaxParams);
    for (int i = 0; i < count; ++i) {
        const int p = params_[i];
        if (p == 0) {
            style_ = TextStyle();
        } else if (p == 1) {
            style_.bold = true;
        } else if (p == 22) {
            style_.bold = false;
        } else if (p >= 30 && p <= 37) {
            style_.foreground = static_cast<std::int8_t>(p - 30);
        } else if (p == 39) {
            style_.foreground = -1;
        } else if (p >= 40 && p <= 47) {
            style_.background = static_cast<std::int8_t>(p - 40);
        } else if (p == 49) {
            style_.background = -1;
        } else if (p >= 90 && p <= 97) {
            style_.foreground = static_cast<std::int8_t>(p - 90 + 8);
        } else if (p >= 100 && p <= 107) {
            style_.background = static_cast<std::int8_t>(p - 100 + 8);
        } else if ((p == 38 || p == 48) && i + 1 < count) {
            // 256 colours (5;n) and true colour (2;r;g;b): the first 16 of
            // the 256 are the 16 colours; the others are not shown, but their
            // numbers are not taken for parameters of their own.
            std::int8_t& colour = p == 38 ? style_.foreground : style_.background;
            if (params_[i + 1] == 5 && i + 2 < count) {
                if (params_[i + 2] < 16) {
                    colour = static_cast<std::int8_t>(params_[i + 2]);
                }
                i += 2;
            } else if (params_[i + 1] == 2) {
                i += 4;
            } else {
                i += 1;
            }
        }
    }
}

std::string ConsoleEscapes::Strip(std::string_view piece) {
    std::string out;
    out.reserve(piece.size());
    Scan(piece, [&out](std::string_view text) { out.append(text); });
    return out;
}

std::vector<StyledRun> ConsoleEscapes::Runs(std::string_view piece) {
    std::vector<StyledRun> runs;
    Scan(piece, [&](std::string_view text) {
        if (!runs.empty() && runs.back().style == style_) {
            runs.back().text.append(text);
        } else {
            if (runs.size() == 1) {
                runs.reserve(8);  // a coloured line is seldom only two runs
            }
            runs.push_back({std::string(text), style_});
        }
    });
    return runs;
}

std::string StripEscapes(std::string_view text) {
    return ConsoleEscapes().Strip(text);
}

}  // namespace quorvel
