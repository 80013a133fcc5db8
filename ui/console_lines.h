// What the console log keeps of each line: the bytes the target and the
// program wrote, when they arrived and from whom. A line shows as UTF-8 where
// its bytes are valid UTF-8 and as one character per byte otherwise, in the
// colours its escape sequences give; a saved log holds the bytes again.
#pragma once

#include <QString>
#include <QTextBlockUserData>
#include <QtGlobal>
#include <string>
#include <vector>

#include "core/console_escapes.h"

namespace quorvel {

// Lines the console keeps, at least; older ones give way, as in a terminal,
// a few thousand at a time.
inline constexpr int kConsoleLines = 50000;
inline constexpr int kConsoleSlack = 5000;

// Text for the console, as the link hands it over; a line feed among the
// bytes starts another line.
struct ConsoleText {
    std::string bytes;
    // The PC's clock when the link handed it over, in ms since the epoch.
    qint64 arrived_ms = 0;
    // The target's output, one stream whose colours carry on from datagram
    // to datagram; the program's own lines stand alone.
    bool from_target = false;
};

// Kept with each line (each block) of the console.
class LineData : public QTextBlockUserData {
  public:
    LineData(std::string bytes, qint64 arrived_ms, bool from_target, bool line_feed)
        : bytes(std::move(bytes)),
          arrived_ms(arrived_ms),
          from_target(from_target),
          line_feed(line_feed) {}

    // The line's bytes as they came, escapes and all, without its line feed.
    const std::string bytes;
    const qint64 arrived_ms;
    const bool from_target;
    // A line feed ended the line within its text; the end of a datagram is
    // no line feed to the escapes, which may go on in the next one.
    const bool line_feed;
    // Matches of the find bar in the line while it shows; 0 while hidden.
    int found = 0;
    // Where the line's text is not in the console's own colour.
    struct Colour {
        int start;
        int length;
        TextStyle style;
    };
    std::vector<Colour> colours;
    // Colours and find's highlights are laid over a line once it is on
    // screen; this is the find they were laid for, -1 before.
    int dressed_for = -1;
};

// The text the bytes show as: UTF-8 where they are valid UTF-8, one
// character per byte otherwise.
QString ShownText(const std::string& bytes);

// "12:34:56.789", the local time of day of an arrival.
QString ArrivalTime(qint64 arrived_ms);

}  // namespace quorvel
