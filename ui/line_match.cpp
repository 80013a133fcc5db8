/*
 * Looks for a plain text or a regular expression in one line at a time. The constructor prepares
 * either the expression or the plain matcher, and the other methods choose between them by the
 * same flag. An empty text or an invalid pattern is turned away before either is used.
 */
#include "line_match.h"

namespace quorvel {

LineMatch::LineMatch(const QString& text, bool pattern, bool match_case)
    : text_(text), pattern_(pattern), match_case_(match_case) {
    if (pattern_ && !text_.isEmpty()) {
        expression_.setPattern(text_);
        expression_.setPatternOptions(match_case_ ? QRegularExpression::NoPatternOption
                                                  : QRegularExpression::CaseInsensitiveOption);
        valid_ = expression_.isValid();
        if (valid_) {
            // Compiles the pattern now, not during the first lines matched.
            expression_.optimize();
        }
    } else {
        matcher_ = QStringMatcher(text_, match_case_ ? Qt::CaseSensitive : Qt::CaseInsensitive);
    }
}

QString LineMatch::error() const {
    // Plain text and an empty pattern leave valid_ true, so they give no error.
    return valid_ ? QString() : expression_.errorString();
}

bool LineMatch::Matches(const QString& line) const {
    if (empty() || !valid_) {
        return false;
    }
    if (!pattern_) {
        return matcher_.indexIn(line) >= 0;
    }
    return expression_.match(line).hasMatch();
}

QList<LineMatch::Span> LineMatch::All(const QString& line, int from) const {
    QList<Span> spans;
    if (empty() || !valid_) {
        return spans;
    }
    if (!pattern_) {
        // Each search resumes after the whole match: "aa" in "aaaa" gives spans at 0 and 2. The
        // text is not empty here, or the loop would never advance.
        for (qsizetype at = matcher_.indexIn(line, from); at >= 0;
             at = matcher_.indexIn(line, at + text_.size())) {
            spans.push_back({static_cast<int>(at), static_cast<int>(text_.size())});
        }
        return spans;
    }
    QRegularExpressionMatchIterator it = expression_.globalMatch(line, from);
    while (it.hasNext()) {
        const QRegularExpressionMatch match = it.next();
        // The pattern x* on "axb" also matches with length 0 around the x; only the span at 1 is
        // kept.
        if (match.capturedLength() > 0) {
            spans.push_back({static_cast<int>(match.capturedStart()),
                             static_cast<int>(match.capturedLength())});
        }
    }
    return spans;
}

int LineMatch::Count(const QString& line) const {
    if (empty() || !valid_) {
        return 0;
    }
    if (!pattern_) {
        // Not QString::count, which counts overlapping matches too.
        int count = 0;
        for (qsizetype at = matcher_.indexIn(line); at >= 0;
             at = matcher_.indexIn(line, at + text_.size())) {
            ++count;
        }
        return count;
    }
    // Goes through All so that the count leaves out empty matches too and agrees with the spans.
    return static_cast<int>(All(line).size());
}

}  // namespace quorvel
