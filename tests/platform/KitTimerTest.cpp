// The kit's timer ticks on the event loop until killed, and refuses a period it cannot run.
#include <QCoreApplication>
#include <QElapsedTimer>
#include <QTest>

#include <gtest/gtest.h>

#include "platform/KitTimer.h"

namespace {

TEST(KitTimer, TicksOnTheEventLoopUntilKilled) {
    plat::CKitTimer timer;
    int ticks = 0;
    timer.SetTickHandler([&] { ++ticks; });
    ASSERT_TRUE(timer.SetTimer(20));
    EXPECT_TRUE(timer.IsActive());
    EXPECT_TRUE(QTest::qWaitFor([&] { return ticks >= 3; }, 2000));
    timer.KillTimer();
    EXPECT_FALSE(timer.IsActive());
    int stopped = ticks;
    // Four periods of 20 ms pass on the running event loop, so a tick that outlived KillTimer
    // would show in the count.
    QTest::qWait(80);
    EXPECT_EQ(ticks, stopped);
}

TEST(KitTimer, RefusesAPeriodThatIsNotPositiveAndTicksByHand) {
    plat::CKitTimer timer;
    int ticks = 0;
    timer.SetTickHandler([&] { ++ticks; });
    EXPECT_FALSE(timer.SetTimer(0));
    EXPECT_FALSE(timer.SetTimer(-300));
    EXPECT_FALSE(timer.IsActive());
    // Tick calls the handler directly, with neither an active timer nor the event loop.
    timer.Tick();
    EXPECT_EQ(ticks, 1);
}

TEST(KitTimer, ADestroyedTimerNeverTicks) {
    int ticks = 0;
    {
        plat::CKitTimer timer;
        timer.SetTickHandler([&] { ++ticks; });
        // The event loop does not run before the scope ends, so the 1 ms period can only elapse
        // into a tick during the wait below, after the destructor.
        timer.SetTimer(1);
    }
    QTest::qWait(30);
    EXPECT_EQ(ticks, 0);
}

}  // namespace
