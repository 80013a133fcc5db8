// The preferences window with the real store and the real link controller.
#include <filesystem>

#include "core/settings_names.h"
#include "core/settings_store.h"
#include "windows_fixture.h"

namespace quorvel::test {
namespace {

// Drives the preferences window through its own widgets and then checks three places a setting can
// end up: the controls, the link and the store.
class PrefsTest : public WindowsTest {
  protected:
    std::array<QString, 4> Boxes() const {
        return {form_prefs->edit_ip1->text(), form_prefs->edit_ip2->text(),
                form_prefs->edit_ip3->text(), form_prefs->edit_ip4->text()};
    }

    void TypeAddress(const std::array<QString, 4>& parts) const {
        form_prefs->edit_ip1->setText(parts[0]);
        form_prefs->edit_ip2->setText(parts[1]);
        form_prefs->edit_ip3->setText(parts[2]);
        form_prefs->edit_ip4->setText(parts[3]);
    }

    // Opens the store anew on each call, so a check does not lean on an instance opened before the
    // window saved. EXPECT is used because ASSERT cannot return from a function with a result; a
    // missing key is recorded as a failure and the store is handed back all the same.
    SettingsStore Stored() const {
        SettingsStore store(SettingsFile());
        EXPECT_TRUE(store.OpenKey(kSettingsKey));
        return store;
    }

