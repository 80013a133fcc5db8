// --exit-on and --fail-on: a regular expression that the target's output
// lines are matched against. The target decides what those lines hold, so
// matching takes time in proportion to the line and never recurses per
// byte: a long line cannot stall the command line or overflow its stack.
#pragma once

#include <memory>
#include <optional>
#include <string>
#include <string_view>

namespace re2 {
class RE2;
}

namespace quorvel::cli {

class LinePattern {
  public:
    // The pattern, or nothing with the reason in `error` when it is not one
    // that can be matched (a syntax error, or a back-reference or look-around,
    // which cannot be matched in linear time).
    static std::optional<LinePattern> Compile(const std::string& text, std::string* error);

    ~LinePattern();
    LinePattern(LinePattern&&) noexcept;
    LinePattern& operator=(LinePattern&&) noexcept;

    // True when the pattern matches anywhere in the line. A line that is
    // valid UTF-8 is matched as UTF-8, so "." and [é] take a whole
    // character; any other line is matched as bytes, each byte a character.
    bool Found(std::string_view line) const;

  private:
    LinePattern(std::unique_ptr<re2::RE2> utf8, std::unique_ptr<re2::RE2> bytes);

    std::unique_ptr<re2::RE2> utf8_;  // none when the pattern is not UTF-8
    std::unique_ptr<re2::RE2> bytes_;
};

}  // namespace quorvel::cli
