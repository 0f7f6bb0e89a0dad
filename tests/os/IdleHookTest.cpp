#include "os/IdleHook.h"

#include <sys/resource.h>

#include <QCoreApplication>
#include <QEvent>
#include <QEventLoop>
#include <QTimer>

#include <gtest/gtest.h>

#include "os/MessageBox.h"
#include "support/MessageRecorder.h"

namespace {

// Runs the event loop for ms milliseconds.
void RunFor(int ms) {
    QEventLoop loop;
    QTimer::singleShot(ms, Qt::PreciseTimer, &loop, &QEventLoop::quit);
    loop.exec();
}

double CpuSeconds() {
    rusage usage{};
    getrusage(RUSAGE_SELF, &usage);
    return static_cast<double>(usage.ru_utime.tv_sec + usage.ru_stime.tv_sec) +
           static_cast<double>(usage.ru_utime.tv_usec + usage.ru_stime.tv_usec) / 1e6;
}

TEST(IdleHook, CalledWhenIdleThenWaitsUntilTheNextEvent) {
    int calls = 0;
    plat::CIdleHook hook([&calls] {
        ++calls;
        return false;
    });
    RunFor(100);
    EXPECT_GE(calls, 1);
    EXPECT_LE(calls, 3);  // the quit timer is one more event; nothing spins

    const int before = calls;
    QObject target;
    QCoreApplication::postEvent(&target, new QEvent(QEvent::User));
    RunFor(50);
    EXPECT_GT(calls, before);
    EXPECT_LE(calls, before + 3);
}

TEST(IdleHook, CalledAgainAndAgainWhileItReturnsTrue) {
    int calls = 0;
    plat::CIdleHook hook([&calls] { return ++calls < 50; });
    RunFor(100);
    EXPECT_GE(calls, 50);
    EXPECT_LE(calls, 52);
}

// A callback that keeps reporting work is called again within the same pass of the event loop:
// an event it posts is delivered only between bursts of calls, not after every call.
TEST(IdleHook, CallsWhileItReportsWorkShareOnePassOfTheEventLoop) {
    class CCounter : public QObject {
    public:
        bool event(QEvent* e) override {
            if (e->type() == QEvent::User) {
                ++m_delivered;
                return true;
            }
            return QObject::event(e);
        }
        int m_delivered = 0;
    } counter;
    constexpr int kCalls = 200;
    int calls = 0;
    int passes = 0;  // how often a delivery came between two calls
    int seen = 0;
    plat::CIdleHook hook([&] {
        if (calls == kCalls) {
            return false;  // done: nothing more posted
        }
        if (counter.m_delivered != seen) {
            seen = counter.m_delivered;
            ++passes;
        }
        QCoreApplication::postEvent(&counter, new QEvent(QEvent::User));
        return ++calls < kCalls;
    });
    RunFor(200);
    EXPECT_EQ(calls, kCalls);
    EXPECT_LT(passes, kCalls / 4) << "one call per pass";
}

TEST(IdleHook, NotCalledInsideAModalBoxButAfterIt) {
    CMessageRecorder recorder;
    bool inBox = false;
    int callsInBox = 0;
    int callsAfterBox = 0;
    bool boxShown = false;
    recorder.m_onShow = [&inBox](const std::string&) {
        inBox = true;
        // The box's own loop, with events arriving meanwhile.
        QTimer ticker;
        ticker.setTimerType(Qt::PreciseTimer);
        QObject::connect(&ticker, &QTimer::timeout, [] {});
        ticker.start(10);
        RunFor(200);
        inBox = false;
    };
    plat::CIdleHook hook([&] {
        if (inBox) {
            ++callsInBox;
        } else if (boxShown) {
            ++callsAfterBox;
        }
        return true;  // would spin inside the box if it were called there
    });
    QTimer::singleShot(0, [&boxShown] {
        plat::MessageBox("Problem");
        boxShown = true;
    });
    RunFor(350);
    ASSERT_EQ(recorder.m_messages.size(), 1u);
    EXPECT_EQ(callsInBox, 0);
    EXPECT_GE(callsAfterBox, 1);
}

TEST(IdleHook, IdleLoopCostsNoCpu) {
    int calls = 0;
    plat::CIdleHook hook([&calls] {
        ++calls;
        return false;
    });
    const double before = CpuSeconds();
    RunFor(2000);
    const double used = CpuSeconds() - before;
    EXPECT_LT(used, 0.05);
    EXPECT_LE(calls, 3);
}

}  // namespace
