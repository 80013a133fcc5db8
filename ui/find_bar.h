// The bar under the console: find (every match highlighted on screen, the
// count, the next and previous match) and the line filter.
#pragma once

#include <QLabel>
#include <QLineEdit>
#include <QTextCursor>
#include <QTimer>
#include <QToolButton>
#include <QWidget>
#include <functional>

#include "console_view.h"

class QShortcut;

namespace quorvel {

class FindBar : public QWidget {
  public:
    FindBar(QWidget* parent, ConsoleView* console);

    // Shows the bar with the find field (or the filter field) ready for typing.
    void OpenFind();
    void OpenFilter();
    // Hides it: no more highlights, and every line shows again.
    void Close();
    // To the next or previous match, round the end; opens the bar if needed.
    void Next();
    void Previous();

    // The match now selected, 1-based, or 0 for none.
    int CurrentIndex() const { return current_index_; }
    const QTextCursor& Current() const { return current_; }

    QLineEdit* e_find = nullptr;
    QLineEdit* e_filter = nullptr;
    QToolButton* but_previous = nullptr;
    QToolButton* but_next = nullptr;
    QToolButton* but_case = nullptr;
    QToolButton* but_pattern = nullptr;
    QToolButton* but_close = nullptr;
    QLabel* lab_count = nullptr;

    // The bar showed or hid: the window lays the console out again.
    std::function<void()> on_visibility;

  private:
    void Open(QLineEdit* field);
    void ApplyFind();
    void ApplyFilter();
    LineMatch MatchFor(const QString& text) const;
    void Move(bool forward);
    void Select(const QTextCursor& match);
    // After lines came or went: the count, the index and the highlights.
    void ConsoleChanged();
    void Highlight();
    void ShowCount();
    int IndexOf(const QTextCursor& match) const;

    ConsoleView* console_;
    // A new filter waits for a pause in typing: it looks at every line.
    QTimer* filter_timer_;
    QShortcut* escape_ = nullptr;
    QTextCursor current_;
    int current_index_ = 0;
    // The block number of the current match when its index was counted:
    // old lines going change it, new ones do not.
    int current_block_ = -1;
};

}  // namespace quorvel
