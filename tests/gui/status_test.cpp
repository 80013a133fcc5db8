// The TARGET panel tells the address and what the link is doing, so a wrong
// or unreachable address is never silent.
#include <QTextDocument>
#include <cerrno>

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
    // The cases build on each other and their order matters: the last one sets just the log fields
    // and relies on the channels that "online" marked as open. The texts are beginnings, as more
    // may follow; the port number is checked after the loop.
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
        // The timer runs during the countdown, and also for the taken log port although the link
        // is online.
        EXPECT_EQ(Form1->StatusTimer->isActive(), c.counting);
    }
    EXPECT_TRUE(Shown().contains(QString("port %1 in use").arg(ports.log)))
        << Shown().toStdString();
    // The open marks were set by hand with no connection behind them, so they are taken back
    // before the fixture closes the windows.
    network.request_open = 0;
    network.command_open = 0;
}

// Why the last connect failed stands before the countdown: a real refusal
// on loopback, then the other reasons as the link records them.
TEST_F(StatusTest, TheReasonOfAFailedConnectIsShown) {
    CreateWindowsOnLoopback();
    Form1->EnablePollTimer(false);
    BrevokInterface& link = *Form1->link;
    // A refused connect may need more than one step to be noticed. The limit of 5 keeps a link
    // that never backs off from hanging the test; the assertion below then fails instead.
    for (int step = 0; step < 5 && !link.BackingOff(); ++step) {
        link.Poll();
    }
    Form1->EnablePollTimer(false);
    ASSERT_TRUE(link.BackingOff());
    Form1->RefreshStatus();
    EXPECT_EQ(Shown(), QString::fromUtf8("127.0.0.1 \xC2\xB7 refused \xC2\xB7 retry in 5 s"));
    // Changing the recorded error is enough, as the back-off from the real refusal is still
    // running. Both unreachable errors share one text.
    const struct {
        int error;
        const char* reason;
    } cases[] = {{ETIMEDOUT, "no answer"}, {EHOSTUNREACH, "no route"}, {ENETUNREACH, "no route"}};
    for (const auto& c : cases) {
        Form1->network->connect_error = c.error;
        Form1->RefreshStatus();
        EXPECT_TRUE(
            Shown().contains(QString::fromUtf8(c.reason) + QString::fromUtf8(" \xC2\xB7 retry in")))
            << Shown().toStdString();
    }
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
