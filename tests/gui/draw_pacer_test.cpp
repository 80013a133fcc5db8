// What a load and a flood of text show is drawn at the pacer's pace: each
// kind no more often than its own interval, and never later than it, even
// while a slower kind has the pacer's timer set further off.
#include <gtest/gtest.h>

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QLabel>
#include <QWidget>
#include <chrono>

#include "draw_pacer.h"

namespace quorvel {
namespace {

using namespace std::chrono_literals;

class DrawPacerTest : public ::testing::Test {
  protected:
    // Turns the event loop until `done`; false when `limit` passed first.
    template <class Done>
    static bool RunUntil(Done done, std::chrono::milliseconds limit) {
        QElapsedTimer clock;
        clock.start();
        while (!done()) {
            if (clock.elapsed() >= limit.count()) {
                return false;
            }
            QCoreApplication::processEvents(QEventLoop::WaitForMoreEvents, 5);
        }
        return true;
    }

    int Lines() const { return console->document()->blockCount(); }
    // The lines only: an empty console holds one empty block too.
    bool HasLines(int count) const {
        return Lines() == count && !console->document()->firstBlock().text().isEmpty();
    }

    QWidget window;
    ConsoleView* console = new ConsoleView(&window);
    QWidget* bar = new QWidget(&window);
    QLabel* speed = new QLabel(&window);
    DrawPacer pacer{console, bar, speed};
};

TEST_F(DrawPacerTest, WhatIsNotGatheredIsDrawnAtOnce) {
    pacer.Line({"first", 0, false}, false);
    EXPECT_TRUE(HasLines(1));
    pacer.Speed("12 kb/s", false);
    EXPECT_EQ(speed->text(), "12 kb/s");
    pacer.Progress({5, 10, 5120, 10240}, false);
    EXPECT_EQ(bar->width(), ProgressPixels({5, 10, 5120, 10240}));
}

// Gathered right after a drawing, each waits for its own interval and is
// then drawn by the pacer's timer, with no further run of steps.
TEST_F(DrawPacerTest, GatheredEffectsWaitForTheirPaceAndCome) {
    pacer.Line({"first", 0, false}, false);
    pacer.Progress({1, 10, 1024, 10240}, false);
    pacer.Line({"second", 0, false}, true);
    pacer.Progress({5, 10, 5120, 10240}, true);
    pacer.RunOver();
    EXPECT_EQ(Lines(), 1) << "a line drawn a moment ago holds the next one back";
    EXPECT_EQ(bar->width(), ProgressPixels({1, 10, 1024, 10240}));
    EXPECT_TRUE(RunUntil([&] { return Lines() == 2; }, 2s));
    EXPECT_TRUE(RunUntil([&] { return bar->width() == ProgressPixels({5, 10, 5120, 10240}); }, 2s));
}

// The speed's timer is set a quarter second off; a line gathered after it
// is due far sooner and must not wait for the speed.
TEST_F(DrawPacerTest, ALineDueSoonerThanTheSpeedIsNotHeldForIt) {
    pacer.Speed("1 kb/s", false);
    pacer.Line({"first", 0, false}, false);
    pacer.Speed("2 kb/s", true);
    pacer.RunOver();
    pacer.Line({"second", 0, false}, true);
    pacer.RunOver();
    ASSERT_TRUE(RunUntil([&] { return Lines() == 2; }, 2s));
    EXPECT_EQ(speed->text(), "1 kb/s") << "the line came only with the speed";
    EXPECT_TRUE(RunUntil([&] { return speed->text() == "2 kb/s"; }, 2s));
}

// The end of a load and an emptied bar are never held back.
TEST_F(DrawPacerTest, AFullOrEmptyBarShowsAtOnce) {
    pacer.Progress({1, 10, 1024, 10240}, false);
    pacer.Progress({10, 10, 10240, 10240}, true);
    EXPECT_EQ(bar->width(), kProgressFull);
    pacer.Progress({0, 10, 0, 10240}, true);
    EXPECT_EQ(bar->width(), 0);
}

}  // namespace
}  // namespace quorvel
