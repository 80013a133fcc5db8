// The console for a day's work: read-only, colours, arrival times, find and
// the line filter, and the saved log with or without escapes.
#include <QApplication>
#include <QClipboard>
#include <QLineEdit>
#include <QMenu>
#include <QScrollBar>
#include <QTextBlock>
#include <QTextDocument>
#include <QTextLayout>
#include <QThread>
#include <QTimer>

#include "windows_fixture.h"

namespace quorvel::test {
namespace {

class ConsoleTest : public WindowsTest {
  protected:
    void SetUp() override {
        WindowsTest::SetUp();
        CreateWindowsOnLoopback();
        Form1->EnablePollTimer(false);
        Form1->show();
        ASSERT_TRUE(QTest::qWaitForWindowExposed(Form1));
    }

    ConsoleView* console() const { return Form1->m_output; }
    FindBar* bar() const { return Form1->find_bar; }

    // What the filter shows, in order.
    QStringList ShownLines() const {
        QStringList lines;
        for (QTextBlock b = console()->document()->begin(); b.isValid(); b = b.next()) {
            if (b.isVisible()) {
                lines << b.text();
            }
        }
        return lines;
    }

    void Save(const std::string& file, int filter) const {
        choices->files.push_back(QString::fromStdString(file));
        choices->filters.push_back(filter);
        Form1->but_savelog1Click();
    }

    // What the console draws the character at `at` of `line` with: its
    // colour, or what lies behind it.
    QColor DrawnAt(int line, int at, QTextFormat::Property what) const {
        const QTextBlock block = console()->document()->findBlockByNumber(line);
        for (const QTextLayout::FormatRange& range : block.layout()->formats()) {
            if (at >= range.start && at < range.start + range.length &&
                range.format.hasProperty(what)) {
                return range.format.brushProperty(what).color();
            }
        }
        return {};
    }
    QColor ColourAt(int line, int at) const {
        return DrawnAt(line, at, QTextFormat::ForegroundBrush);
    }
    bool HighlightedAt(int line, int at) const {
        return DrawnAt(line, at, QTextFormat::BackgroundBrush).isValid();
    }

