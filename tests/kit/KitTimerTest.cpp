// The kit's timer ticks on the event loop until killed, and refuses a period it cannot run. That a
// timer has stopped is seen by a second timer of the same period started after it: the second
// ticks while the first does not.
#include <QCoreApplication>
#include <QElapsedTimer>
#include <QTest>

#include <gtest/gtest.h>

#include "kit/KitTimer.h"

namespace {

TEST(KitTimer, TicksOnTheEventLoopUntilKilled) {
    plat::CKitTimer timer;
    int ticks = 0;
    timer.SetTickHandler([&] { ++ticks; });
    ASSERT_TRUE(timer.SetTimer(20));
    EXPECT_TRUE(timer.IsActive());
    EXPECT_EQ(timer.GetPeriod(), 20);
    EXPECT_TRUE(QTest::qWaitFor([&] { return ticks >= 3; }, 2000));
    timer.KillTimer();
    EXPECT_FALSE(timer.IsActive());
    EXPECT_EQ(timer.GetPeriod(), 0);
    const int stopped = ticks;
    plat::CKitTimer marker;
    int markerTicks = 0;
    marker.SetTickHandler([&] { ++markerTicks; });
    ASSERT_TRUE(marker.SetTimer(20));
    EXPECT_TRUE(QTest::qWaitFor([&] { return markerTicks >= 3; }, 2000));
    EXPECT_EQ(ticks, stopped);
}

TEST(KitTimer, RefusesAPeriodThatIsNotPositiveAndTicksByHand) {
    plat::CKitTimer timer;
    int ticks = 0;
    timer.SetTickHandler([&] { ++ticks; });
    EXPECT_FALSE(timer.SetTimer(0));
    EXPECT_FALSE(timer.SetTimer(-300));
    EXPECT_FALSE(timer.IsActive());
    EXPECT_EQ(timer.GetPeriod(), 0);
    timer.Tick();
    EXPECT_EQ(ticks, 1);
}

TEST(KitTimer, ADestroyedTimerNeverTicks) {
    int ticks = 0;
    {
        plat::CKitTimer timer;
        timer.SetTickHandler([&] { ++ticks; });
        timer.SetTimer(1);
    }
    plat::CKitTimer marker;
    int markerTicks = 0;
    marker.SetTickHandler([&] { ++markerTicks; });
    ASSERT_TRUE(marker.SetTimer(1));
    EXPECT_TRUE(QTest::qWaitFor([&] { return markerTicks >= 3; }, 2000));
    EXPECT_EQ(ticks, 0);
}

}  // namespace
