// The TARGET panel tells the address and what the link is doing, so a wrong
// or unreachable address is never silent.
#include <QApplication>
#include <QDeadlineTimer>
#include <QHelpEvent>
#include <QTextDocument>
#include <QToolTip>
#include <cerrno>
#include <cstring>

#include "windows_fixture.h"

namespace quorvel::test {
namespace {

// Puts the link into one state after another and reads what the status label then says. States are
// reached through real polls on loopback or by writing the network's fields directly, and
// RefreshStatus turns them into text. The status timer is checked along with the text, since it
// should run just while something on the panel has to be updated. The poll timer is kept off so
// that no step changes the state between arranging and reading.
class StatusTest : public WindowsTest {
  protected:
    // The label holds rich text. Passing it through a text document drops the markup, so the tests
    // compare what a user reads.
    QString Shown() const {
        QTextDocument text;
        text.setHtml(Form1->lab_status->text());
        return text.toPlainText();
    }
};

TEST_F(StatusTest, FirstRunWaitsForThePreferences) {
    CreateWindows();
    EXPECT_EQ(Shown(), QString::fromUtf8("no address \xC2\xB7 waiting for the preferences"));
    EXPECT_FALSE(Form1->StatusTimer->isActive());
}

TEST_F(StatusTest, EachStateOfTheLink) {
    CreateWindowsOnLoopback();
    Form1->EnablePollTimer(false);
    BrevokInterface& link = *Form1->link;
    PS2Network& network = *Form1->network;
    const struct {
        const char* name;
        std::function<void()> arrange;
        const char* shown;
        bool counting;
    } cases[] = {
        {"connecting", [] {}, "127.0.0.1 \xC2\xB7 connecting\xE2\x80\xA6", false},
        {"waiting", [&] { BackOff(); }, "127.0.0.1 \xC2\xB7 reconnecting in 5 s", true},
        {"online",
         [&] {
             link.ApplySettings({.resume = true});
             link.EnablePoll(false);
             network.request_open = 1;
             network.command_open = 1;
         },
         "127.0.0.1 \xC2\xB7 online", false},
        {"log port taken",
         [&] {
             network.log_failure_shown = true;
             network.log_open = 0;
         },
         "127.0.0.1 \xC2\xB7 log port", true},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        c.arrange();
        Form1->RefreshStatus();
        EXPECT_TRUE(Shown().startsWith(QString::fromUtf8(c.shown))) << Shown().toStdString();
        EXPECT_EQ(Form1->StatusTimer->isActive(), c.counting);
    }
    EXPECT_TRUE(Shown().endsWith("log port in use \u00b7 retry in 5 s")) << Shown().toStdString();
    EXPECT_TRUE(Form1->lab_status->toolTip().contains(QString("UDP port %1,").arg(ports.log)))
        << Form1->lab_status->toolTip().toStdString();
    network.request_open = 0;
    network.command_open = 0;
}

// Why the last connect failed stands before the countdown: a real refusal
// on loopback, then the other reasons as the link records them.
TEST_F(StatusTest, TheReasonOfAFailedConnectIsShown) {
    CreateWindowsOnLoopback();
    Form1->EnablePollTimer(false);
    BrevokInterface& link = *Form1->link;
    for (int step = 0; step < 5 && !link.BackingOff(); ++step) {
        link.Poll();
    }
    Form1->EnablePollTimer(false);
    ASSERT_TRUE(link.BackingOff());
    Form1->RefreshStatus();
    EXPECT_EQ(Shown(), QString::fromUtf8("127.0.0.1 \xC2\xB7 refused \xC2\xB7 retry in 5 s"));
    const struct {
        int error;
        const char* reason;
    } cases[] = {{ETIMEDOUT, "no answer"},
                 {EHOSTUNREACH, "no route"},
                 {ENETUNREACH, "no route"},
                 // The system's "Cannot assign requested address" says
                 // nothing a user can act on.
                 {EADDRNOTAVAIL, "unusable here"}};
    for (const auto& c : cases) {
        Form1->network->connect_error = c.error;
        Form1->RefreshStatus();
        EXPECT_TRUE(
            Shown().contains(QString::fromUtf8(c.reason) + QString::fromUtf8(" \xC2\xB7 retry in")))
            << Shown().toStdString();
    }
}

// A saved text that is no address never reaches a socket: the panel says so,
// and where to mend it, since trying again cannot help.
TEST_F(StatusTest, ASavedTextThatIsNoAddressIsSaidSo) {
    const struct {
        const char* saved;
        const char* shown;
    } cases[] = {
        {"012.0.0.1", "012.0.0.1 \xC2\xB7 not an address \xC2\xB7 set one in Prefs"},
        {"10.230.1794", "10.230.1794 \xC2\xB7 not an address \xC2\xB7 set one in Prefs"},
        {"", "no address \xC2\xB7 set one in Prefs"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.saved);
        StoreSettings(std::string(kLoopbackSettings, std::strlen(kLoopbackSettings) - 10) +
                      c.saved + "\n");
        CreateWindows();
        Form1->EnablePollTimer(false);
        for (int step = 0; step < 5 && !Form1->link->BackingOff(); ++step) {
            Form1->link->Poll();
        }
        Form1->EnablePollTimer(false);
        ASSERT_TRUE(Form1->link->BackingOff());
        Form1->RefreshStatus();
        EXPECT_EQ(Shown(), QString::fromUtf8(c.shown));
        DestroyForms();
    }
}

// At the smallest window the longest address with the longest reason still
// fits on the line: what would not is cut short, and the whole line is the
// tooltip over it.
TEST_F(StatusTest, TheLineFitsAtTheSmallestSizeAndAToolTipTellsTheRest) {
    StoreSettings(std::string(kLoopbackSettings, std::strlen(kLoopbackSettings) - 10) +
                  "127.255.255.254\n");
    CreateWindows();
    Form1->resize(Form1->minimumSize());
    Form1->show();
    Form1->EnablePollTimer(false);
    BackOff();
    QLabel* status = Form1->lab_status;
    const struct {
        int error;
        bool cut;
    } cases[] = {
        {0, false},
        {ECONNREFUSED, false},
        {EADDRNOTAVAIL, false},
        // The system's words for what has none of its own can be long.
        {ECONNABORTED, true},
        {EPROTONOSUPPORT, true},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.error);
        Form1->network->connect_error = c.error;
        Form1->RefreshStatus();
        EXPECT_LE(status->sizeHint().width(), status->width()) << Shown().toStdString();
        EXPECT_TRUE(Shown().startsWith(QString::fromUtf8("127.255.255.254 \xC2\xB7 ")));
        EXPECT_EQ(Shown().contains(QString::fromUtf8("\xE2\x80\xA6")), c.cut)
            << Shown().toStdString();
        EXPECT_EQ(status->toolTip().isEmpty(), !c.cut);
    }
    const QString whole = status->toolTip();
    EXPECT_TRUE(whole.endsWith(" \u00b7 retry in 5 s")) << whole.toStdString();

