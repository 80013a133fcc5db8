// Where the main window was left comes back at the next start, for the
// arrangement of screens it was left on only.
#include <QGuiApplication>
#include <QScreen>

#include "core/settings_store.h"
#include "window_placement.h"
#include "windows_fixture.h"

namespace quorvel::test {
namespace {

// The list is one string with an entry per line, so n entries hold n - 1 line breaks. Storing an
// arrangement again replaces its entry rather than adding a second one.
TEST(PlacementListTest, KeepsEachArrangementOnceNewestFirstAndABoundedNumber) {
    QString stored;
    stored = WithPlacement(stored, "A 1920x1080+0+0", "first");
    stored = WithPlacement(stored, "B 1280x1024+0+0", "second");
    EXPECT_EQ(FindPlacement(stored, "A 1920x1080+0+0"), QByteArray("first"));
    EXPECT_EQ(FindPlacement(stored, "B 1280x1024+0+0"), QByteArray("second"));
    EXPECT_EQ(FindPlacement(stored, "C 800x600+0+0"), std::nullopt);
    stored = WithPlacement(stored, "A 1920x1080+0+0", "again");
    EXPECT_EQ(FindPlacement(stored, "A 1920x1080+0+0"), QByteArray("again"));
    // Three writes for two arrangements leave two entries, hence one line break.
    EXPECT_EQ(stored.count('\n'), 1);
    // As many new arrangements as the list may hold push out both A and B.
    for (int i = 0; i < kPlacementsKept; ++i) {
        stored = WithPlacement(stored, QStringLiteral("S%1 800x600+0+0").arg(i), "x");
    }
    EXPECT_EQ(stored.count('\n'), kPlacementsKept - 1);
    EXPECT_EQ(FindPlacement(stored, "A 1920x1080+0+0"), std::nullopt) << "the oldest went";
    // Neither a line without a tab nor an entry with nothing before its tab is found, even when
    // the arrangement asked for is empty.
    EXPECT_EQ(FindPlacement("garbage without a tab\n\tx", ""), std::nullopt);
}

class PlacementTest : public WindowsTest {
  protected:
    // The settings stay as the last run left them.
    void Restart() {
        // The forms are reached through global pointers, so the old windows have to go before new
        // ones are made.
        DestroyForms();
        CreateWindows();
        Form1->EnablePollTimer(false);
    }
};

TEST_F(PlacementTest, SizePositionAndMaximisedComeBack) {
    CreateWindowsOnLoopback();
    Form1->EnablePollTimer(false);
    EXPECT_EQ(Form1->size(), QSize(514, 585)) << "the first start";
    Form1->setGeometry(40, 50, 700, 650);
    Form1->show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(Form1));
    // Read back rather than assumed to be 40, 50, 700, 650, since the window system may adjust
    // what was asked for.
    const QRect left = Form1->geometry();
    Form1->close();

    Restart();
    EXPECT_EQ(Form1->geometry(), left);
    EXPECT_FALSE(Form1->windowState() & Qt::WindowMaximized);
    Form1->show();
    QCoreApplication::processEvents();
    // The log view takes what the window leaves it: 22 less in width and 240 less in height, so
    // 678 by 410 here. The window is shown and events are processed first so that the restored
    // size has reached its children.
    EXPECT_EQ(Form1->m_output->geometry().size(), QSize(700 - 22, 650 - 240));

    Form1->showMaximized();
    QCoreApplication::processEvents();
    ASSERT_TRUE(Form1->windowState() & Qt::WindowMaximized);
    Form1->close();
    Restart();
    EXPECT_TRUE(Form1->windowState() & Qt::WindowMaximized);
}

// Left on a screen that is not there now: the window opens where it opens
// on a first start.
TEST_F(PlacementTest, AnotherArrangementOfScreensIsNotRestored) {
    CreateWindowsOnLoopback();
    Form1->EnablePollTimer(false);
    Form1->setGeometry(40, 50, 700, 650);
    const QString gone = "GONE-1 3840x2160+0+0";
    SettingsStore reg(SettingsFile());
    reg.CreateKey(kWindowKey);
    reg.OpenKey(kWindowKey);
    // The geometry is a real one from this window, so only the name of the arrangement can keep it
    // from being restored.
    reg.WriteString(kPlacementsValue, WithPlacement("", gone, Form1->saveGeometry()).toStdString());
    // If the present screens happened to carry this name, the checks below would test the wrong
    // case.
    ASSERT_NE(ScreenArrangement(QGuiApplication::screens()), gone);
    Restart();
    EXPECT_EQ(Form1->size(), QSize(514, 585));
    EXPECT_EQ(Form1->pos(), QPoint(315, 121));
}

TEST_F(PlacementTest, TheArrivalTimeSwitchIsKept) {
    CreateWindowsOnLoopback();
    EXPECT_FALSE(Form1->m_output->TimesShown());
    // The window is not closed before the restart, so the switch has to reach the store without a
    // close.
    Form1->m_output->times_action->trigger();
    Restart();
    EXPECT_TRUE(Form1->m_output->TimesShown());
    EXPECT_TRUE(Form1->m_output->times_action->isChecked());
}

}  // namespace
}  // namespace quorvel::test
