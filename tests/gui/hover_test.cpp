// Hover pictures: a button shows its hover picture from the first movement
// over it until the pointer moves over the background or another button.
#include <QApplication>
#include <QMouseEvent>
#include <QTest>

#include "windows_fixture.h"

namespace quorvel::test {
namespace {

constexpr const char* kButtons[kButtonCount] = {
    "run",      "reset",   "shutdown", "dumpmem", "dumpregs", "startvu0", "stopvu0",
    "startvu1", "stopvu1", "clearlog", "prefs",   "args",     "savelog",  "rerun"};

// Delivered as the window system would, through the application: a movement
// without a pressed button reaches only controls that track the mouse.
void MoveOver(QWidget* control) {
    const QPointF at = QPointF(control->rect().center());
    QMouseEvent move(QEvent::MouseMove, at, control->mapToGlobal(at), Qt::NoButton, Qt::NoButton,
                     Qt::NoModifier);
    QApplication::sendEvent(control, &move);
}

class HoverTest : public WindowsTest {
  protected:
    void SetUp() override {
        WindowsTest::SetUp();
        CreateWindowsOnLoopback();
        Form1->EnablePollTimer(false);
        Form1->show();
        Form1->SetOnline(true);
    }

    static QLabel* Control(int index, char role) {
        return Form1->findChild<QLabel*>(QStringLiteral("but_%1%2").arg(kButtons[index]).arg(role));
    }

    // Which picture button `index` shows: 'h' hover, 'n' normal.
    static char Shown(int index) {
        const qint64 shown = Control(index, '1')->pixmap().cacheKey();
        if (shown == Control(index, '2')->pixmap().cacheKey()) {
            return 'h';
        }
        return shown == Control(index, '3')->pixmap().cacheKey() ? 'n' : '?';
    }

    // One letter per button; the flags must agree with the pictures.
    static std::string States() {
        std::string states;
        for (int i = 0; i < kButtonCount; ++i) {
            states += Shown(i);
            EXPECT_EQ(Form1->hovered[i], Shown(i) == 'h') << kButtons[i];
        }
        return states;
    }
};

TEST_F(HoverTest, EveryButtonStartsNormalAndHoversUnderThePointer) {
    EXPECT_EQ(States(), "nnnnnnnnnnnnnn");
    // Run again is disabled until a file has run, and takes no hover then.
    MoveOver(Form1->but_rerun1);
    EXPECT_EQ(States(), "nnnnnnnnnnnnnn");
    Form1->but_rerun1->setEnabled(true);
    for (int i = 0; i < kButtonCount; ++i) {
        MoveOver(Control(i, '1'));
        std::string expected(kButtonCount, 'n');
        expected[i] = 'h';
        EXPECT_EQ(States(), expected) << kButtons[i];
        EXPECT_EQ(Control(i, '1')->cursor().shape(), Qt::PointingHandCursor);
    }
    // The holders keep their pictures.
    EXPECT_NE(Control(12, '2')->pixmap().cacheKey(), Control(12, '3')->pixmap().cacheKey());
}

TEST_F(HoverTest, MovingStraightToAnotherButtonSwapsInOneMovement) {
    MoveOver(Form1->but_run1);
    MoveOver(Form1->but_run1);  // repeated movements change nothing
    EXPECT_EQ(States(), "hnnnnnnnnnnnnn");
    MoveOver(Form1->but_reset1);
    EXPECT_EQ(States(), "nhnnnnnnnnnnnn");
}

TEST_F(HoverTest, OnlyTheBackgroundOrAnotherButtonPutsAButtonBack) {
    MoveOver(Form1->but_savelog1);
    for (QWidget* other :
         {static_cast<QWidget*>(Form1->m_output->viewport()),
          static_cast<QWidget*>(Form1->im_online), static_cast<QWidget*>(Form1->im_progress_bg)}) {
        MoveOver(other);
        EXPECT_EQ(States(), "nnnnnnnnnnnnhn") << other->objectName().toStdString();
    }
    MoveOver(Form1->im_bg);
    EXPECT_EQ(States(), "nnnnnnnnnnnnnn");
}

// Delivered at a point of the window, as the window system does: the control
// under the pointer gets the movement, or, when it lets mouse events through,
// what lies beneath it.
void MoveTo(QPoint at) {
    QTest::mouseMove(Form1->windowHandle(), at);
}

// The TARGET panel's text lies on the background: a movement over it is a
// movement over the background, which puts a hovered button back.
TEST_F(HoverTest, TheStatusTextLetsMovesThroughToTheBackground) {
    MoveOver(Form1->but_run1);
    ASSERT_EQ(States(), "hnnnnnnnnnnnnn");
    MoveTo(Form1->lab_status->geometry().center());
    EXPECT_EQ(States(), "nnnnnnnnnnnnnn");

    // The same path over the bare background, and over a button.
    MoveTo(Form1->but_reset1->geometry().center());
    EXPECT_EQ(States(), "nhnnnnnnnnnnnn");
    MoveTo(QPoint(Form1->lab_status->geometry().left() - 20, 150));
    EXPECT_EQ(States(), "nnnnnnnnnnnnnn");
}

TEST_F(HoverTest, AButtonHiddenWhileHoveredComesBackHovered) {
    MoveOver(Form1->but_dumpmem1);
    Form1->SetOnline(false);
    Form1->SetOnline(true);
    EXPECT_EQ(States(), "nnnhnnnnnnnnnn");
    MoveOver(Form1->im_bg);
    EXPECT_EQ(States(), "nnnnnnnnnnnnnn");
}

TEST_F(HoverTest, TheVuPicturesAreClippedNotScaled) {
    for (const char* name : {"but_startvu01", "but_stopvu01", "but_startvu11", "but_stopvu11"}) {
        QLabel* button = Form1->findChild<QLabel*>(name);
        EXPECT_EQ(button->width(), 39) << name;
        EXPECT_EQ(button->pixmap().deviceIndependentSize().toSize(), QSize(42, 39)) << name;
    }
}

}  // namespace
}  // namespace quorvel::test
