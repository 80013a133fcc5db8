// The window driven by the link's own readiness rather than a 1 ms timer:
// text in bursts arrives whole and in order, a parked run waits out the
// back-off, the back-off keeps its timing, and the console keeps its bound.
#include <QElapsedTimer>
#include <QTextBlock>
#include <QTextDocument>

#include "console_lines.h"
#include "support/requests.h"
#include "windows_fixture.h"

namespace quorvel::test {
namespace {

using namespace std::chrono_literals;

class WindowPaceTest : public WindowsTest {
  protected:
    // A target of the test's own on loopback: its request listener and its
    // command port, and the window's settings pointing at it.
    void SetUp() override {
        WindowsTest::SetUp();
        listener = TcpListen(request_port);
        ASSERT_TRUE(listener);
        StoreSettings(kLoopbackSettings);
        ports = NetPorts{request_port, command_port, FreePort(false), "127.0.0.1"};
        auto fake = std::make_unique<FakeChoices>();
        choices = fake.get();
        CreateForms(ports, std::move(fake));
        TakeOutTheNoChannelLine();
    }

    // Runs the event loop, as the program does, until `done` or `limit`.
    template <class Done>
    bool RunUntil(Done done, std::chrono::milliseconds limit) {
        QElapsedTimer clock;
        clock.start();
        while (!done()) {
            if (clock.elapsed() >= limit.count()) {
                return false;
            }
            QCoreApplication::processEvents(QEventLoop::WaitForMoreEvents, 20);
        }
        return true;
    }

    bool Online() { return !Form1->im_online->isHidden(); }

    // The link's clock runs `factor` times as fast as real time, so its
    // back-off takes a fraction of its seconds.
    static void RunLinkClockFaster(std::int32_t factor) {
        auto real = std::make_shared<QElapsedTimer>();
        real->start();
        Form1->link->clock = [real, factor] {
            return static_cast<std::int32_t>(real->elapsed() * factor);
        };
    }

    void GoOnline() {
        ASSERT_TRUE(RunUntil([&] { return Online(); }, 3s));
        request = Accept(listener, 1000);
        ASSERT_TRUE(request);
    }