    TempDir out;
};

TEST_F(ConsoleTest, TypingChangesNothingAndTheTextCanBeCopied) {
    Form1->AppendOutput("kept line one");
    Form1->AppendOutput("kept line two");
    const QString before = console()->toPlainText();
    console()->setFocus();
    QTest::keyClick(console(), Qt::Key_A, Qt::ControlModifier);
    EXPECT_TRUE(console()->textCursor().hasSelection());
    QTest::keyClick(console(), Qt::Key_Backspace);
    QTest::keyClick(console(), Qt::Key_Delete);
    QTest::keyClicks(console(), "typed");
    QTest::keyClick(console(), Qt::Key_Return);
    QTest::keyClick(console(), Qt::Key_V, Qt::ControlModifier);
    QTest::keyClick(console(), Qt::Key_X, Qt::ControlModifier);
    EXPECT_EQ(console()->toPlainText(), before);

    QTest::keyClick(console(), Qt::Key_A, Qt::ControlModifier);
    QTest::keyClick(console(), Qt::Key_C, Qt::ControlModifier);
    EXPECT_EQ(QApplication::clipboard()->text(), "kept line one\nkept line two");
}

// The context menu offers what the console can do, each entry with the keys
// that do the same where there are some; its Clear clears.
TEST_F(ConsoleTest, TheContextMenuCopiesFindsClearsAndSaves) {
    Form1->AppendOutput("some text");
    QStringList offered;
    QStringList keys;
    QTimer::singleShot(0, [&] {
        auto* menu = qobject_cast<QMenu*>(QApplication::activePopupWidget());
        ASSERT_NE(menu, nullptr);
        for (QAction* action : menu->actions()) {
            if (!action->isSeparator()) {
                offered << action->text().remove('&');
                // What the menu draws beside the entry.
                keys << (action->isShortcutVisibleInContextMenu()
                             ? action->shortcut().toString(QKeySequence::NativeText)
                             : QString());
            }
        }
        for (QAction* action : menu->actions()) {
            if (action->text().remove('&') == "Clear") {
                action->trigger();
            }
        }
        menu->close();
    });
    QContextMenuEvent event(QContextMenuEvent::Mouse, QPoint(20, 20),
                            console()->viewport()->mapToGlobal(QPoint(20, 20)));
    QApplication::sendEvent(console()->viewport(), &event);
    EXPECT_EQ(offered, QStringList({"Copy", "Select All", "Find...", "Filter Lines...",
                                    "Show Arrival Times", "Clear", "Save..."}));
    EXPECT_EQ(keys,
              QStringList({"Ctrl+C", "Ctrl+A", "Ctrl+F", "Ctrl+Shift+F", "Ctrl+T", "", "Ctrl+S"}));
    EXPECT_EQ(console()->toPlainText(), "");
}

// The artwork keeps its place; the console and the progress row take the
// room, and the smallest size is the classic one.
TEST_F(ConsoleTest, ResizingGivesTheConsoleTheRoom) {
    EXPECT_EQ(Form1->minimumSize(), QSize(514, 585));
    const QRect console_before = console()->geometry();
    EXPECT_EQ(console_before, QRect(12, 192, 492, 345));
    const QRect run = Form1->but_run1->geometry();
    const QRect status = Form1->lab_status->geometry();

    Form1->resize(1000, 800);
    QCoreApplication::processEvents();
    EXPECT_EQ(console()->geometry(), QRect(12, 192, 492 + 486, 345 + 215));
    EXPECT_EQ(Form1->but_run1->geometry(), run);
    EXPECT_EQ(Form1->lab_status->geometry(), status);
    EXPECT_EQ(Form1->im_progress_bg->geometry().top(), 543 + 215);
    EXPECT_EQ(Form1->but_savelog1->geometry(), QRect(430 + 486, 542 + 215, 71, 39));
    EXPECT_EQ(Form1->but_clearlog1->geometry(), QRect(362 + 486, 542 + 215, 71, 39));
    EXPECT_EQ(Form1->im_bg->pixmap().deviceIndependentSize().toSize(), QSize(1000, 800));

    // The find bar takes its height from the console, not from the row.
    bar()->OpenFind();
    QCoreApplication::processEvents();
    EXPECT_EQ(console()->geometry().bottom() + 1, bar()->geometry().top());
    EXPECT_EQ(bar()->geometry().bottom(), 192 + 560 - 1);
    bar()->Close();
    EXPECT_EQ(console()->geometry(), QRect(12, 192, 978, 560));

    Form1->resize(300, 300);  // below the smallest: held there
    QCoreApplication::processEvents();
    EXPECT_EQ(Form1->size(), QSize(514, 585));
    EXPECT_EQ(console()->geometry(), console_before);
}

TEST_F(ConsoleTest, ColoursAreShownAndOtherEscapesHidden) {
    Form1->AppendOutput("plain \x1b[31mred\x1b[0m \x1b[2Jback");
    Form1->AppendOutput("\x1b]0;a title\x07\x1b[?25lafter");
    EXPECT_EQ(console()->toPlainText(), "plain red back\nafter");
    EXPECT_FALSE(console()->toPlainText().contains(QChar(0x1b)));
    const QColor red = ColourAt(0, 6);
    EXPECT_TRUE(red.isValid());
    EXPECT_GT(red.red(), 200);
    EXPECT_LT(red.green(), 120);
    EXPECT_FALSE(ColourAt(0, 10).isValid()) << "the reset goes back to the console's colour";
}

// One datagram ends inside a sequence, the next finishes it; the colour
// runs on into the next datagram, as on a terminal.
TEST_F(ConsoleTest, AnEscapeCutBetweenDatagramsIsStillOne) {
    Form1->AppendOutput("before \x1b[3");
    Form1->AppendOutput("2mgreen");
    Form1->AppendOutput("still green\x1b[0m plain");
    EXPECT_EQ(console()->toPlainText(), "before \ngreen\nstill green plain");
    EXPECT_GT(ColourAt(1, 0).green(), 150);
    EXPECT_EQ(ColourAt(1, 0), ColourAt(2, 0));
    EXPECT_FALSE(ColourAt(2, 13).isValid());
    // The program's own lines keep their colour, and leave the target's.
    Form1->AppendOutput("\x1b[34m");
    Form1->AppendLine("a message of the program");
    EXPECT_FALSE(ColourAt(4, 0).isValid());
    Form1->AppendOutput("blue");
    EXPECT_TRUE(ColourAt(5, 0).isValid());
}

TEST_F(ConsoleTest, TheLogIsSavedWithoutEscapesOrWithThem) {
    Form1->AppendOutput("a \x1b[1;3");
    Form1->AppendOutput("1mred\x1b[0m\x1b]0;t");
    Form1->AppendOutput("itle\x07 end");
    Save(out.File("plain.txt"), 0);
    EXPECT_EQ(out.Read("plain.txt"), "a \r\nred\r\n end\r\n");
    Save(out.File("raw.txt"), 1);
    EXPECT_EQ(out.Read("raw.txt"), "a \x1b[1;3\r\n1mred\x1b[0m\x1b]0;t\r\nitle\x07 end\r\n");
}

// The time is the one the link handed the text over at, not when it was
// drawn; the gutter shows it and a saved log keeps it while it shows.
TEST_F(ConsoleTest, ArrivalTimesAreTakenAsTheTextArrives) {
    const qint64 arrival = QDateTime(QDate(2026, 5, 4), QTime(13, 14, 15, 678)).toMSecsSinceEpoch();
    qint64 now = arrival;
    Form1->console_clock = [&now] { return now; };
    // Gathered for a later drawing, as during a flood of text.
    DrawPacer pacer(console(), Form1->im_progress, Form1->lab_speed);
    pacer.Line({"early", Form1->console_clock(), true}, true);
    now += 5000;
    QThread::msleep(40);
    pacer.RunOver();
    Form1->AppendLine("late");
    ASSERT_EQ(console()->document()->blockCount(), 2);
    const auto arrived = [this](int line) {
        return static_cast<const LineData*>(
                   console()->document()->findBlockByNumber(line).userData())
            ->arrived_ms;
    };
    EXPECT_EQ(arrived(0), arrival);
    EXPECT_EQ(arrived(1), arrival + 5000);

    Save(out.File("untimed.txt"), 0);
    EXPECT_EQ(out.Read("untimed.txt"), "early\r\nlate\r\n");
    console()->times_action->trigger();
    EXPECT_TRUE(console()->TimesShown());
    EXPECT_GT(console()->viewport()->geometry().left(), 30) << "the gutter has room";
    EXPECT_EQ(console()->toPlainText(), "early\nlate") << "the times are not text";
    Save(out.File("timed.txt"), 0);
    EXPECT_EQ(out.Read("timed.txt"), "[13:14:15.678] early\r\n[13:14:20.678] late\r\n");
}

TEST_F(ConsoleTest, FindCountsEveryMatchAndF3GoesRound) {
    for (const char* line : {"alpha crc ok", "beta", "CRC crc", "gamma", "last crc"}) {
        Form1->AppendOutput(line);
    }
    QTest::keyClick(Form1, Qt::Key_F, Qt::ControlModifier);
    ASSERT_FALSE(bar()->isHidden());
    EXPECT_TRUE(bar()->e_find->hasFocus());
    QTest::keyClicks(bar()->e_find, "crc");
    EXPECT_EQ(console()->FoundCount(), 4) << "letter case is not looked at";
    EXPECT_EQ(bar()->lab_count->text(), "4 matches");
    EXPECT_TRUE(HighlightedAt(0, 6));
    EXPECT_TRUE(HighlightedAt(2, 0));
    EXPECT_FALSE(HighlightedAt(0, 0));
    EXPECT_TRUE(console()->extraSelections().isEmpty()) << "no match is the current one yet";

    const auto current = [this] {
        return std::pair(bar()->Current().blockNumber(),
                         bar()->Current().selectionStart() - bar()->Current().block().position());
    };
    QTest::keyClick(Form1, Qt::Key_F3);
    EXPECT_EQ(current(), std::pair(0, 6));
    EXPECT_EQ(bar()->lab_count->text(), "1 of 4");
    ASSERT_EQ(console()->extraSelections().size(), 1) << "the current match stands out";
    EXPECT_EQ(console()->extraSelections()[0].cursor.selectionStart(), 6);
    QTest::keyClick(Form1, Qt::Key_F3);
    EXPECT_EQ(current(), std::pair(2, 0));
    QTest::keyClick(Form1, Qt::Key_F3);
    EXPECT_EQ(current(), std::pair(2, 4));
    QTest::keyClick(Form1, Qt::Key_F3);
    EXPECT_EQ(current(), std::pair(4, 5));
    EXPECT_EQ(bar()->lab_count->text(), "4 of 4");
    QTest::keyClick(Form1, Qt::Key_F3);
    EXPECT_EQ(current(), std::pair(0, 6)) << "round the end";
    QTest::keyClick(Form1, Qt::Key_F3, Qt::ShiftModifier);
    EXPECT_EQ(current(), std::pair(4, 5)) << "and back";
    EXPECT_EQ(bar()->lab_count->text(), "4 of 4");

    // New lines count as they come.
    Form1->AppendOutput("crc again");
    EXPECT_EQ(console()->FoundCount(), 5);
    EXPECT_EQ(bar()->lab_count->text(), "4 of 5");

    bar()->but_case->click();
    EXPECT_EQ(console()->FoundCount(), 4);
    EXPECT_FALSE(HighlightedAt(2, 0)) << "what no longer matches is no longer highlighted";
    EXPECT_TRUE(HighlightedAt(2, 4));
    bar()->but_pattern->click();
    bar()->e_find->setText("c(r)+c|^b");
    EXPECT_EQ(console()->FoundCount(), 5);
    bar()->e_find->setText("z*");  // matches nothing but empty text
    EXPECT_EQ(console()->FoundCount(), 0);
    bar()->e_find->setText("(");
    EXPECT_EQ(bar()->lab_count->text(), "Bad pattern");
    EXPECT_EQ(console()->FoundCount(), 0);

    // Escape closes it from the console as from the bar.
    console()->setFocus();
    QTest::keyClick(console(), Qt::Key_Escape);
    EXPECT_TRUE(bar()->isHidden());
    EXPECT_TRUE(console()->extraSelections().isEmpty());
}

// Only the lines on screen are highlighted, however many match, and the
// count stays right while old lines give way.
TEST_F(ConsoleTest, FindKeepsUpWithAFloodOfLines) {
    bar()->OpenFind();
    bar()->e_find->setText("7");
    std::vector<ConsoleText> burst;
    int expected = 0;
    for (int i = 0; i < kConsoleLines + kConsoleSlack + 2000; ++i) {
        burst.push_back({"line " + std::to_string(i), 0, true});
    }
    const auto sevens = [](const std::string& text) {
        return static_cast<int>(std::count(text.begin(), text.end(), '7'));
    };
    console()->AppendTexts(burst);
    console()->Trim(kConsoleLines, kConsoleSlack);
    for (QTextBlock b = console()->document()->begin(); b.isValid(); b = b.next()) {
        expected += sevens(b.text().toStdString());
    }
    EXPECT_EQ(console()->FoundCount(), expected);
    int highlighted = 0;
    for (QTextBlock b = console()->document()->begin(); b.isValid(); b = b.next()) {
        highlighted += b.layout()->formats().isEmpty() ? 0 : 1;
    }
    EXPECT_GT(highlighted, 0);
    EXPECT_LT(highlighted, 200);

    // Lines scrolled back to are highlighted as they come on screen.
    console()->verticalScrollBar()->setValue(0);
    const QTextBlock top = console()->document()->firstBlock();
    const int seven = static_cast<int>(top.text().indexOf('7'));
    ASSERT_GE(seven, 0) << top.text().toStdString();
    EXPECT_TRUE(HighlightedAt(0, seven));
}

TEST_F(ConsoleTest, TheFilterHidesLinesAndGivesThemBackInOrder) {
    const QStringList all = {"boot ok", "[ERROR] disc", "load ok", "[error] pad", "done"};
    for (const QString& line : all) {
        Form1->AppendOutput(line.toStdString());
    }
    const int full_range = console()->verticalScrollBar()->maximum();
    bar()->OpenFilter();
    EXPECT_TRUE(bar()->e_filter->hasFocus());
    QTest::keyClicks(bar()->e_filter, "error");
    QTest::keyClick(bar()->e_filter, Qt::Key_Return);
    EXPECT_EQ(ShownLines(), QStringList({"[ERROR] disc", "[error] pad"}));
    EXPECT_LE(console()->verticalScrollBar()->maximum(), full_range);
    EXPECT_EQ(bar()->lab_count->text(), "2 lines");

    // Lines that come while it filters are filtered too; a copy takes the
    // lines that show.
    Form1->AppendOutput("[ERROR] late");
    Form1->AppendOutput("fine");
    EXPECT_EQ(ShownLines(), QStringList({"[ERROR] disc", "[error] pad", "[ERROR] late"}));
    console()->selectAll();
    console()->copy();
    EXPECT_EQ(QApplication::clipboard()->text(), "[ERROR] disc\n[error] pad\n[ERROR] late");
    // Find looks only at what shows.
    bar()->e_find->setText("ok");
    EXPECT_EQ(console()->FoundCount(), 0);
    bar()->e_find->setText("e");
    EXPECT_EQ(console()->FoundCount(), 4);

    bar()->e_filter->clear();
    QTest::keyClick(bar()->e_filter, Qt::Key_Return);
    EXPECT_EQ(ShownLines(), all + QStringList({"[ERROR] late", "fine"}));

    // Closing the bar shows everything too, and a saved log always holds
    // every line.
    bar()->e_filter->setText("late");
    QTest::keyClick(bar()->e_filter, Qt::Key_Return);
    EXPECT_EQ(ShownLines(), QStringList({"[ERROR] late"}));
    Save(out.File("log.txt"), 0);
    EXPECT_EQ(
        out.Read("log.txt"),
        "boot ok\r\n[ERROR] disc\r\nload ok\r\n[error] pad\r\ndone\r\n[ERROR] late\r\nfine\r\n");
    bar()->Close();
    EXPECT_EQ(ShownLines().size(), 7);
}

}  // namespace
}  // namespace quorvel::test
