/*
 * Finds the known words closest to a mistyped one and phrases them as a question; beginnings are
 * tried first, and edit distance only when no candidate begins with the word.
 */
#include "nearest_word.h"

#include <algorithm>
#include <cctype>

namespace quorvel::cli {
namespace {

// Edits from one word to the other, a swap of neighbours counting as one;
// letter case aside.
std::size_t Distance(std::string_view a, std::string_view b) {
    const auto same = [](char x, char y) {
        return std::tolower(static_cast<unsigned char>(x)) ==
               std::tolower(static_cast<unsigned char>(y));
    };
    // d[i][j] holds the edits between the first i letters of a and the first j of b, so row and
    // column 0 are plain lengths.
    std::vector<std::vector<std::size_t>> d(a.size() + 1, std::vector<std::size_t>(b.size() + 1));
    for (std::size_t i = 0; i <= a.size(); ++i) {
        d[i][0] = i;
    }
    for (std::size_t j = 0; j <= b.size(); ++j) {
        d[0][j] = j;
    }
    for (std::size_t i = 1; i <= a.size(); ++i) {
        for (std::size_t j = 1; j <= b.size(); ++j) {
            const std::size_t cost = same(a[i - 1], b[j - 1]) ? 0 : 1;
            d[i][j] = std::min({d[i - 1][j] + 1, d[i][j - 1] + 1, d[i - 1][j - 1] + cost});
            // Makes "rnu" one edit from "run" instead of two changed letters.
            if (i > 1 && j > 1 && same(a[i - 1], b[j - 2]) && same(a[i - 2], b[j - 1])) {
                d[i][j] = std::min(d[i][j], d[i - 2][j - 2] + 1);
            }
        }
    }
    return d[a.size()][b.size()];
}

}  // namespace

std::vector<std::string> NearestWords(std::string_view word,
                                      const std::vector<std::string>& candidates) {
    std::vector<std::string> found;
    if (word.empty()) {
        return found;
    }
    for (const std::string& candidate : candidates) {
        // Strictly longer, so an equal word is no completion; unlike Distance, this comparison
        // heeds letter case.
        if (candidate.size() > word.size() && candidate.compare(0, word.size(), word) == 0) {
            found.push_back(candidate);
        }
    }
    if (!found.empty()) {
        return found;
    }
    const std::size_t most = word.size() <= 3 ? 1 : 2;
    // Starts one above the limit, so the first candidate within it becomes the best; later ties
    // are added, and a closer one clears the list.
    std::size_t best = most + 1;
    for (const std::string& candidate : candidates) {
        const std::size_t distance = Distance(word, candidate);
        if (distance < best) {
            best = distance;
            found.clear();
        }
        if (distance == best && distance <= most) {
            found.push_back(candidate);
        }
    }
    return found;
}

std::string DidYouMean(const std::vector<std::string>& words) {
    if (words.empty()) {
        return {};
    }
    std::string text = " Did you mean ";
    for (std::size_t i = 0; i < words.size(); ++i) {
        if (i > 0) {
            // Three words read "'a', 'b' or 'c'".
            text += i + 1 == words.size() ? " or " : ", ";
        }
        text += "'" + words[i] + "'";
    }
    return text + "?";
}

}  // namespace quorvel::cli
