/*
 * Runs LineMatch over short lines and compares the spans it reports with spans worked out by hand.
 * One table feeds the same line to All, Count and Matches, so the three have to agree on every
 * row. The other tests cover a search that starts part way into the line, and searches that can
 * match nothing because they are empty or their pattern does not parse.
 */
#include <gtest/gtest.h>

#include "line_match.h"

namespace quorvel {
namespace {

using Span = LineMatch::Span;

TEST(LineMatchTest, FindsEachMatchOnceLeftToRight) {
    const struct {
        const char* text;
        bool pattern;
        bool match_case;
        const char* line;
        // Each span is {start, length} in QString characters, not UTF-8 bytes: in "ÄRGER und
        // Ärger" the second word starts at 10, though its byte offset is 11.
        QList<Span> spans;
    } cases[] = {
        {"line", false, false, "Line one, LINE two, line three", {{0, 4}, {10, 4}, {20, 4}}},
        {"line", false, true, "Line one, LINE two, line three", {{20, 4}}},
        // Letters beyond ASCII fold too.
        {"ärger", false, false, "ÄRGER und Ärger", {{0, 5}, {10, 5}}},
        // Matches do not overlap.
        {"aa", false, false, "aaaaa", {{0, 2}, {2, 2}}},
        {"x", false, false, "", {}},
        {"needle longer than the line", false, false, "needle", {}},
        {"l[io]ne?", true, false, "LINE lone lin", {{0, 4}, {5, 4}, {10, 3}}},
        {"l[io]ne", true, true, "LINE lone", {{5, 4}}},
        // An empty match would highlight nothing and is no match.
        {"z*", true, false, "abz", {{2, 1}}},
    };
    for (const auto& c : cases) {
        const LineMatch match(QString::fromUtf8(c.text), c.pattern, c.match_case);
        const QString line = QString::fromUtf8(c.line);
        SCOPED_TRACE(std::string(c.text) + " in " + c.line);
        EXPECT_EQ(match.All(line), c.spans);
        EXPECT_EQ(match.Count(line), c.spans.size());
        EXPECT_EQ(match.Matches(line), !c.spans.isEmpty());
    }
}

TEST(LineMatchTest, AllStartsWhereAsked) {
    const LineMatch plain("ab", false, false);
    // A start of 1 passes over the match at 0, and the spans still count from the beginning of the
    // line.
    EXPECT_EQ(plain.All("ab ab ab", 1), (QList<Span>{{3, 2}, {6, 2}}));
    const LineMatch pattern("a.", true, false);
    // Position 4 is the "b" of the second "ab", so that match, begun at 3, is not reported.
    EXPECT_EQ(pattern.All("ab ab ab", 4), (QList<Span>{{6, 2}}));
}

TEST(LineMatchTest, NothingToLookForOrABadPatternMatchesNothing) {
    for (const LineMatch& match :
         {LineMatch(), LineMatch("", false, false), LineMatch("(unclosed", true, false)}) {
        // The line holds the text "(unclosed" itself, so a broken pattern that fell back to a
        // plain search would be caught here.
        EXPECT_FALSE(match.Matches("(unclosed and more"));
        EXPECT_EQ(match.Count("(unclosed and more"), 0);
        EXPECT_TRUE(match.All("(unclosed and more").isEmpty());
    }
    EXPECT_FALSE(LineMatch("(unclosed", true, false).valid());
    EXPECT_FALSE(LineMatch("(unclosed", true, false).error().isEmpty());
    EXPECT_TRUE(LineMatch("(unclosed", false, false).valid());
    EXPECT_TRUE(LineMatch("(unclosed", false, false).Matches("an (unclosed bracket"));
}

}  // namespace
}  // namespace quorvel
