// Running a file again (F5 and its button), the run dialog's folder, and
// files dropped onto the window: each run goes out as the run button sends
// one, with the argument text as it is at that moment.
#include <QAbstractButton>
#include <QApplication>
#include <QDropEvent>
#include <QMimeData>
#include <QRegularExpression>
#include <QTest>
#include <QUrl>
#include <filesystem>

#include "windows_fixture.h"

namespace quorvel::test {
namespace {

using namespace std::string_literals;

// The strings of an execute packet, up to the last one that is not empty.
std::string Strings(const std::vector<std::uint8_t>& packet) {
    // The strings begin after a 10-byte header, so a packet shorter than that must not be passed
    // in. The block behind the header is padded with zero bytes, which the next line cuts off.
    std::string strings(packet.begin() + 10, packet.end());
    // Only zeros at the end are dropped; those between two arguments stay, so tests can compare
    // them. For a block of nothing but zeros the search gives npos, and npos + 1 wraps to 0, which
    // makes the result empty.
    return strings.substr(0, strings.find_last_not_of('\0') + 1);
}

// The file here is a real one on disk, since running again and dropping both answer a missing file
// with a box instead of a packet. Tests that expect one packet per run must read each packet
// before they start the next run.
class RunAgainTest : public WindowsTest {
  protected:
    void SetUp() override {
        WindowsTest::SetUp();
        OnlineForRuns();
        Form1->show();
        elf = files.Write("demo.elf", "ELF");
    }

    // Hides the base method of the same name, so the qualified call is needed to reach the one
    // that takes a QString.
    void ChooseInDialog(const std::string& file, const QString& args) const {
        WindowsTest::ChooseInDialog(QString::fromStdString(file), args);
    }

    // F5 as the user presses it: in the active window, which the shortcut
    // map only serves then.
    static void PressF5(QWidget* where) {
        // A control such as the argument edit is not a window itself, so the window around it is
        // the one to activate.
        QWidget* window = where->window();
        window->show();
        window->activateWindow();
        // Activation is asynchronous, so the key has to wait for it. ASSERT_TRUE leaves only this
        // helper: on a timeout the failure is recorded, no key is pressed and the calling test
        // goes on.
        ASSERT_TRUE(QTest::qWaitForWindowActive(window));
        QTest::keyClick(where, Qt::Key_F5);
    }

    // The run that went out, as its strings; empty when none did.
    std::string SentRun(int timeout_ms = 500) {
        // Tests that expect nothing to be sent pass a short timeout, as they would otherwise wait
        // out the full half second.
        const std::optional<std::vector<std::uint8_t>> packet = NextCommand(timeout_ms);
        if (!packet) {
            return {};
        }
        // Holds for ELF runs only. A test that runs an IRX reads its packet with NextCommand,
        // because the code differs there and this check would fail. A packet that went out begins
        // with "host:", so an empty result is left to mean that none came.
        EXPECT_EQ(Be32(*packet, 0), 0xBABE0203u);
        return Strings(*packet);
    }

    // A drag from a file manager: it enters, and is dropped unless refused.
    static bool Drop(QWidget* target, const QList<QUrl>& urls,
                     Qt::DropActions offered = Qt::CopyAction | Qt::MoveAction) {
        // One object serves both events. It may live on the stack because sendEvent returns only
        // after the event has been handled.
        QMimeData mime;
        mime.setUrls(urls);
        const QPointF at = QPointF(target->rect().center());
        QDragEnterEvent enter(at.toPoint(), offered, &mime, Qt::LeftButton, {});
        QApplication::sendEvent(target, &enter);
        // As in a real drag, a target that refuses the enter gets no drop.
        if (!enter.isAccepted()) {
            return false;
        }
        // A move tells the source that the target has taken the file over, and the source then
        // removes its own. With copy and move both on offer, the target has to settle on something
        // other than the move.
        EXPECT_NE(enter.dropAction(), Qt::MoveAction) << "the file manager would delete the file";
        QDropEvent drop(at, offered, &mime, Qt::LeftButton, {});
        QApplication::sendEvent(target, &drop);
        // A run can be waiting in the event loop after the drop, so it is let out here and callers
        // can look for the packet at once.
        QCoreApplication::processEvents();
        return drop.isAccepted();
    }

    static QUrl Local(const std::string& path) {
        return QUrl::fromLocalFile(QString::fromStdString(path));
    }

