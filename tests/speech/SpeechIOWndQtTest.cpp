// The speech window on the Qt widget kit: the Talk button held with the mouse starts and stops
// the module's talking, dragging off stops it and dragging back starts it again, and a meter draws
// its bar in its widget.
#include <gtest/gtest.h>
#include <memory>

#include <QAbstractButton>
#include <QTest>
#include <QWidget>

#include "kit/qt/QtWindow.h"
#include "speech/SpeechIOFixture.h"

using namespace speechtest;

namespace {

// The widget, its wrapper and the session are real while the sound devices are scripted, so mouse
// events travel through Qt to the module without any sound hardware.
class SpeechIOWndQt : public testing::Test {
protected:
    SpeechIOWndQt() {
        m_widget.resize(640, 460);
        m_widget.show();
        m_view = plat::CQtWindow::Wrap(&m_widget, &m_frame);
        m_host.SetMainWindow(m_view.get());
        m_session.SetHost(&m_host);
        auto avatar = std::make_unique<CAvatar>();
        avatar->SetID(TestID(1, 1));
        auto speech = std::make_unique<CSpeechIO>();
        // The avatar's ID has to be read before the avatar is moved into the session, as the
        // pointer is null afterwards. The speech module is added last, when its container and the
        // probe are already there.
        speech->SetContainerID(avatar->GetID());
        EXPECT_TRUE(m_session.AddParty(std::move(avatar)));
        auto probe = std::make_unique<CDataProbe>();
        // The session owns the probe after the move; this plain pointer is good only as long as
        // the session keeps it.
        m_probe = probe.get();
        EXPECT_TRUE(m_session.AddParty(std::move(probe)));
        speech->SetLayout({.window = {8, 316, 632, 452},
                           .talkButton = {8, 8, 87, 55},
                           .queueDepth = {212, 8, 412, 24}});
        m_speech = speech.get();
        EXPECT_TRUE(m_session.AddParty(std::move(speech)));
    }
    // The session is shut down while the widget, the view and the host still exist. The members
    // then go in reverse order of declaration: session, host, view, widget.
    ~SpeechIOWndQt() override { m_session.Shutdown(); }

    QAbstractButton* Talk() {
        // The search goes by the button's text and gives null when nothing matches, so the tests
        // assert the result before using it.
        for (QAbstractButton* button : m_widget.findChildren<QAbstractButton*>()) {
            if (button->text() == "Talk") {
                return button;
            }
        }
        return nullptr;
    }

    CScriptedDevices m_devices;
    CMessageRecorder m_messages;
    plat::CHeadlessFrame m_frame;
    QWidget m_widget;
    std::unique_ptr<plat::CQtWindow> m_view;
    CHost m_host;
    CSession m_session;
    CDataProbe* m_probe = nullptr;
    CSpeechIO* m_speech = nullptr;
};

}  // namespace

TEST_F(SpeechIOWndQt, HoldingTalkWithTheMouseTalksAndDraggingOffStops) {
    QAbstractButton* talk = Talk();
    ASSERT_NE(talk, nullptr);
    EXPECT_EQ(talk->size(), QSize(79, 47));
    QTest::mousePress(talk, Qt::LeftButton, Qt::NoModifier, QPoint(10, 10));
    RunPosted();
    EXPECT_TRUE(m_speech->IsTalking());
    // The button is 79 by 47, so 200, 200 lies well outside it. The later release there must not
    // stop a second time, which the single ending packet confirms.
    QTest::mouseMove(talk, QPoint(200, 200));
    RunPosted();
    EXPECT_FALSE(m_speech->IsTalking());
    QTest::mouseRelease(talk, Qt::LeftButton, Qt::NoModifier, QPoint(200, 200));
    RunPosted();
    EXPECT_FALSE(m_speech->IsTalking());
    EXPECT_EQ(m_probe->m_packets.size(), 1u) << "one ending packet";
}

TEST_F(SpeechIOWndQt, DraggingBackOntoTheHeldButtonTalksAgainUntilTheRelease) {
    QAbstractButton* talk = Talk();
    ASSERT_NE(talk, nullptr);
    QTest::mousePress(talk, Qt::LeftButton, Qt::NoModifier, QPoint(10, 10));
    // Press and drag are handled in one run of the posted work, so talking starts and stops before
    // the first check. That first stop accounts for one of the two packets counted at the end.
    QTest::mouseMove(talk, QPoint(200, 200));
    RunPosted();
    EXPECT_FALSE(m_speech->IsTalking());
    QTest::mouseMove(talk, QPoint(20, 20));
    RunPosted();
    EXPECT_TRUE(m_speech->IsTalking()) << "back on the button";
    QTest::mouseRelease(talk, Qt::LeftButton, Qt::NoModifier, QPoint(20, 20));
    RunPosted();
    EXPECT_FALSE(m_speech->IsTalking());
    EXPECT_EQ(m_probe->m_packets.size(), 2u) << "an ending packet for each time it came up";
}

TEST_F(SpeechIOWndQt, QueueMeterDrawsItsBarFromTheRight) {
    QWidget* meter = m_widget.findChild<QWidget*>("Queue Depth");
    ASSERT_NE(meter, nullptr);
    // Setting the depth only stores it; the tick brings it to the meter. 50 of 100 fills half the
    // width, so a pixel near the right edge is grey and one near the left is still white.
    m_speech->GetWindow()->SetQueueDepth(50);
    m_speech->GetWindow()->GetTimer().Tick();
    QImage image = meter->grab().toImage();
    int y = image.height() / 2;
    EXPECT_EQ(image.pixel(image.width() - 3, y), plat::KitRGB(128, 128, 128));
    EXPECT_EQ(image.pixel(3, y), plat::KitRGB(255, 255, 255));
}