    // The text lets the pointer through, so the background is asked.
    const QPoint over = status->geometry().center();
    QHelpEvent ask(QEvent::ToolTip, over, Form1->mapToGlobal(over));
    QApplication::sendEvent(Form1->im_bg, &ask);
    EXPECT_EQ(QToolTip::text(), whole);
    QToolTip::hideText();

    const QPoint beside(status->geometry().left() - 20, over.y());
    QHelpEvent elsewhere(QEvent::ToolTip, beside, Form1->mapToGlobal(beside));
    QApplication::sendEvent(Form1->im_bg, &elsewhere);
    // It fades rather than vanishing at once.
    const QDeadlineTimer fading(2000);
    while (QToolTip::isVisible() && !fading.hasExpired()) {
        QCoreApplication::processEvents(QEventLoop::AllEvents, 20);
    }
    EXPECT_FALSE(QToolTip::isVisible());

    // A taken log port fits too; its number is in the tooltip.
    Form1->network->connect_error = 0;
    Form1->network->log_failure_shown = true;
    Form1->network->log_open = 0;
    Form1->RefreshStatus();
    EXPECT_EQ(Shown(),
              QString::fromUtf8("127.255.255.254 \xC2\xB7 log port in use \xC2\xB7 retry in 5 s"));
    EXPECT_LE(status->sizeHint().width(), status->width());
    EXPECT_TRUE(
        status->toolTip().startsWith(QString("Another program holds UDP port %1,").arg(ports.log)))
        << status->toolTip().toStdString();
}

// The countdown follows the back-off the link started.
TEST_F(StatusTest, TheCountdownFollowsTheBackOff) {
    CreateWindowsOnLoopback();
    Form1->EnablePollTimer(false);
    std::int32_t now = 10000;
    // The link reads its time from this variable, so the test moves the countdown without waiting.
    Form1->link->clock = [&] { return now; };
    BackOff();
    Form1->link->Poll();  // starts the back-off
    Form1->EnablePollTimer(false);
    Form1->RefreshStatus();  // as every run of poll steps ends
    EXPECT_TRUE(Shown().endsWith("reconnecting in 5 s")) << Shown().toStdString();
    // 2500 of the 5000 ms are left and the panel shows 3 s: part of a second is rounded up, so it
    // doesn't show 0 while still waiting.
    now += 2500;
    Form1->RefreshStatus();
    EXPECT_TRUE(Shown().endsWith("reconnecting in 3 s")) << Shown().toStdString();
    // Now the full 5000 ms have passed. The text changes to connecting and the timer stops on the
    // refresh alone, with no poll step in between.
    now += 2500;
    Form1->RefreshStatus();
    EXPECT_TRUE(Shown().endsWith(QString::fromUtf8("connecting\xE2\x80\xA6")))
        << Shown().toStdString();
    EXPECT_FALSE(Form1->StatusTimer->isActive());
}

}  // namespace
}  // namespace quorvel::test
