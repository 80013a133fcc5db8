// The console log: read-only text that can be selected and copied, the
// target's colours, arrival times in a gutter, a filter that hides the lines
// that do not match, and the find bar's count. It keeps a bounded number of
// lines.
#pragma once

#include <QByteArray>
#include <QList>
#include <QPlainTextEdit>
#include <QTextBlock>
#include <functional>
#include <vector>

#include "console_lines.h"
#include "core/console_escapes.h"
#include "line_match.h"

class QAction;

namespace quorvel {

class ConsoleView : public QPlainTextEdit {
  public:
    explicit ConsoleView(QWidget* parent);

    // Adds the texts at the end, in one edit: a burst of output is laid out
    // and drawn once, not line by line. The view follows the end if it did.
    void AppendTexts(const std::vector<ConsoleText>& texts);
    // Keeps the last `keep` lines once there are `keep` + `slack`: the oldest
    // give way many at a time, which costs far less than one by one. True
    // when lines gave way.
    bool Trim(int keep, int slack);
    void ClearLines();

    // The whole log, every line (shown or filtered out) ended by CR LF, each
    // as its own bytes; the arrival times lead the lines while they show.
    QByteArray LogBytes(bool keep_escapes) const;

    void ShowTimes(bool shown);
    bool TimesShown() const { return times_shown_; }

    // Shows only the lines that match; an empty match shows them all again.
    void SetFilter(const LineMatch& filter);
    const LineMatch& filter() const { return filter_; }
    int ShownLines() const { return shown_lines_; }

    // What the find bar looks for: its matches in the shown lines are counted
    // as lines come and go.
    void SetFind(const LineMatch& find);
    const LineMatch& find() const { return find_; }
    int FoundCount() const { return found_; }

    // The shown lines on screen, top to bottom.
    QList<QTextBlock> BlocksOnScreen() const;

    // Run by the context menu; the window gives them their work and binds
    // the keys the menu shows.
    std::function<void()> on_find;
    std::function<void()> on_filter;
    std::function<void()> on_clear;
    std::function<void()> on_save;
    // After lines came, went or were hidden, and after scrolling.
    std::function<void()> on_changed;
    // The arrival-time switch, in the menu and on its key.
    QAction* times_action = nullptr;

  protected:
    void contextMenuEvent(QContextMenuEvent* event) override;
    void resizeEvent(QResizeEvent* event) override;
    QMimeData* createMimeDataFromSelection() const override;

  private:
    class Gutter;
    friend class Gutter;

    void PaintGutter(QPaintEvent* event);
    int GutterWidth() const;
    void PlaceGutter();
    struct LineFrom {
        qint64 arrived_ms;
        bool target;
        bool line_feed;
    };
    void InsertLine(QTextCursor& cursor, const std::string& bytes,
                    const std::vector<StyledRun>& runs, LineFrom from);
    // The line's visibility and find count, for a new line or a new filter;
    // `text` is what the block shows.
    void TakeIn(QTextBlock block, const QString& text);
    // Lays the colours and find's highlights over the lines on screen that
    // do not have them yet: a flood of lines that scroll past unseen costs
    // no formats.
    void DressLinesOnScreen();
    void Changed();

    Gutter* gutter_ = nullptr;
    bool times_shown_ = false;
    // The target's colours carry on from datagram to datagram.
    ConsoleEscapes target_escapes_;
    LineMatch filter_;
    LineMatch find_;
    // Counts the finds set, so a line knows whether its highlights are stale.
    int find_number_ = 0;
    int found_ = 0;
    int shown_lines_ = 0;
    // While a batch goes in, its scrolling is part of the one change it makes.
    bool appending_ = false;
};

}  // namespace quorvel
