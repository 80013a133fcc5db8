/*
 * Compiles a pattern into one or two RE2 forms and picks, line by line, the form that suits the
 * line's encoding.
 */
#include "line_pattern.h"

#include <re2/re2.h>

#include "printable_text.h"

namespace quorvel::cli {
namespace {

std::unique_ptr<RE2> Compiled(const std::string& text, RE2::Options::Encoding encoding) {
    RE2::Options options;
    options.set_encoding(encoding);
    // Failures reach the caller through Compile's error string, so RE2 need not log them as well.
    options.set_log_errors(false);
    return std::make_unique<RE2>(text, options);
}

}  // namespace

std::optional<LinePattern> LinePattern::Compile(const std::string& text, std::string* error) {
    // A pattern that is not UTF-8 itself can only mean bytes.
    std::unique_ptr<RE2> utf8;
    if (IsUtf8(text)) {
        utf8 = Compiled(text, RE2::Options::EncodingUTF8);
        if (!utf8->ok()) {
            *error = utf8->error();
            return std::nullopt;
        }
    }
    // Needed even when the UTF-8 form exists, for lines that are not valid UTF-8.
    std::unique_ptr<RE2> bytes = Compiled(text, RE2::Options::EncodingLatin1);
    if (!bytes->ok()) {
        *error = bytes->error();
        return std::nullopt;
    }
    return LinePattern(std::move(utf8), std::move(bytes));
}

LinePattern::LinePattern(std::unique_ptr<re2::RE2> utf8, std::unique_ptr<re2::RE2> bytes)
    : utf8_(std::move(utf8)), bytes_(std::move(bytes)) {}
// Defaulted here, where RE2 is a complete type; the header only declares it, and unique_ptr cannot
// delete an incomplete type.
LinePattern::~LinePattern() = default;
LinePattern::LinePattern(LinePattern&&) noexcept = default;
LinePattern& LinePattern::operator=(LinePattern&&) noexcept = default;

bool LinePattern::Found(std::string_view line) const {
    // "é" is two bytes in UTF-8, so "^.$" matches it with the first form but not the second.
    const RE2& pattern = utf8_ && IsUtf8(line) ? *utf8_ : *bytes_;
    return RE2::PartialMatch(re2::StringPiece(line.data(), line.size()), pattern);
}

}  // namespace quorvel::cli
