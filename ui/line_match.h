// What the find bar and the line filter look for in a console line: a plain
// text or a pattern, without regard to letter case unless asked.
#pragma once

#include <QList>
#include <QRegularExpression>
#include <QString>
#include <QStringMatcher>

namespace quorvel {

class LineMatch {
  public:
    struct Span {
        int start = 0;
        int length = 0;
        bool operator==(const Span&) const = default;
    };

    // Matches nothing and is not active.
    LineMatch() = default;
    LineMatch(const QString& text, bool pattern, bool match_case);

    // Nothing to look for: a filter lets every line through, find shows none.
    bool empty() const { return text_.isEmpty(); }
    // False for a pattern that does not compile; it then matches nothing.
    bool valid() const { return valid_; }
    QString error() const;

    bool Matches(const QString& line) const;
    // The matches in `line` from `from` on, left to right, none overlapping;
    // a pattern's empty matches are not matches: nothing would show.
    QList<Span> All(const QString& line, int from = 0) const;
    int Count(const QString& line) const;

    bool operator==(const LineMatch& other) const {
        return text_ == other.text_ && pattern_ == other.pattern_ &&
               match_case_ == other.match_case_;
    }

  private:
    QString text_;
    bool pattern_ = false;
    bool match_case_ = false;
    bool valid_ = true;
    QRegularExpression expression_;
    // Plain text is looked for with its skip table made once: a flood of
    // lines is matched twice a line, by the filter and by find.
    QStringMatcher matcher_;
};

}  // namespace quorvel
