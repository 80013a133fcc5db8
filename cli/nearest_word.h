// Suggestions for a mistyped command or option.
#pragma once

#include <string>
#include <string_view>
#include <vector>

namespace quorvel::cli {

// The candidates a mistyped `word` most likely meant: those that begin with
// it (a word cut short), else those the fewest edits away (a letter wrong,
// missing, extra, or two swapped), at most two edits and fewer for a short
// word. Empty when none is that near.
std::vector<std::string> NearestWords(std::string_view word,
                                      const std::vector<std::string>& candidates);

// " Did you mean 'a'?" or " Did you mean 'a' or 'b'?"; empty for none.
std::string DidYouMean(const std::vector<std::string>& words);

}  // namespace quorvel::cli
