#include "line_pattern.h"

#include <re2/re2.h>

namespace quorvel::cli {

std::optional<LinePattern> LinePattern::Compile(const std::string& text, std::string* error) {
    RE2::Options options;
    // Bytes, not UTF-8: the target's text need not be UTF-8, and a pattern
    // written in UTF-8 still matches the same bytes in a line.
    options.set_encoding(RE2::Options::EncodingLatin1);
    options.set_log_errors(false);
    auto compiled = std::make_unique<RE2>(text, options);
    if (!compiled->ok()) {
        *error = compiled->error();
        return std::nullopt;
    }
    return LinePattern(std::move(compiled));
}

LinePattern::LinePattern(std::unique_ptr<re2::RE2> compiled) : compiled_(std::move(compiled)) {}
LinePattern::~LinePattern() = default;
LinePattern::LinePattern(LinePattern&&) noexcept = default;
LinePattern& LinePattern::operator=(LinePattern&&) noexcept = default;

bool LinePattern::Found(std::string_view line) const {
    return RE2::PartialMatch(re2::StringPiece(line.data(), line.size()), *compiled_);
}

}  // namespace quorvel::cli