    TempDir files;
    // Full path of the file that SetUp writes into the temporary folder, in the form it takes
    // after "host:" in a packet.
    std::string elf;
};

TEST_F(RunAgainTest, F5AndTheButtonRunTheLastFileWithTheArgumentsAsTheyAreNow) {
    // The argument text is joined directly to the path and its spaces become zero bytes, so the
    // leading space is what separates "one" from the file name.
    ChooseInDialog(elf, " one");
    // The s suffix keeps the whole literal; as a plain C string it would end at its leading zero
    // byte.
    EXPECT_EQ(SentRun(), "host:" + elf + "\0one"s);
    EXPECT_TRUE(Form1->but_rerun1->isEnabled());
    EXPECT_TRUE(Form1->but_rerun1->toolTip().contains("demo.elf"));

    // Only the edit changes and no dialog is opened, so a run that kept the arguments of the first
    // one would still send "one".
    form_args->e_args->setText(" two three");
    PressF5(Form1);
    EXPECT_EQ(SentRun(), "host:" + elf + "\0two\0three"s);

    // From the argument window too, right after its text was changed.
    form_args->e_args->setText(" four");
    PressF5(form_args->e_args);
    EXPECT_EQ(SentRun(), "host:" + elf + "\0four"s);

    QTest::mouseClick(Form1->but_rerun1, Qt::LeftButton);
    EXPECT_EQ(SentRun(), "host:" + elf + "\0four"s);
    // Four runs have gone out by now, and the single question belongs to the first.
    EXPECT_EQ(choices->file_questions.size(), 1u) << "a run again asked for a file";
    EXPECT_TRUE(choices->messages.empty());
}

TEST_F(RunAgainTest, ARunAgainIsParkedBehindAResetAsTheFirstRunIs) {
    ChooseInDialog(elf, " go");
    ASSERT_FALSE(SentRun().empty());
    // Switched on only after the first run, which therefore went out directly and left a file to
    // run again.
    link().ApplySettings({.reset_for_elf_irx = true});
    PressF5(Form1);
    // Read with NextCommand because SentRun expects the code of an ELF run, and the reset comes
    // first here.
    const std::optional<std::vector<std::uint8_t>> reset = NextCommand();
    ASSERT_TRUE(reset.has_value());
    EXPECT_EQ(Be32(*reset, 0), 0xBABE0201u);
    EXPECT_EQ(link().Commands().pending_elf, 1);
    // The length compared is 5 bytes for "host:", the path, and 3 for the zero byte and "go",
    // hence 8 + elf.size().
    EXPECT_EQ(std::string(link().Commands().pending_path.begin(),
                          link().Commands().pending_path.begin() + 8 + elf.size()),
              "host:" + elf + "\0go"s);
}

TEST_F(RunAgainTest, WithNothingRunYetOrOfflineF5DoesNothing) {
    EXPECT_FALSE(Form1->but_rerun1->isEnabled());
    // A disabled button still has to explain itself, so the hint is there before any file has run.
    EXPECT_FALSE(Form1->but_rerun1->toolTip().isEmpty());
    PressF5(Form1);
    EXPECT_TRUE(SentRun(100).empty());
    EXPECT_TRUE(choices->file_questions.empty()) << "F5 opened the run dialog";

    // Gives F5 a file to run again, so that being offline is the only reason left for the second
    // key press to do nothing.
    ChooseInDialog(elf, "");
    ASSERT_FALSE(SentRun().empty());
    Form1->SetOnline(false);
    // The hidden button cannot be clicked while offline, but the shortcut is a way of its own and
    // is tried separately.
    EXPECT_TRUE(Form1->but_rerun1->isHidden());
    PressF5(Form1);
    EXPECT_TRUE(SentRun(100).empty()) << "ran while offline";
    Form1->SetOnline(true);
    EXPECT_FALSE(Form1->but_rerun1->isHidden());
}

TEST_F(RunAgainTest, ALastFileThatHasGoneIsNamedAndNothingIsSent) {
    ChooseInDialog(elf, "");
    ASSERT_FALSE(SentRun().empty());
    // The file goes after a successful run, so the name remembered is good and only the check made
    // at the time of the key press can notice.
    std::filesystem::remove(elf);
    PressF5(Form1);
    EXPECT_TRUE(SentRun(100).empty());
    ASSERT_EQ(choices->messages.size(), 1u);
    EXPECT_EQ(choices->messages[0].caption, "Quorvel");
    EXPECT_TRUE(choices->messages[0].text.contains(QString::fromStdString(elf)));
    EXPECT_TRUE(choices->messages[0].text.contains("No such file"));

    // Back again, it runs again.
    files.Write("demo.elf", "ELF");
    // The failed attempt must not have made the window forget the file: the same path works again
    // without the dialog. With no argument text the strings are just "host:" and the path.
    PressF5(Form1);
    EXPECT_EQ(SentRun(), "host:" + elf);
}

// Every way a file comes to run makes its folder the run dialog's.
TEST_F(RunAgainTest, TheRunDialogOpensInTheFolderOfTheLastFile) {
    std::filesystem::create_directories(files.File("dialog"));
    std::filesystem::create_directories(files.File("dropped"));
    std::filesystem::create_directories(files.File("started"));
    const std::string chosen = files.Write("dialog/a.elf", "ELF");
    const std::string dropped = files.Write("dropped/b.irx", "IRX");
    const std::string started = files.Write("started/c.elf", "ELF");

    // Nothing run yet: the toolkit picks the folder, even after a cancel.
    QTest::mouseClick(Form1->but_run1, Qt::LeftButton);
    // With no answer queued the dialog counts as cancelled. The second click shows what the first
    // cancel left behind, which is why the question at index 1 is checked.
    QTest::mouseClick(Form1->but_run1, Qt::LeftButton);
    ASSERT_EQ(choices->file_questions.size(), 2u);
    EXPECT_TRUE(choices->file_questions[1].question.folder.isEmpty());

    const struct {
        // Each route is a callable, so the loop can treat the dialog, a drop and the start file
        // alike.
        std::function<void()> run;
        std::string folder;
    } cases[] = {
        {[&] { ChooseInDialog(chosen, ""); }, files.File("dialog")},
        {[&] { Drop(Form1, {Local(dropped)}); }, files.File("dropped")},
        {[&] {
             const std::optional<ArgBlock> block = BuildArgvBlock(started, {});
             Form1->RunOnceOnline(*block, QString::fromStdString(started));
             // The link is online already, but RunOnceOnline sends from the event loop, so the
             // loop has to turn once.
             QCoreApplication::processEvents();
         },
         files.File("started")},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.folder);
        c.run();
        // Takes this case's packet out of the way of the next case. SentRun would not do, since
        // the dropped file is an IRX with another code.
        EXPECT_TRUE(NextCommand().has_value());
        // The dialog route has asked a question of its own, and the first case also finds the two
        // from above. Clearing leaves just the one from the click that follows.
        choices->file_questions.clear();
        QTest::mouseClick(Form1->but_run1, Qt::LeftButton);
        ASSERT_EQ(choices->file_questions.size(), 1u);
        EXPECT_EQ(choices->file_questions[0].question.folder.toStdString(), c.folder);
    }
    EXPECT_TRUE(choices->messages.empty());
}

using DropTest = RunAgainTest;

TEST_F(DropTest, AFileDroppedOnTheWindowOrTheConsoleRunsAsIfChosen) {
    // The extension is in capitals, and the file must still go out as a module.
    const std::string irx = files.Write("PAD.IRX", "IRX");
    form_args->e_args->setText(" -v");
    ASSERT_TRUE(Drop(Form1, {Local(elf)}));
    EXPECT_EQ(SentRun(), "host:" + elf + "\0-v"s);

    // In a scrolling text view the viewport is the widget under the pointer, so that is where a
    // drop on the console arrives. A text view's own handling would insert the link as text.
    ASSERT_TRUE(Drop(Form1->m_output->viewport(), {Local(irx)}));
    const std::optional<std::vector<std::uint8_t>> packet = NextCommand();
    ASSERT_TRUE(packet.has_value());
    // 0xBABE0202 is the code for an IRX, against 0xBABE0203 for an ELF.
    EXPECT_EQ(Be32(*packet, 0), 0xBABE0202u);
    EXPECT_EQ(Strings(*packet), "host:" + irx + "\0-v"s);
    EXPECT_FALSE(Form1->m_output->toPlainText().contains("file:")) << "the link went into the log";

    // The dropped file is the one F5 runs again.
    PressF5(Form1);
    // Only the IRX dropped last has this code; the ELF dropped before it would give 0xBABE0203.
    EXPECT_EQ(Be32(*NextCommand(), 0), 0xBABE0202u);
    EXPECT_TRUE(choices->messages.empty());
}

TEST_F(DropTest, WhatCannotRunIsRefusedWithABoxAndNothingIsSent) {
    std::filesystem::create_directories(files.File("folder"));
    const struct {
        const char* what;
        QList<QUrl> urls;
        const char* says;
    } cases[] = {
        {"two files", {Local(elf), Local(elf)}, "one file at a time"},
        {"a web link", {QUrl("https://example.invalid/demo.elf")}, "only a file on this PC"},
        {"a folder", {Local(files.File("folder"))}, "It is not a file"},
        {"a file that is not there", {Local(files.File("gone.elf"))}, "No such file"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        // Each case must produce exactly one box, so those of the case before are cleared.
        choices->messages.clear();
        // The result is not looked at: what counts is the box and that no packet follows,
        // whichever of the two events brings the refusal.
        Drop(Form1, c.urls);
        EXPECT_TRUE(SentRun(100).empty());
        ASSERT_EQ(choices->messages.size(), 1u);
        EXPECT_TRUE(choices->messages[0].text.contains(c.says))
            << choices->messages[0].text.toStdString();
    }
    // A refused file must not become the one to run again, and the button stays disabled because
    // no run came before.
    EXPECT_FALSE(Form1->but_rerun1->isEnabled());
}

TEST_F(DropTest, AMoveOnlyDragIsRefusedSoTheFileStays) {
    // With nothing but a move on offer the drag cannot end as a copy, so it has to be turned down.
    EXPECT_FALSE(Drop(Form1, {Local(elf)}, Qt::MoveAction));
    EXPECT_TRUE(SentRun(100).empty());
    EXPECT_TRUE(std::filesystem::exists(elf));
}

// The console is read-only: dropped text goes nowhere, and runs nothing.
TEST_F(DropTest, TextDroppedOnTheConsoleChangesNothing) {
    // The events are built by hand because Drop carries links only and stops when the enter is
    // refused. Here the drop is sent in either case, so the console has to hold up against both.
    QMimeData mime;
    mime.setText("typed note");
    QWidget* viewport = Form1->m_output->viewport();
    const QPointF at = QPointF(viewport->rect().center());
    QDragEnterEvent enter(at.toPoint(), Qt::CopyAction, &mime, Qt::LeftButton, {});
    QApplication::sendEvent(viewport, &enter);
    QDropEvent drop(at, Qt::CopyAction, &mime, Qt::LeftButton, {});
    QApplication::sendEvent(viewport, &drop);
    QCoreApplication::processEvents();
    EXPECT_EQ(Form1->m_output->toPlainText(), "");
    EXPECT_TRUE(SentRun(100).empty());
}

TEST_F(DropTest, ADropWhileOfflineRunsOnceTheLinkIsOnline) {
    Form1->SetOnline(false);
    form_args->e_args->setText(" later");
    // The drop is accepted although nothing can be sent yet; the run is kept, not refused.
    ASSERT_TRUE(Drop(Form1, {Local(elf)}));
    EXPECT_TRUE(SentRun(100).empty()) << "sent while offline";
    Form1->SetOnline(true);
    // Going online does not send the run by itself; it leaves from the event loop.
    QCoreApplication::processEvents();
    EXPECT_EQ(SentRun(), "host:" + elf + "\0later"s);
    EXPECT_TRUE(Form1->but_rerun1->isEnabled());
}

// Every button of every window says what it does when the pointer rests on
// it; the four VU buttons differ only by their icons and their hints.
TEST_F(WindowsTest, EveryButtonHasAHint) {
    CreateWindowsOnLoopback();
    Form1->EnablePollTimer(false);
    // The element type is spelled out because the pointers are of different window classes, from
    // which no common type could be deduced.
    for (QWidget* window : std::initializer_list<QWidget*>{Form1, form_prefs, form_dumpregs,
                                                           form_dumpmem, form_args}) {
        // findChildren goes down through all levels, so buttons inside panels and group boxes are
        // covered too.
        for (const QAbstractButton* button : window->findChildren<QAbstractButton*>()) {
            EXPECT_FALSE(button->toolTip().trimmed().isEmpty())
                << window->objectName().toStdString() << "." << button->objectName().toStdString();
        }
    }
    int command_buttons = 0;
    // The command buttons are labels with a picture and not QAbstractButton objects, so the loop
    // above does not see them. They are found by object name: but_ at the start and 1 at the end.
    for (const QLabel* picture : Form1->findChildren<QLabel*>(QRegularExpression("^but_.*1$"))) {
        ++command_buttons;
        EXPECT_FALSE(picture->toolTip().trimmed().isEmpty()) << picture->objectName().toStdString();
    }
    // Keeps the loop above honest: a label renamed out of the pattern would be skipped without a
    // failure, but the count would no longer match.
    EXPECT_EQ(command_buttons, kButtonCount);
    // The last 1 of each name is the suffix that the command buttons share, and the digit before
    // it is the unit: but_startvu01 is VU0, but_startvu11 is VU1.
    const struct {
        QLabel* button;
        const char* hint;
    } vu[] = {{Form1->but_startvu01, "Start VU0"},
              {Form1->but_stopvu01, "Stop VU0"},
              {Form1->but_startvu11, "Start VU1"},
              {Form1->but_stopvu11, "Stop VU1"}};
    for (const auto& c : vu) {
        EXPECT_EQ(c.button->toolTip(), c.hint);
    }
}

}  // namespace
}  // namespace quorvel::test