    // The poll loop must never run towards an address that is not loopback:
    // tests that switch it on elsewhere only look and switch it off again.
    void StopPollLoop() const { Form1->EnablePollTimer(false); }
};

TEST_F(PrefsTest, FirstRunWritesTheDefaultsAndShowsTheWindowWithThePollLoopOff) {
    CreateWindows();

    SettingsStore store = Stored();
    EXPECT_TRUE(store.ReadBool("ResetForElfIrx"));
    EXPECT_FALSE(store.ReadBool("ClearLog"));
    EXPECT_EQ(store.ReadString("PS2IP"), "192.168.0.10");
    EXPECT_THROW(store.ReadString("ClearLog"), SettingsError);  // a DWORD, not a text

    EXPECT_FALSE(form_prefs->isHidden());
    EXPECT_FALSE(Form1->PollLoopOn());
    // The link has no address yet: the default is in the store and in the boxes, but it reaches
    // the link only when the user cancels or saves.
    EXPECT_STREQ(link().TargetIp(), "");
    EXPECT_TRUE(link().ResetForElfIrx());
    EXPECT_FALSE(link().ClearLogOnRun());
    // The controls show the defaults without loading them.
    EXPECT_EQ(Boxes(), (std::array<QString, 4>{"192", "168", "0", "10"}));
    EXPECT_TRUE(form_prefs->cb_reset_elf->isChecked());
    EXPECT_FALSE(form_prefs->cb_clear_log->isChecked());
}

TEST_F(PrefsTest, CancelRightAfterAFirstRunLoadsTheDefaults) {
    CreateWindows();
    // Puts the link into its backing-off state, so that the later check proves that loading ended
    // it.
    BackOff();

    QTest::mouseClick(form_prefs->but_cancel, Qt::LeftButton);
    // Remembered before the loop is switched off, because StopPollLoop() would wipe out the very
    // state being tested. The checks come after that, as the address just loaded is not loopback.
    const bool polling = Form1->PollLoopOn();
    StopPollLoop();

    EXPECT_TRUE(polling);
    EXPECT_STREQ(link().TargetIp(), "192.168.0.10");
    EXPECT_FALSE(link().BackingOff());
    EXPECT_TRUE(form_prefs->isHidden());
}

// Closing the window is not the same as Cancel: it hides the window but neither hands the default
// address to the link nor starts the poll loop.
TEST_F(PrefsTest, ClosingTheWindowOnAFirstRunLoadsNothing) {
    CreateWindows();
    form_prefs->close();

    EXPECT_TRUE(form_prefs->isHidden());
    EXPECT_FALSE(Form1->PollLoopOn());
    EXPECT_STREQ(link().TargetIp(), "");
}

TEST_F(PrefsTest, ALaterStartLoadsTheStoredSettingsAndStartsThePollLoop) {
    // Both switches are the reverse of the first-run defaults, so a window that merely showed its
    // defaults would fail. The address is loopback, so the poll loop may stay on during the
    // checks.
    StoreSettings(
        "[SOFTWARE\\QUORVEL]\nResetForElfIrx=dword:0\nClearLog=dword:1\nPS2IP=sz:127.0.0.1\n");
    CreateWindows();

    EXPECT_TRUE(form_prefs->isHidden());
    EXPECT_TRUE(Form1->PollLoopOn());
    EXPECT_STREQ(link().TargetIp(), "127.0.0.1");
    EXPECT_EQ(Boxes(), (std::array<QString, 4>{"127", "0", "0", "1"}));
    EXPECT_FALSE(form_prefs->cb_reset_elf->isChecked());
    EXPECT_FALSE(link().ResetForElfIrx());
    EXPECT_TRUE(form_prefs->cb_clear_log->isChecked());
    EXPECT_TRUE(link().ClearLogOnRun());
}

TEST_F(PrefsTest, LoadShowsTheAddressSplitAndHandsItOverWhole) {
    // The boxes and the link cut the same text differently. "1234.5678.9.0.1.2" is split at the
    // dots, each box keeps three characters and parts after the fourth are dropped, giving 123,
    // 567, 9 and 0. The link takes the unsplit text and keeps its first 15 characters,
    // "1234.5678.9.0.1". The row of percent signs shows that the text is never used as a format.
    const struct {
        const char* stored;
        std::array<QString, 4> boxes;
        const char* target_ip;  // the link keeps 15 characters
    } cases[] = {
        {"10.0.0.", {"10", "0", "0", ""}, "10.0.0."},
        {"%s.%n.%d.%x", {"%s", "%n", "%d", "%x"}, "%s.%n.%d.%x"},
        {"1234.5678.9.0.1.2", {"123", "567", "9", "0"}, "1234.5678.9.0.1"},
        {"", {"", "", "", ""}, ""},
    };
    StoreSettings(kLoopbackSettings);
    CreateWindows();
    for (const auto& c : cases) {
        SCOPED_TRACE(c.stored);
        StopPollLoop();
        Stored().WriteString("PS2IP", c.stored);
        // Called directly because the window is hidden here; Cancel loads the stored settings
        // again, which brings in the value just written.
        form_prefs->but_cancelClick();
        const bool polling = Form1->PollLoopOn();
        StopPollLoop();
        EXPECT_TRUE(polling);
        EXPECT_EQ(Boxes(), c.boxes);
        EXPECT_STREQ(link().TargetIp(), c.target_ip);
    }
}

TEST_F(PrefsTest, AMissingAddressLoadsAsEmptyText) {
    // An absent address does not stop loading, unlike a value of the wrong type: the poll loop is
    // still switched on, only with no address to go to.
    StoreSettings("[SOFTWARE\\QUORVEL]\nResetForElfIrx=dword:1\nClearLog=dword:0\n");
    CreateWindows();
    const bool polling = Form1->PollLoopOn();
    StopPollLoop();

    EXPECT_TRUE(polling);
    EXPECT_STREQ(link().TargetIp(), "");
    EXPECT_EQ(Boxes(), (std::array<QString, 4>{"", "", "", ""}));
}

TEST_F(PrefsTest, AnyNonZeroSwitchLoadsAsOnAndIsSavedBackAsOne) {
    StoreSettings(
        "[SOFTWARE\\QUORVEL]\nResetForElfIrx=dword:5\nClearLog=dword:0\nPS2IP=sz:127.0.0.1\n");
    CreateWindows();
    EXPECT_TRUE(form_prefs->cb_reset_elf->isChecked());
    EXPECT_TRUE(link().ResetForElfIrx());

    form_prefs->show();
    QTest::mouseClick(form_prefs->but_save, Qt::LeftButton);
    // The file's text is read instead of ReadBool(), which gives true for 5 as well as for 1 and
    // could not tell them apart.
    EXPECT_NE(config.Read("quorvel/settings.ini").find("ResetForElfIrx=dword:00000001\n"),
              std::string::npos);
}

// Values load in the order ResetForElfIrx, ClearLog, PS2IP. ClearLog is a text here, so the first
// one arrives and the address does not.
TEST_F(PrefsTest, ASwitchStoredAsTextStopsLoadingThere) {
    StoreSettings(
        "[SOFTWARE\\QUORVEL]\nResetForElfIrx=dword:0\nClearLog=sz:1\nPS2IP=sz:127.0.0.1\n");
    CreateWindows();

    // What came before the failing value is loaded; nothing after it.
    EXPECT_FALSE(link().ResetForElfIrx());
    EXPECT_FALSE(form_prefs->cb_clear_log->isChecked());
    EXPECT_STREQ(link().TargetIp(), "");
    EXPECT_EQ(Boxes(), (std::array<QString, 4>{"192", "168", "0", "10"}));
    // At start-up the poll loop was switched on before loading began.
    EXPECT_TRUE(Form1->PollLoopOn());

    // Cancel switches it on only when loading gets that far.
    StopPollLoop();
    // Backing off is set up so that its survival shows loading broke off before the step that
    // would clear it. The window closes even so.
    BackOff();
    form_prefs->show();
    QTest::mouseClick(form_prefs->but_cancel, Qt::LeftButton);
    EXPECT_FALSE(Form1->PollLoopOn());
    EXPECT_TRUE(link().BackingOff());
    EXPECT_TRUE(form_prefs->isHidden());
}

TEST_F(PrefsTest, SaveStoresTheBoxesJoinedByDots) {
    const struct {
        std::array<QString, 4> boxes;
        const char* address;
    } cases[] = {
        {{"10", "0", "0", "2"}, "10.0.0.2"},
        {{"255", "255", "255", "0"}, "255.255.255.0"},
    };
    CreateWindowsOnLoopback();
    for (const auto& c : cases) {
        SCOPED_TRACE(c.address);
        StopPollLoop();
        // Set again for each case, since the save before it has already ended the backing off.
        BackOff();
        form_prefs->show();
        TypeAddress(c.boxes);
        form_prefs->cb_reset_elf->setChecked(false);
        form_prefs->cb_clear_log->setChecked(true);

        QTest::mouseClick(form_prefs->but_save, Qt::LeftButton);
        // The same order as after Cancel: remember the state, then stop the loop, because these
        // addresses are not loopback.
        const bool polling = Form1->PollLoopOn();
        StopPollLoop();

        EXPECT_TRUE(polling);
        EXPECT_FALSE(link().BackingOff());
        EXPECT_STREQ(link().TargetIp(), c.address);
        EXPECT_TRUE(form_prefs->isHidden());
        EXPECT_FALSE(link().ResetForElfIrx());
        EXPECT_TRUE(link().ClearLogOnRun());
        SettingsStore store = Stored();
        EXPECT_EQ(store.ReadString("PS2IP"), c.address);
        EXPECT_FALSE(store.ReadBool("ResetForElfIrx"));
        EXPECT_TRUE(store.ReadBool("ClearLog"));
    }
}

// The classic parser took these for other addresses than the ones shown.
TEST_F(PrefsTest, SaveRefusesWhatIsNotPlainlyAnAddressAndKeepsTheWindowOpen) {
    // The first part at fault is the one named: four empty boxes are reported as part 1. The row
    // with letters expects only the reason, not which part it is.
    const struct {
        std::array<QString, 4> boxes;
        const char* said;
    } cases[] = {
        {{"012", "230", "7", "2"}, "part 1 (\"012\") has a leading zero"},
        {{"10", "230", "", "2"}, "part 3 is empty"},
        {{"", "", "", ""}, "part 1 is empty"},
        {{"a", "b%", "%s", "d"}, "not a decimal number"},
        {{"10", "0", "0", "256"}, "above 255"},
    };
    CreateWindowsOnLoopback();
    StopPollLoop();
    // Copied into a string, so that the later comparison is with the text as it was and not with
    // whatever the link holds by then.
    const std::string before = link().TargetIp();
    for (const auto& c : cases) {
        SCOPED_TRACE(c.said);
        choices->messages.clear();
        form_prefs->show();
        TypeAddress(c.boxes);
        QTest::mouseClick(form_prefs->but_save, Qt::LeftButton);

        // ASSERT, because the lines below read the first message and there has to be one.
        ASSERT_EQ(choices->messages.size(), 1U);
        EXPECT_TRUE(choices->messages[0].text.contains(c.said))
            << choices->messages[0].text.toStdString();
        EXPECT_TRUE(choices->messages[0].text.contains("is not an IPv4 address"));
        EXPECT_FALSE(form_prefs->isHidden());
        // The boxes keep what was typed so the user can correct it, while the link and the store
        // keep the old address and the poll loop stays off.
        EXPECT_EQ(Boxes(), c.boxes);
        EXPECT_EQ(link().TargetIp(), before);
        EXPECT_EQ(Stored().ReadString("PS2IP"), before);
        EXPECT_FALSE(Form1->PollLoopOn());
    }
}

// A saved address an older Quorvel took (for another address than it showed)
// is not connected to; at start-up the window comes up with it and says why.
TEST_F(PrefsTest, AtStartASavedAddressTheLinkCannotUseIsShownWithTheReason) {
    // The reason is worked out from the saved text, not from the boxes. "10.230.1794" shows as 10,
    // 230, 179 and an empty box, yet the message speaks of 3 parts. With no PS2IP line there is no
    // text to quote, so the message says that no address could be loaded.
    const struct {
        const char* stored;  // PS2IP's line, or none
        std::array<QString, 4> boxes;
        const char* said;  // none: the window stays hidden and says nothing
    } cases[] = {
        {"PS2IP=sz:010.0.0.1\n",
         {"010", "0", "0", "1"},
         "The saved address \"010.0.0.1\" is not an IPv4 address: part 1 (\"010\") has a "
         "leading zero, so Quorvel cannot connect to the console. Type four numbers"},
        {"PS2IP=sz:10.230.1794\n", {"10", "230", "179", ""}, "it has 3 parts"},
        {"", {"", "", "", ""}, "No address could be loaded from the settings"},
        {"PS2IP=sz:127.0.0.1\n", {"127", "0", "0", "1"}, nullptr},
    };
    CreateWindowsOnLoopback();
    for (const auto& c : cases) {
        SCOPED_TRACE(c.stored);
        StopPollLoop();
        StoreSettings(
            std::string("[SOFTWARE\\QUORVEL]\nResetForElfIrx=dword:0\nClearLog=dword:0\n") +
            c.stored);
        // Stands in for a start: it loads the settings just stored and leaves the window hidden.
        form_prefs->but_cancelClick();
        // Emptied after loading, so that the count below covers only what
        // SayWhySavedAddressFails() says.
        choices->messages.clear();
        form_prefs->SayWhySavedAddressFails();
        StopPollLoop();

        EXPECT_EQ(Boxes(), c.boxes);
        if (c.said == nullptr) {
            // A usable address leaves the window hidden and silent, and the checks for a message
            // below do not apply.
            EXPECT_TRUE(form_prefs->isHidden());
            EXPECT_TRUE(choices->messages.empty());
            continue;
        }
        EXPECT_FALSE(form_prefs->isHidden());
        ASSERT_EQ(choices->messages.size(), 1U);
        EXPECT_EQ(choices->messages[0].caption, "Quorvel - Preferences");
        EXPECT_TRUE(choices->messages[0].text.contains(c.said))
            << choices->messages[0].text.toStdString();
        // Said once: the window is up with it from then on.
        form_prefs->SayWhySavedAddressFails();
        EXPECT_EQ(choices->messages.size(), 1U);
    }
}

// The link has no address on a first run either, but the window is already open with the default
// in its boxes, so no message is due.
TEST_F(PrefsTest, AFirstRunSaysNothingOfTheDefaultAddress) {
    CreateWindows();
    form_prefs->SayWhySavedAddressFails();
    EXPECT_TRUE(choices->messages.empty());
    EXPECT_FALSE(form_prefs->isHidden());
}

TEST_F(PrefsTest, SaveToAStoreThatCannotBeWrittenStillChangesTheAddress) {
    CreateWindowsOnLoopback();
    StopPollLoop();
    BackOff();
    // A plain file takes the place of the settings folder, so no settings file can be opened or
    // created beneath it.
    std::filesystem::remove_all(config.File("quorvel"));
    config.Write("quorvel", "the folder's name is taken");

    TypeAddress({"127", "0", "0", "9"});
    form_prefs->cb_reset_elf->setChecked(false);
    form_prefs->show();
    QTest::mouseClick(form_prefs->but_save, Qt::LeftButton);

    EXPECT_STREQ(link().TargetIp(), "127.0.0.9");
    EXPECT_TRUE(form_prefs->isHidden());
    // Only the address got through. The link still has the old switch although the box was
    // cleared, the poll loop stays off and the backing off goes on, because the save ends at the
    // failed write. The user sees no message about it.
    EXPECT_TRUE(link().ResetForElfIrx());
    EXPECT_FALSE(Form1->PollLoopOn());
    EXPECT_TRUE(link().BackingOff());
    EXPECT_TRUE(choices->messages.empty());
    EXPECT_TRUE(choices->exceptions.empty());
}

// An ordinary first run opens this window by itself; when the defaults cannot be stored it stays
// hidden, and the button in the main window is the way to it.
TEST_F(PrefsTest, AFirstRunWhoseStoreCannotBeCreatedShowsNothing) {
    config.Write("quorvel", "the folder's name is taken");
    CreateWindows();

    EXPECT_TRUE(form_prefs->isHidden());
    EXPECT_FALSE(Form1->PollLoopOn());
    EXPECT_TRUE(choices->messages.empty());
    // The user can still open the window.
    QTest::mouseClick(Form1->but_prefs1, Qt::LeftButton);
    EXPECT_FALSE(form_prefs->isHidden());
}

TEST_F(PrefsTest, TheAddressBoxesTakeThreeCharactersAndTabInOrder) {
    CreateWindowsOnLoopback();
    form_prefs->edit_ip1->clear();
    // Typed key by key, as a user would, so the length limit of the box applies: 4 and 5 are
    // dropped.
    QTest::keyClicks(form_prefs->edit_ip1, "12345");
    EXPECT_EQ(form_prefs->edit_ip1->text(), "123");

    const std::vector<QWidget*> order = {form_prefs->edit_ip1,     form_prefs->edit_ip2,
                                         form_prefs->edit_ip3,     form_prefs->edit_ip4,
                                         form_prefs->cb_reset_elf, form_prefs->cb_clear_log,
                                         form_prefs->but_save,     form_prefs->but_cancel};
    // Compares neighbours, so it stops one short of the end. The focus chain holds every child
    // widget, and so nothing else may be created or placed between two of these without breaking
    // the test.
    for (std::size_t i = 0; i + 1 < order.size(); ++i) {
        EXPECT_EQ(order[i]->nextInFocusChain(), order[i + 1]) << i;
    }
    EXPECT_FALSE(form_prefs->but_assign->isEnabled());
}

}  // namespace
}  // namespace quorvel::test
