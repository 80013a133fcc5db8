// The main window as the link sees it: online state, progress, speed,
// console lines, timers, boxes, and what its buttons do.
#include <QApplication>
#include <chrono>
#include <thread>

#include "windows_fixture.h"

namespace quorvel::test {
namespace {

// Starts with the windows made on loopback settings, the main window shown and the poll loop off,
// so that a test's own calls decide when the online state changes.
class MainWindowTest : public WindowsTest {
  protected:
    void SetUp() override {
        WindowsTest::SetUp();
        CreateWindowsOnLoopback();
        Form1->EnablePollTimer(false);
        Form1->show();
    }

    // Nine of the buttons that come and go with the online state. but_rerun1 does so too but is
    // left out, so an online window counts 9 here, not 10.
    std::vector<QWidget*> TargetButtons() const {
        return {Form1->but_run1,     Form1->but_reset1,    Form1->but_shutdown1,
                Form1->but_dumpmem1, Form1->but_dumpregs1, Form1->but_startvu01,
                Form1->but_stopvu01, Form1->but_startvu11, Form1->but_stopvu11};
    }

    // Reads isHidden, each button's own flag, and not isVisible, which is also false for a button
    // whose window is hidden. So the count still tells what SetOnline did while the main window
    // itself is not showing.
    int VisibleTargetButtons() const {
        int visible = 0;
        for (QWidget* button : TargetButtons()) {
            visible += button->isHidden() ? 0 : 1;
        }
        return visible;
    }
};

TEST_F(MainWindowTest, StartsOfflineWithTheLogButtonsShowing) {
    EXPECT_EQ(VisibleTargetButtons(), 0);
    EXPECT_TRUE(Form1->im_online->isHidden());
    for (const char* name : {"but_clearlog1", "but_savelog1", "but_prefs1", "but_args1"}) {
        QWidget* button = Form1->findChild<QWidget*>(name);
        ASSERT_NE(button, nullptr) << name;
        EXPECT_TRUE(button->isVisible()) << name;
    }
    EXPECT_EQ(Form1->im_progress->width(), 0);
    EXPECT_TRUE(Form1->lab_speed->isHidden());
    EXPECT_EQ(Form1->lab_speed->text(), "400 kb/s");
    EXPECT_TRUE(Form1->m_output->toPlainText().isEmpty());
    EXPECT_EQ(Form1->windowTitle(), "Quorvel");
}

TEST_F(MainWindowTest, SetOnlineChangesNothingWhenTheOnlinePictureAgrees) {
    Form1->SetOnline(false);
    EXPECT_EQ(VisibleTargetButtons(), 0);

    Form1->SetOnline(true);
    EXPECT_EQ(VisibleTargetButtons(), 9);
    EXPECT_FALSE(Form1->im_online->isHidden());

    // Already online: a button hidden meanwhile stays hidden.
    Form1->but_reset1->hide();
    Form1->SetOnline(true);
    EXPECT_TRUE(Form1->but_reset1->isHidden());

    // The online picture alone is the state: hidden directly, the buttons
    // stay and going offline changes nothing.
    Form1->but_reset1->show();
    Form1->im_online->hide();
    Form1->SetOnline(false);
    EXPECT_EQ(VisibleTargetButtons(), 9);
    Form1->SetOnline(true);
    EXPECT_FALSE(Form1->im_online->isHidden());
}

TEST_F(MainWindowTest, SetOnlineHoldsBeforeTheWindowIsFirstShown) {
    Form1->hide();
    Form1->SetOnline(true);
    Form1->SetOnline(false);
    EXPECT_EQ(VisibleTargetButtons(), 0);
    EXPECT_TRUE(Form1->im_online->isHidden());
}

TEST_F(MainWindowTest, TheConsoleLiesOverThePicturesAndTheSpeedOverTheBar) {
    Form1->ShowSpeed(true);
    // At the start the bar is 0 wide; filling it to 340 gives it a centre at which the speed label
    // must be found lying over it.
    Form1->SetProgress({10, 10, 10240, 10240});
    // childAt gives the topmost visible child at a point, so probing a control's centre names
    // whatever covers it there.
    const auto on_top = [](QWidget* control) {
        return Form1->childAt(control->geometry().center());
    };
    EXPECT_EQ(on_top(Form1->lab_speed), Form1->lab_speed);
    EXPECT_EQ(on_top(Form1->im_progress), Form1->lab_speed);
    QWidget* console = on_top(Form1->m_output);
    EXPECT_TRUE(console == Form1->m_output || Form1->m_output->isAncestorOf(console));
    EXPECT_EQ(Form1->childAt(3, 300), Form1->im_bg);
}

// The share of whole KiB sent, times 100 and the single-precision 3.4, cut
// toward zero, inside the frame; a file under 1 KiB is whole once read.
TEST_F(MainWindowTest, TheProgressBarShowsThePartOfItsPictureItsWidthAllows) {
    // 4 of 10 KiB is 40 percent, and times 3.4 that is 136. For 1 of 3 the fraction must survive
    // until the end: 33.33 times 3.4 is cut to 113, while a whole 33 percent would give 112.
    // Sending more than the size stops at 340, even for INT32_MAX, whose product with 100 does not
    // fit 32 bits. With a size of 0 KiB the last two numbers decide: 500 of 500 fills the bar, 0
    // of 500 leaves it empty.
    const struct {
        LoadProgress progress;
        int width;
    } cases[] = {
        {{4, 10, 4096, 10240}, 136}, {{8, 10, 8192, 10240}, 272}, {{10, 10, 10240, 10240}, 340},
        {{1, 3, 1024, 3072}, 113},   {{5, 2, 5120, 2048}, 340},   {{INT32_MAX, 1, 1, 1}, 340},
        {{0, 0, 500, 500}, 340},     {{0, 0, 0, 500}, 0},         {{}, 0}};
    for (const auto& c : cases) {
        Form1->SetProgress(c.progress);
        EXPECT_EQ(Form1->im_progress->width(), c.width)
            << c.progress.sent_kb << "/" << c.progress.file_kb;
        // The picture keeps its full width and the control alone gets narrower, which cuts the
        // picture off instead of squeezing it.
        EXPECT_EQ(Form1->im_progress->pixmap().width(), kProgressFull) << "never scaled";
    }
}

// UTF-8 where a line is UTF-8, one character per byte where it is not.
TEST_F(MainWindowTest, SpeedTextAndConsoleLinesShowEveryByte) {
    Form1->SetSpeedText("812 kb/s");
    Form1->ShowSpeed(true);
    EXPECT_EQ(Form1->lab_speed->text(), "812 kb/s");
    EXPECT_FALSE(Form1->lab_speed->isHidden());
    Form1->ShowSpeed(false);
    EXPECT_TRUE(Form1->lab_speed->isHidden());

    Form1->AppendLine("caf\xc3\xa9");
    // The byte 0xff cannot occur in UTF-8, so the line is read byte by byte and 0xff becomes the
    // character U+00FF, written c3 bf in the expected text. The two bytes c3 a9 above are valid
    // and stay one character.
    Form1->AppendLine("bad \xff byte");
    Form1->AppendLine("");
    Form1->AppendLine("last");
    EXPECT_EQ(Form1->m_output->toPlainText(),
              QString::fromUtf8("caf\xc3\xa9\nbad \xc3\xbf byte\n\nlast"));

    Form1->ClearLog();
    EXPECT_TRUE(Form1->m_output->toPlainText().isEmpty());
    Form1->AppendLine("again");
    QTest::mouseClick(Form1->but_clearlog1, Qt::LeftButton);
    EXPECT_TRUE(Form1->m_output->toPlainText().isEmpty());
}

TEST_F(MainWindowTest, ThePollLoopIsASwitch) {
    // On twice is on, off is off.
    Form1->EnablePollTimer(true);
    Form1->EnablePollTimer(true);
    EXPECT_TRUE(Form1->PollLoopOn());
    Form1->EnablePollTimer(false);
    EXPECT_FALSE(Form1->PollLoopOn());
}

TEST_F(MainWindowTest, AQuestionLowersTheStayOnTopWindowsWhileItIsOpen) {
    form_prefs->show();
    form_prefs->move(40, 50);  // moved by the user since it was shown
    form_dumpmem->show();
    struct Seen {
        bool prefs_on_top, prefs_showing, dumpmem_on_top, dumpmem_showing;
    };
    std::vector<Seen> seen;
    choices->answer_yes = false;
    // The flags are back by the time AskYesNo returns, so the lowered state has to be recorded
    // while the box is open, through this callback.
    choices->while_asking = [&] {
        seen.push_back({form_prefs->windowFlags().testFlag(Qt::WindowStaysOnTopHint),
                        !form_prefs->isHidden(),
                        form_dumpmem->windowFlags().testFlag(Qt::WindowStaysOnTopHint),
                        !form_dumpmem->isHidden()});
    };

    EXPECT_FALSE(Form1->AskYesNo("Quorvel", "Overwrite?"));

    ASSERT_EQ(seen.size(), 1u);
    EXPECT_FALSE(seen[0].prefs_on_top);
    EXPECT_TRUE(seen[0].prefs_showing);
    EXPECT_FALSE(seen[0].dumpmem_on_top);
    EXPECT_TRUE(seen[0].dumpmem_showing);
    for (QWidget* window :
         std::initializer_list<QWidget*>{form_prefs, form_dumpmem, form_dumpregs}) {
        EXPECT_TRUE(window->windowFlags().testFlag(Qt::WindowStaysOnTopHint));
    }
    // Changing a window's flags makes Qt hide it, so raising the windows again also has to show
    // those that were showing, at the place the user left them.
    EXPECT_FALSE(form_prefs->isHidden());
    EXPECT_EQ(form_prefs->pos(), QPoint(40, 50));
    EXPECT_FALSE(form_dumpmem->isHidden());
    EXPECT_TRUE(form_dumpregs->isHidden()) << "a hidden window stays hidden";
    // form_args does not stay on top, and restoring the others must not give it the flag.
    EXPECT_FALSE(form_args->windowFlags().testFlag(Qt::WindowStaysOnTopHint));
    ASSERT_EQ(choices->questions.size(), 1u);
    EXPECT_EQ(choices->questions[0].caption, "Quorvel");
    EXPECT_EQ(choices->questions[0].text, "Overwrite?");

    choices->answer_yes = true;
    EXPECT_TRUE(Form1->AskYesNo("", ""));
}

TEST_F(MainWindowTest, MessageBoxesShowCaptionAndText) {
    Form1->MessageBox("Socket Error", "[ERROR] Close socket sock_command failed. (-1)\n");
    ASSERT_EQ(choices->messages.size(), 1u);
    EXPECT_EQ(choices->messages[0].caption, "Socket Error");
    EXPECT_EQ(choices->messages[0].text, "[ERROR] Close socket sock_command failed. (-1)\n");
}

TEST_F(MainWindowTest, TargetButtonsSendTheirCommands) {
    // A packet has a big-endian code at offset 0 and is 6 bytes long, or 10 when a VU number
    // follows at offset 6. Keep a case that goes offline at the end: the count of 0 after the loop
    // depends on it.
    const struct {
        const char* button;
        std::uint32_t code;
        std::size_t length;
        std::optional<std::uint32_t> unit;
    } cases[] = {
        {"but_startvu01", 0xBABE0208, 10, 0u}, {"but_stopvu01", 0xBABE0209, 10, 0u},
        {"but_startvu11", 0xBABE0208, 10, 1u}, {"but_stopvu11", 0xBABE0209, 10, 1u},
        {"but_shutdown1", 0xBABE0204, 6, {}},  {"but_reset1", 0xBABE0201, 6, {}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.button);
        Form1->SetOnline(true);
        if (Form1->network->command_open == 0) {
            ConnectCommands();
        }
        QTest::mouseClick(Form1->findChild<QWidget*>(c.button), Qt::LeftButton);
        const std::optional<std::vector<std::uint8_t>> packet = NextCommand();
        ASSERT_TRUE(packet.has_value());
        ASSERT_EQ(packet->size(), c.length);
        EXPECT_EQ(Be32(*packet, 0), c.code);
        if (c.unit) {
            EXPECT_EQ(Be32(*packet, 6), *c.unit);
        }
    }
    // Reset and shut-down take the window offline.
    EXPECT_EQ(VisibleTargetButtons(), 0);
    EXPECT_TRUE(choices->exceptions.empty());
}

TEST_F(MainWindowTest, ButtonsAndTheOnlinePictureShowTheirWindows) {
    Form1->SetOnline(true);
    const struct {
        const char* control;
        QWidget* window;
    } cases[] = {{"but_prefs1", form_prefs},
                 {"im_online", form_prefs},
                 {"but_args1", form_args},
                 {"but_dumpmem1", form_dumpmem},
                 {"but_dumpregs1", form_dumpregs}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.control);
        // Two of the controls open form_prefs, so each window is hidden first; otherwise the
        // second case would pass on what the first one left.
        c.window->hide();
        QTest::mouseClick(Form1->findChild<QWidget*>(c.control), Qt::LeftButton);
        EXPECT_FALSE(c.window->isHidden());
    }
    EXPECT_FALSE(Form1->PollLoopOn()) << "showing a window loads nothing";
}

TEST_F(MainWindowTest, APressReleasedOutsideTheButtonIsNoClick) {
    QTest::mousePress(Form1->but_args1, Qt::LeftButton);
    // The point is in the button's own coordinates, so it lies above and to the left of it. The
    // release decides: a press alone opens nothing.
    QTest::mouseRelease(Form1->but_args1, Qt::LeftButton, {}, QPoint(-10, -10));
    EXPECT_TRUE(form_args->isHidden());
}

}  // namespace
}  // namespace quorvel::test
