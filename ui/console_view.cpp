// The console as a widget: read-only, its context menu, the arrival-time
// gutter and what a copy takes.
#include "console_view.h"

#include <QAction>
#include <QContextMenuEvent>
#include <QMenu>
#include <QMimeData>
#include <QPainter>
#include <QScrollBar>
#include <QTextCursor>
#include <QTextDocument>

namespace quorvel {

// A child widget with no drawing of its own. Painting goes back to the view because
// firstVisibleBlock, contentOffset and blockBoundingGeometry are protected members of
// QPlainTextEdit, which an outside widget cannot call.
class ConsoleView::Gutter : public QWidget {
  public:
    explicit Gutter(ConsoleView* view) : QWidget(view), view_(view) {
        setObjectName("console_times");
    }

  protected:
    void paintEvent(QPaintEvent* event) override { view_->PaintGutter(event); }

  private:
    ConsoleView* view_;
};

namespace {

constexpr int kGutterPadding = 6;
const QColor kGutterBack(0x0b, 0x13, 0x22);
const QColor kGutterText(0x5f, 0x7a, 0x99);

}  // namespace

ConsoleView::ConsoleView(QWidget* parent) : QPlainTextEdit(parent), gutter_(new Gutter(this)) {
    // The log is the target's and the program's; the user reads, selects and
    // copies it, and never types into it.
    setReadOnly(true);
    // Must follow setReadOnly, which sets interaction flags of its own and would overwrite these.
    setTextInteractionFlags(Qt::TextSelectableByMouse | Qt::TextSelectableByKeyboard);
    // The console only grows; an undo history of every line would grow with it.
    setUndoRedoEnabled(false);
    gutter_->hide();

    times_action = new QAction("Show Arrival &Times", this);
    times_action->setCheckable(true);
    times_action->setShortcut(QKeySequence(Qt::CTRL | Qt::Key_T));
    times_action->setShortcutContext(Qt::WindowShortcut);
    connect(times_action, &QAction::toggled, this, [this](bool on) { ShowTimes(on); });
    addAction(times_action);

    connect(this, &QPlainTextEdit::updateRequest, this, [this](const QRect& rect, int dy) {
        if (!gutter_->isVisible()) {
            return;
        }
        // A non-zero dy means the text was scrolled by that many pixels. The gutter's picture
        // moves along with it, and only the strip laid bare is painted again.
        if (dy != 0) {
            gutter_->scroll(0, dy);
        } else {
            // The rectangle is the viewport's, so its height range is kept while its horizontal
            // extent is replaced by the gutter's full width.
            gutter_->update(0, rect.y(), gutter_->width(), rect.height());
        }
    });
    // Scrolling brings up lines that may not have their colours and highlights yet.
    connect(verticalScrollBar(), &QScrollBar::valueChanged, this, [this] { Changed(); });
}

void ConsoleView::ShowTimes(bool shown) {
    // This also ends a loop: setChecked below emits toggled, which calls back here with the same
    // value. times_shown_ therefore has to be set before setChecked.
    if (shown == times_shown_) {
        return;
    }
    times_shown_ = shown;
    times_action->setChecked(shown);
    setViewportMargins(shown ? GutterWidth() : 0, 0, 0, 0);
    gutter_->setVisible(shown);
    PlaceGutter();
}

int ConsoleView::GutterWidth() const {
    // Measured from a sample time rather than fixed in pixels, so the width suits the font in use.
    return fontMetrics().horizontalAdvance(QStringLiteral("00:00:00.000")) + 2 * kGutterPadding;
}

void ConsoleView::PlaceGutter() {
    // The contents rectangle ignores the viewport margins, so the gutter lands in the left margin
    // that ShowTimes opened beside the text.
    const QRect area = contentsRect();
    gutter_->setGeometry(area.left(), area.top(), GutterWidth(), area.height());
}

void ConsoleView::resizeEvent(QResizeEvent* event) {
    QPlainTextEdit::resizeEvent(event);
    PlaceGutter();
    // A taller view can show lines that were never dressed.
    Changed();
}

void ConsoleView::PaintGutter(QPaintEvent* event) {
    QPainter painter(gutter_);
    painter.fillRect(event->rect(), kGutterBack);
    painter.setPen(kGutterText);
    painter.setFont(font());
    for (const QTextBlock& block : BlocksOnScreen()) {
        // The cast relies on LineData being the one kind of user data set on this document's
        // blocks. A block without any gets no time.
        const auto* data = static_cast<const LineData*>(block.userData());
        if (data == nullptr) {
            continue;
        }
        // Moves the block from content to viewport coordinates. The gutter and the viewport start
        // at the same height, so the top serves both. The box drawn into is one text row high,
        // which puts a wrapped line's time beside its first row.
        const QRectF box = blockBoundingGeometry(block).translated(contentOffset());
        const QRect line(kGutterPadding, static_cast<int>(box.top()),
                         gutter_->width() - 2 * kGutterPadding, fontMetrics().height());
        painter.drawText(line, Qt::AlignLeft | Qt::AlignVCenter, ArrivalTime(data->arrived_ms));
    }
}

QList<QTextBlock> ConsoleView::BlocksOnScreen() const {
    QList<QTextBlock> blocks;
    const int height = viewport()->height();
    for (QTextBlock block = firstVisibleBlock(); block.isValid(); block = block.next()) {
        if (!block.isVisible()) {
            continue;
        }
        const QRectF box = blockBoundingGeometry(block).translated(contentOffset());
        // Blocks run downwards, so the first one that starts below the viewport ends the walk.
        if (box.top() > height) {
            break;
        }
        blocks.push_back(block);
    }
    return blocks;
}

void ConsoleView::Changed() {
    if (appending_) {
        return;
    }
    DressLinesOnScreen();
    if (on_changed) {
        on_changed();
    }
}

void ConsoleView::contextMenuEvent(QContextMenuEvent* event) {
    QMenu menu(this);
    QAction* copying = menu.addAction("&Copy", QKeySequence::Copy, this, [this] { copy(); });
    copying->setEnabled(textCursor().hasSelection());
    menu.addAction("Select &All", QKeySequence::SelectAll, this, [this] { selectAll(); });
    menu.addSeparator();
    // The hooks may be unset, and calling an empty std::function throws. Each is read when its
    // entry is chosen, not when the menu is built.
    const auto run = [](const std::function<void()>& action) {
        if (action) {
            action();
        }
    };
    menu.addAction("&Find...", QKeySequence::Find, this, [this, run] { run(on_find); });
    menu.addAction("F&ilter Lines...", QKeySequence(Qt::CTRL | Qt::SHIFT | Qt::Key_F), this,
                   [this, run] { run(on_filter); });
    menu.addAction(times_action);
    menu.addSeparator();
    menu.addAction("C&lear", this, [this, run] { run(on_clear); });
    menu.addAction("&Save...", QKeySequence::Save, this, [this, run] { run(on_save); });
    menu.exec(event->globalPos());
}

// A copy takes the lines the filter shows, not those it hides.
QMimeData* ConsoleView::createMimeDataFromSelection() const {
    const QTextCursor selection = textCursor();
    const int start = selection.selectionStart();
    const int end = selection.selectionEnd();
    QString text;
    bool first = true;
    // With "hello" at 10, "abc" at 16 and a selection from 12 to 18, the first line gives from 2
    // to 5, "llo", and the second 0 to 2, "ab". Since the end is inclusive, a selection from 12 to
    // 16 still reaches the second line and yields "llo" and a line break.
    for (QTextBlock block = document()->findBlock(start);
         block.isValid() && block.position() <= end; block = block.next()) {
        if (!block.isVisible()) {
            continue;
        }
        const int from = std::max(start - block.position(), 0);
        const int to = std::min(end - block.position(), static_cast<int>(block.text().size()));
        // The break goes before each later line, so hidden lines leave no blank ones and none
        // trails the last.
        if (!first) {
            text += '\n';
        }
        first = false;
        text += block.text().mid(from, std::max(to - from, 0));
    }
    auto* mime = new QMimeData;
    mime->setText(text);
    return mime;
}

}  // namespace quorvel
