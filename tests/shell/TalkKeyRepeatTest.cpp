// The talk key held down under X11's auto-repeat: the X server sends a release and a press with
// the same time stamp for every repeat, and Qt marks them as repeats only sometimes. A held key
// is one hold however the pairs come; its real release ends it, shown by the next event or, when
// none comes, a moment later.
#include <QApplication>
#include <QKeyEvent>
#include <QTest>
#include <QWidget>

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "shell/TalkKey.h"

namespace {

class TalkKeyRepeat : public ::testing::Test {
protected:
    TalkKeyRepeat() : m_key([this](bool down) { m_log.push_back(down ? "down" : "up"); }) {}

    // A key event as the X server's client library hands it to Qt: its own time stamp, marked
    // as a repeat or not.
    void Send(QEvent::Type type, Qt::Key key, quint64 time, bool marked = false,
              Qt::KeyboardModifiers modifiers = Qt::ControlModifier) {
        QKeyEvent event(type, key, modifiers,
                        key == Qt::Key_Space ? QStringLiteral(" ") : QString(), marked);
        event.setTimestamp(time);
        QApplication::sendEvent(&m_target, &event);
    }

    QWidget m_target;
    std::vector<std::string> m_log;
    CTalkKey m_key;
};

using Log = std::vector<std::string>;

}  // namespace

TEST_F(TalkKeyRepeat, PairsWithOneTimeStampAreOneHoldMarkedOrNot) {
    struct Case {
        const char* name;
        bool marked;
    };
    for (const Case& c : {Case{"unmarked pairs", false}, Case{"marked pairs", true}}) {
        SCOPED_TRACE(c.name);
        m_log.clear();
        Send(QEvent::KeyPress, Qt::Key_Space, 1000);
        // Held for 1.3 s: the first repeat after 500 ms, then one every 33 ms.
        for (quint64 time = 1500; time < 2300; time += 33) {
            Send(QEvent::KeyRelease, Qt::Key_Space, time, c.marked);
            Send(QEvent::KeyPress, Qt::Key_Space, time, c.marked);
            EXPECT_TRUE(m_key.IsHeld()) << time;
        }
        Send(QEvent::KeyRelease, Qt::Key_Space, 2300);
        // The marker: another key after the real release shows it as one.
        Send(QEvent::KeyPress, Qt::Key_A, 2400, false, Qt::NoModifier);
        EXPECT_EQ(m_log, (Log{"down", "up"}));
        EXPECT_FALSE(m_key.IsHeld());
        Send(QEvent::KeyRelease, Qt::Key_A, 2450, false, Qt::NoModifier);
    }
}

TEST_F(TalkKeyRepeat, ARealReleaseThenANewPressAreTwoHolds) {
    Send(QEvent::KeyPress, Qt::Key_Space, 1000);
    Send(QEvent::KeyRelease, Qt::Key_Space, 1200);
    Send(QEvent::KeyPress, Qt::Key_Space, 1260);  // pressed again: another time stamp
    EXPECT_EQ(m_log, (Log{"down", "up", "down"}));
    Send(QEvent::KeyRelease, Qt::Key_Space, 1400);
    Send(QEvent::KeyRelease, Qt::Key_Control, 1410, false, Qt::NoModifier);
    EXPECT_EQ(m_log, (Log{"down", "up", "down", "up"}));
}

TEST_F(TalkKeyRepeat, ReleaseWithNothingAfterItEndsTheHoldByItself) {
    Send(QEvent::KeyPress, Qt::Key_Space, 1000);
    Send(QEvent::KeyRelease, Qt::Key_Space, 1200);
    EXPECT_TRUE(m_key.IsReleasePending());
    EXPECT_TRUE(QTest::qWaitFor([this] { return !m_key.IsHeld(); }, 5000));
    EXPECT_EQ(m_log, (Log{"down", "up"}));
}
