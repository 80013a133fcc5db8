/*
 * Drives the console's search and line filter from one row of fields and buttons. The fields
 * become LineMatch objects that the console applies and counts, while the bar keeps the current
 * match as a cursor with its number among all matches. Moving to a match scrolls the console, and
 * the console reports scrolling and changed lines back through on_changed, which refreshes the
 * count and the highlight. Most of the work is skipped while the bar is hidden, so it has to be
 * shown before a match is applied.
 */
#include "find_bar.h"

#include <QGuiApplication>
#include <QHBoxLayout>
#include <QKeyEvent>
#include <QShortcut>
#include <QTextBlock>
#include <QTextDocument>

#include "look.h"

namespace quorvel {
namespace {

constexpr int kFilterPauseMs = 150;
const QColor kCurrentBack(0xff, 0x9f, 0x1c);
const QColor kCurrentText(0x07, 0x0d, 0x18);

QToolButton* AddToggle(QWidget* bar, QHBoxLayout* row, const char* name, const QString& text,
                       const QString& hint, bool checkable) {
    auto* button = new QToolButton(bar);
    button->setObjectName(name);
    button->setText(text);
    button->setToolTip(hint);
    button->setCheckable(checkable);
    button->setAutoRaise(true);
    // Without focus of its own, a clicked button leaves the caret in the field being typed in.
    button->setFocusPolicy(Qt::NoFocus);
    row->addWidget(button);
    return button;
}

QLineEdit* AddField(QWidget* bar, QHBoxLayout* row, const char* name, const QString& hint) {
    auto* field = new QLineEdit(bar);
    field->setObjectName(name);
    field->setPlaceholderText(hint);
    // The stretch lets the two fields share the spare width while the buttons keep their size.
    row->addWidget(field, 1);
    return field;
}

// Null for a block that carries no data, so callers test the result.
LineData* DataOf(const QTextBlock& block) {
    return static_cast<LineData*>(block.userData());
}

// Span offsets count from the start of the line: in a block at 100, a span at 4 of length 3
// selects 104 to 107. The first setPosition places the anchor, the second drags the selection from
// it.
QTextCursor Span(const QTextBlock& block, const LineMatch::Span& span) {
    QTextCursor cursor(block);
    cursor.setPosition(block.position() + span.start);
    cursor.setPosition(block.position() + span.start + span.length, QTextCursor::KeepAnchor);
    return cursor;
}

}  // namespace

FindBar::FindBar(QWidget* parent, ConsoleView* console)
    : QWidget(parent), console_(console), filter_timer_(new QTimer(this)) {
    setObjectName("find_bar");
    setAutoFillBackground(true);
    QPalette palette = console->palette();
    palette.setColor(QPalette::Window, QColor(0x0b, 0x13, 0x22));
    palette.setColor(QPalette::WindowText, QColor(0x9f, 0xb6, 0xcc));
    palette.setColor(QPalette::ButtonText, QColor(0xd4, 0xe6, 0xf5));
    palette.setColor(QPalette::PlaceholderText, QColor(0x5f, 0x7a, 0x99));
    setPalette(palette);
    setFont(DialogFont());

    auto* row = new QHBoxLayout(this);
    row->setContentsMargins(4, 2, 2, 2);
    row->setSpacing(3);
    e_find = AddField(this, row, "e_find", "Find");
    but_previous = AddToggle(this, row, "but_previous", QString::fromUtf8("\u25b2"),
                             "Previous match (Shift+F3)", false);
    but_next =
        AddToggle(this, row, "but_next", QString::fromUtf8("\u25bc"), "Next match (F3)", false);
    lab_count = new QLabel(this);
    lab_count->setObjectName("lab_count");
    lab_count->setMinimumWidth(64);
    row->addWidget(lab_count);
    e_filter = AddField(this, row, "e_filter", "Show only lines with...");
    but_case = AddToggle(this, row, "but_case", "Aa", "Match case", true);
    but_pattern = AddToggle(this, row, "but_pattern", ".*",
                            "A pattern (regular expression) rather than plain text", true);
    but_close = AddToggle(this, row, "but_close", QString::fromUtf8("\u2715"),
                          "Close (Escape): every line shows again", false);

    filter_timer_->setSingleShot(true);
    filter_timer_->setInterval(kFilterPauseMs);
    connect(filter_timer_, &QTimer::timeout, this, [this] { ApplyFilter(); });

    connect(e_find, &QLineEdit::textChanged, this, [this] { ApplyFind(); });
    connect(e_find, &QLineEdit::returnPressed, this,
            [this] { Move(!(QGuiApplication::keyboardModifiers() & Qt::ShiftModifier)); });
    // Each change restarts the timer, so the filter runs over the log once typing has paused, not
    // at every letter. Return applies it without the wait, and the find field never waits.
    connect(e_filter, &QLineEdit::textChanged, filter_timer_, qOverload<>(&QTimer::start));
    connect(e_filter, &QLineEdit::returnPressed, this, [this] { ApplyFilter(); });
    for (QToolButton* option : {but_case, but_pattern}) {
        // Both fields share these options. The filter goes first, as matches are counted in the
        // lines it shows.
        connect(option, &QToolButton::toggled, this, [this] {
            ApplyFilter();
            ApplyFind();
        });
    }
    connect(but_next, &QToolButton::clicked, this, [this] { Next(); });
    connect(but_previous, &QToolButton::clicked, this, [this] { Previous(); });
    connect(but_close, &QToolButton::clicked, this, [this] { Close(); });
    // From anywhere in the window while the bar shows, the console too;
    // otherwise the key is left alone.
    escape_ = new QShortcut(QKeySequence(Qt::Key_Escape), parent);
    escape_->setContext(Qt::WindowShortcut);
    escape_->setEnabled(false);
    connect(escape_, &QShortcut::activated, this, [this] { Close(); });

    // The hook holds one function, so assigning it elsewhere would cut the bar off from the
    // console's changes.
    console_->on_changed = [this] { ConsoleChanged(); };
    hide();
}

void FindBar::OpenFind() {
    Open(e_find);
}

void FindBar::OpenFilter() {
    Open(e_filter);
}

void FindBar::Open(QLineEdit* field) {
    // isHidden asks about the bar itself; isVisible would also be false while the window is not on
    // screen.
    if (isHidden()) {
        show();
        escape_->setEnabled(true);
        // Needs the show above, as both calls do nothing on a hidden bar. The fields keep their
        // text through Close, so the last filter and search come back here.
        ApplyFilter();
        ApplyFind();
        if (on_visibility) {
            on_visibility();
        }
    }
    field->setFocus();
    field->selectAll();
}

void FindBar::Close() {
    if (isHidden()) {
        return;
    }
    filter_timer_->stop();
    // Hidden before the matches are reset, so that ConsoleChanged returns at once if the resets
    // report a change.
    hide();
    escape_->setEnabled(false);
    console_->SetFind(LineMatch());
    console_->SetFilter(LineMatch());
    current_ = QTextCursor();
    current_index_ = 0;
    console_->setExtraSelections({});
    console_->setFocus();
    if (on_visibility) {
        on_visibility();
    }
}

void FindBar::Next() {
    // Opening applies the text left in the field, which gives Move its matches to walk.
    if (isHidden()) {
        OpenFind();
    }
    Move(true);
}

void FindBar::Previous() {
    if (isHidden()) {
        OpenFind();
    }
    Move(false);
}

LineMatch FindBar::MatchFor(const QString& text) const {
    return LineMatch(text, but_pattern->isChecked(), but_case->isChecked());
}

void FindBar::ApplyFind() {
    if (isHidden()) {
        return;
    }
    const LineMatch find = MatchFor(e_find->text());
    // An unchanged search keeps the current match and its number instead of starting over.
    if (find == console_->find()) {
        return;
    }
    current_ = QTextCursor();
    current_index_ = 0;
    console_->SetFind(find);
    ShowCount();
}

void FindBar::ApplyFilter() {
    // A pending run is dropped first, or Return and the option buttons would be followed by a
    // second one.
    filter_timer_->stop();
    if (!isHidden()) {
        console_->SetFilter(MatchFor(e_filter->text()));
    }
}

// From the match selected now, or from the top of the screen.
void FindBar::Move(bool forward) {
    if (console_->FoundCount() == 0) {
        return;
    }
    QTextDocument* document = console_->document();
    int from = 0;
    if (current_.hasSelection()) {
        // Going forward starts behind the current match so that it is not found again; going back
        // looks for matches that begin before its start.
        from = forward ? current_.selectionEnd() : current_.selectionStart();
    } else {
        const QList<QTextBlock> screen = console_->BlocksOnScreen();
        if (!screen.isEmpty()) {
            // A block's length counts its separator: "abc" at 200 has length 4, so a backward
            // search starts at 203, the end of the text.
            from = forward ? screen.front().position()
                           : screen.back().position() + screen.back().length() - 1;
        }
    }
    const QTextBlock start = document->findBlock(from);
    const int offset = from - start.position();
    // Every line once, round the end, and the first line again for the
    // matches on the other side of where the search began.
    QTextBlock block = start;
    // Of three lines, starting in the second, a forward search visits 2, 3, 1 and 2 again. If the
    // sole match is the current one at 4 to 7, offset is 7: the first visit rejects it as 4 < 7,
    // and the last accepts it for the same reason, so the search comes back to it.
    for (int seen = 0; seen <= document->blockCount(); ++seen) {
        const LineData* data = DataOf(block);
        // The stored count spares matching the text of lines that hold nothing.
        if (block.isVisible() && data != nullptr && data->found > 0) {
            const QList<LineMatch::Span> spans = console_->find().All(block.text());
            const bool here = seen == 0;
            const bool again = seen == document->blockCount();
            if (forward) {
                for (const LineMatch::Span& span : spans) {
                    if ((!here || span.start >= offset) && (!again || span.start < offset)) {
                        Select(Span(block, span));
                        return;
                    }
                }
            } else {
                for (auto it = spans.rbegin(); it != spans.rend(); ++it) {
                    if ((!here || it->start < offset) && (!again || it->start >= offset)) {
                        Select(Span(block, *it));
                        return;
                    }
                }
            }
        }
        block = forward ? block.next() : block.previous();
        if (!block.isValid()) {
            block = forward ? document->firstBlock() : document->lastBlock();
        }
    }
}

void FindBar::Select(const QTextCursor& match) {
    current_ = match;
    // Text added right after the match is not part of it.
    current_.setKeepPositionOnInsert(true);
    current_index_ = IndexOf(match);
    current_block_ = console_->document()->findBlock(match.selectionStart()).blockNumber();
    QTextCursor at(match);
    at.setPosition(match.selectionStart());
    // Can scroll the console, which calls ConsoleChanged before this returns, so the current
    // match, its number and its block are set beforehand. The cursor carries no selection; the
    // highlight marks the match instead.
    console_->setTextCursor(at);
    console_->centerCursor();
    ShowCount();
    Highlight();
}

// Counts from 1, adding the stored counts of the lines above to the earlier matches in its own
// line. With 2 and 3 matches above, the third in its line is 1 + 5 + 2 = 8.
int FindBar::IndexOf(const QTextCursor& match) const {
    const QTextBlock own = console_->document()->findBlock(match.selectionStart());
    int index = 1;
    for (QTextBlock block = console_->document()->begin(); block != own; block = block.next()) {
        if (const LineData* data = DataOf(block)) {
            index += data->found;
        }
    }
    for (const LineMatch::Span& span : console_->find().All(own.text())) {
        if (own.position() + span.start >= match.selectionStart()) {
            break;
        }
        ++index;
    }
    return index;
}

void FindBar::ConsoleChanged() {
    if (isHidden()) {
        return;
    }
    const QTextBlock block = console_->document()->findBlock(current_.selectionStart());
    // Removing the text under a cursor collapses its selection, which is how a match lost with its
    // line shows here.
    if (!current_.hasSelection() || !block.isVisible()) {
        // Its line gave way or the filter hid it.
        current_ = QTextCursor();
        current_index_ = 0;
    } else if (block.blockNumber() != current_block_) {
        current_index_ = IndexOf(current_);
        current_block_ = block.blockNumber();
    }
    ShowCount();
    // At once, not on a timer: the highlight then goes out with the drawing
    // the change asked for, not in a second one after it.
    Highlight();
}

// The console lays every match's highlight over the lines on screen; the
// current match stands out above them.
void FindBar::Highlight() {
    QList<QTextEdit::ExtraSelection> selections;
    if (!isHidden() && !console_->find().empty() && current_.hasSelection()) {
        QTextCharFormat current;
        current.setBackground(kCurrentBack);
        current.setForeground(kCurrentText);
        selections.push_back({current_, current});
    }
    // The call replaces the whole list, so an empty one takes the old highlight away.
    console_->setExtraSelections(selections);
}

void FindBar::ShowCount() {
    const LineMatch& find = console_->find();
    QString text;
    // Cleared first, so the error of an earlier bad pattern does not linger.
    lab_count->setToolTip(QString());
    if (!find.valid()) {
        text = "Bad pattern";
        lab_count->setToolTip(find.error());
    } else if (!find.empty()) {
        const int found = console_->FoundCount();
        if (found == 0) {
            text = "No matches";
        } else if (current_index_ > 0) {
            text = QStringLiteral("%1 of %2").arg(current_index_).arg(found);
        } else {
            text = found == 1 ? QStringLiteral("1 match") : QStringLiteral("%1 matches").arg(found);
        }
    }
    // The filter's part is added whatever the search shows: "3 of 12" with 40 lines left reads "3
    // of 12 · 40 lines", and without a search just "40 lines".
    if (!console_->filter().empty()) {
        const QString lines = QStringLiteral("%1 lines").arg(console_->ShownLines());
        text = text.isEmpty() ? lines : text + QStringLiteral(" \u00b7 ") + lines;
    }
    lab_count->setText(text);
}

}  // namespace quorvel