    std::uint16_t request_port = FreePort(true);
    Fd listener;
    Fd request;
};

// Each datagram one line, in order, with the rule for a last '.'.
TEST_F(WindowPaceTest, ABurstOfTextArrivesWholeAndInOrder) {
    ASSERT_NO_FATAL_FAILURE(GoOnline());
    constexpr int kLines = 3000;
    for (int i = 0; i < kLines; ++i) {
        ASSERT_TRUE(SendDatagram(ports.log, "line " + std::to_string(i) + "\n"));
        if (i % 500 == 0) {
            ASSERT_TRUE(SendDatagram(ports.log, "Working..."));
        }
    }
    ASSERT_TRUE(RunUntil([&] { return Form1->m_output->document()->blockCount() >= kLines; }, 5s));
    RunUntil([] { return false; }, 100ms);
    const QTextDocument* console = Form1->m_output->document();
    ASSERT_EQ(console->blockCount(), kLines);
    int i = 0;
    for (QTextBlock block = console->begin(); block.isValid(); block = block.next(), ++i) {
        ASSERT_EQ(block.text(), QString("line %1").arg(i));
    }
}

// Reset, then the run waits out the back-off and goes out once both
// channels are up again.
TEST_F(WindowPaceTest, AParkedRunGoesOutAfterTheBackOff) {
    RunLinkClockFaster(kBackoffMs / 300);
    ASSERT_NO_FATAL_FAILURE(GoOnline());
    const auto block = ArgBlock({"host:/games/demo.elf"});
    QElapsedTimer since;
    since.start();
    EXPECT_EQ(Form1->link->ExecEe(block.data(), 1), -1);
    Form1->pump->Schedule();
    const auto reset = NextCommand(1000);
    ASSERT_TRUE(reset);
    EXPECT_EQ(reset->size(), 6u);
    const auto exec = [&] { return NextCommand(0); };
    std::optional<std::vector<std::uint8_t>> sent;
    ASSERT_TRUE(RunUntil([&] { return (sent = exec()).has_value(); }, 3s));
    EXPECT_GE(since.elapsed(), 300);
    EXPECT_EQ(sent->size(), 266u);
    EXPECT_EQ(Form1->link->Commands().pending_elf, 0);
    EXPECT_TRUE(Online());
}

// With no target, the next attempt comes when the back-off has run, not
// before.
TEST_F(WindowPaceTest, TheBackOffKeepsItsTiming) {
    listener = Fd();  // nobody answers: the connect is refused
    RunLinkClockFaster(kBackoffMs / 400);
    ASSERT_TRUE(RunUntil([&] { return Form1->link->BackoffEnds().has_value(); }, 2s));
    QElapsedTimer since;
    since.start();
    listener = TcpListen(request_port);
    ASSERT_TRUE(RunUntil([&] { return Online(); }, 3s));
    EXPECT_GE(since.elapsed(), 350);
    EXPECT_LT(since.elapsed(), 2000);
}

// A new address saved while online is used from the next connect on: until
// then the connected target's text still reaches the console, and the TARGET
// panel shows the connected address and when the new one takes effect.
TEST_F(WindowPaceTest, AnAddressSavedWhileOnlineWaitsForTheNextReset) {
    ASSERT_NO_FATAL_FAILURE(GoOnline());
    form_prefs->edit_ip4->setText("2");
    form_prefs->but_saveClick();
    ASSERT_TRUE(SendDatagram(ports.log, "still the connected target\n"));
    const auto console = [] { return Form1->m_output->toPlainText(); };
    EXPECT_TRUE(RunUntil([&] { return console().contains("still the connected target"); }, 3s))
        << console().toStdString();
    EXPECT_FALSE(console().contains("Ignored")) << console().toStdString();
    const auto shown = [](const QLabel* label) {
        QTextDocument text;
        text.setHtml(label->text());
        return text.toPlainText().toStdString();
    };
    EXPECT_EQ(shown(Form1->lab_status), "127.0.0.1 \u00b7 online");
    EXPECT_EQ(shown(Form1->lab_next_address), "127.0.0.2 at the next reset");
    EXPECT_FALSE(Form1->lab_next_address->isHidden());
    EXPECT_EQ(link().TargetIp(), std::string("127.0.0.2"));

    // The longest address still fits beside the caption.
    form_prefs->edit_ip2->setText("255");
    form_prefs->edit_ip3->setText("255");
    form_prefs->edit_ip4->setText("254");
    form_prefs->but_saveClick();
    Form1->RefreshStatus();
    EXPECT_EQ(shown(Form1->lab_next_address), "127.255.255.254 at the next reset");
    EXPECT_LE(Form1->lab_next_address->sizeHint().width(), Form1->lab_next_address->width());
}

// The console keeps its last lines; older ones give way a few thousand at a
// time, and the saved log follows what it holds.
TEST_F(WindowPaceTest, TheConsoleKeepsItsLastLines) {
    Form1->EnablePollTimer(false);
    std::vector<ConsoleText> lines;
    for (int i = 0; i < kConsoleLines + kConsoleSlack + 1; ++i) {
        lines.push_back({std::to_string(i), 0, true});
    }
    Form1->m_output->AppendTexts(lines);
    Form1->m_output->Trim(kConsoleLines, kConsoleSlack);
    const QTextDocument* console = Form1->m_output->document();
    EXPECT_EQ(console->blockCount(), kConsoleLines);
    EXPECT_EQ(console->firstBlock().text(), QString::number(kConsoleSlack + 1));
    EXPECT_EQ(console->lastBlock().text(), QString::number(kConsoleLines + kConsoleSlack));
    const QByteArray saved = Form1->m_output->LogBytes(false);
    EXPECT_TRUE(saved.startsWith(QByteArray::number(kConsoleSlack + 1) + "\r\n"));
}

// The first time old lines give way the console says so, once, at its end.
TEST_F(WindowPaceTest, TheConsoleSaysOnceThatItDropsOldLines) {
    Form1->EnablePollTimer(false);
    const std::string told = "Older lines are no longer kept; 50000 lines are.";
    const auto fill = [](int count) {
        std::vector<ConsoleText> lines(static_cast<std::size_t>(count), {"old", 0, true});
        Form1->m_output->AppendTexts(lines);
    };
    const auto told_count = [&] {
        return Form1->m_output->toPlainText().count(QString::fromStdString(told));
    };
    fill(kConsoleLines + kConsoleSlack - 1);
    Form1->AppendLine("the last line before any gives way");
    EXPECT_EQ(told_count(), 0);

    Form1->AppendLine("one line too many");
    const QTextDocument* console = Form1->m_output->document();
    EXPECT_EQ(console->lastBlock().text().toStdString(), told);
    EXPECT_EQ(console->lastBlock().previous().text().toStdString(), "one line too many");
    EXPECT_EQ(console->blockCount(), kConsoleLines + 1);

    fill(kConsoleSlack);
    Form1->AppendLine("later");
    EXPECT_EQ(console->lastBlock().text().toStdString(), "later");
    EXPECT_EQ(told_count(), 1);
}

}  // namespace
}  // namespace quorvel::test
