// The window sleeps on the link's sockets between runs of its steps. A
// command that closes one (a reset, a shut-down) must not leave it watched
// while the event loop turns: a closed descriptor polled is an error, and
// one reused by another socket would wake the link for the wrong one.
#include <QtGlobal>
#include <string>
#include <vector>

#include "windows_fixture.h"

namespace quorvel::test {
namespace {

std::vector<std::string>& Warnings() {
    static std::vector<std::string> warnings;
    return warnings;
}

void Record(QtMsgType type, const QMessageLogContext&, const QString& text) {
    if (type != QtDebugMsg && type != QtInfoMsg) {
        Warnings().push_back(text.toStdString());
    }
}

class SocketWatchTest : public WindowsTest {
  protected:
    void TearDown() override {
        qInstallMessageHandler(nullptr);
        WindowsTest::TearDown();
    }

    // Online on loopback through the window's own event loop, as at start-up.
    void ComeOnline() {
        CreateWindowsOnLoopback();
        listener = TcpListen(ports.request);
        ASSERT_TRUE(
            QTest::qWaitFor([&] { return link().Status().state == LinkState::kOnline; }, 3000));
    }

    Fd listener;
};

TEST_F(SocketWatchTest, ACommandThatClosesTheChannelsLeavesNoneWatched) {
    for (const char* button : {"but_reset1", "but_shutdown1"}) {
        SCOPED_TRACE(button);
        ComeOnline();
        Warnings().clear();
        qInstallMessageHandler(Record);
        QTest::mouseClick(Form1->findChild<QWidget*>(button), Qt::LeftButton);
        QTest::qWait(100);
        qInstallMessageHandler(nullptr);
        EXPECT_EQ(Warnings(), std::vector<std::string>());
        DestroyForms();
    }
}

}  // namespace
}  // namespace quorvel::test
