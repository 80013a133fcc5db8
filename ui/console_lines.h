// The console log's lines keep the bytes the target and the program wrote.
// A line shows as UTF-8 where its bytes are valid UTF-8 and as one character
// per byte otherwise, and a saved log holds those same bytes again.
#pragma once

#include <QByteArray>
#include <QString>
#include <string>
#include <vector>

class QPlainTextEdit;

namespace quorvel {

// Lines the console keeps, at least; older ones give way, as in a terminal,
// a few thousand at a time.
inline constexpr int kConsoleLines = 50000;
inline constexpr int kConsoleSlack = 5000;

// The text the bytes show as: UTF-8 where they are valid UTF-8, one
// character per byte otherwise.
QString ShownText(const std::string& bytes);

// Adds the bytes as a new line at the end of the console; a line feed among
// them starts another line, as it does on screen.
void AppendConsoleLine(QPlainTextEdit* console, const std::string& bytes);
// The same for many lines at once, in one edit of the console: a burst of
// output is laid out and drawn once, not line by line.
void AppendConsoleLines(QPlainTextEdit* console, const std::vector<std::string>& lines);

// Keeps the last `keep` lines once the console holds `keep` + `slack`: the
// oldest give way many at a time, which costs far less than one by one.
// True when lines gave way.
bool TrimConsole(QPlainTextEdit* console, int keep, int slack);

// The whole console as a saved log, every line ended by CR LF. A line as it
// arrived is written as its own bytes; a line the user typed or changed is
// written as UTF-8, or one byte per character when it came as such and
// still fits.
QByteArray ConsoleLogBytes(const QPlainTextEdit* console);

}  // namespace quorvel
