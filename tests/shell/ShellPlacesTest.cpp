// The shell's own texts and places: "Ready" comes back after a menu prompt, a message box of the
// start-up always has the main window (with its splash) on the screen under it, and a second
// main window opens a step off the first instead of over it.
#include <QApplication>
#include <QFont>
#include <QMenu>
#include <QMenuBar>
#include <QStatusBar>
#include <QTest>

#include <memory>
#include <string>
#include <vector>

#include "shell/ShellFixture.h"
#include "shell/SplashWnd.h"
#include "support/Pump.h"
#include "support/ServerProcess.h"

using namespace shelltest;

namespace {

// Whether a MERVOX main window, and its splash, are on the screen at this moment; "covered"
// when a window of the view that lies over the splash (a module window) hides part of it.
std::string WhatIsVisible() {
    std::string seen;
    for (QWidget* widget : QApplication::topLevelWidgets()) {
        auto* frame = dynamic_cast<CMainFrame*>(widget);
        if (frame == nullptr || !frame->isVisible()) {
            continue;
        }
        seen += "frame";
        CMERVOXView* view = frame->GetActiveView();
        auto* splash = view != nullptr ? view->findChild<CSplashWnd*>() : nullptr;
        if (splash == nullptr || !splash->isVisible()) {
            continue;
        }
        seen += "+splash";
        // Siblings stack in the order of the parent's children: later ones lie on top.
        const QObjectList& children = view->children();
        for (auto it = children.begin() + children.indexOf(splash) + 1; it != children.end();
             ++it) {
            auto* sibling = qobject_cast<QWidget*>(*it);
            if (sibling != nullptr && sibling->isVisible() &&
                sibling->geometry().intersects(splash->geometry())) {
                seen += " covered";
                break;
            }
        }
    }
    return seen;
}

TEST_F(ShellWindow, StatusPaneShowsReadyAfterAMenuPrompt) {
    Start();
    View().GetHost().ShowStatus("connected to somewhere");
    ASSERT_EQ(Frame().GetStatusText(), "connected to somewhere");
    HoverOpenLocationThenLeave();
    EXPECT_EQ(Frame().GetStatusText(), "Ready");
}

TEST_F(ShellWindow, StartUpBoxesComeOverTheVisibleWindowAndItsSplash) {
    std::vector<std::string> seenAtEachBox;
    m_recorder.m_onShow = [&](const std::string&) { seenAtEachBox.push_back(WhatIsVisible()); };
    HomeSetup setup;
    setup.sessionsDir = false;  // "Directory error: ...", then "Init Failed"
    Start(setup);
    ASSERT_EQ(m_recorder.m_messages.size(), 2u);
    EXPECT_EQ(seenAtEachBox, (std::vector<std::string>{"frame+splash", "frame+splash"}));
}

// Without a sound device the window joins at once: no box waits for an answer, the caption and
// the status bar follow the link, and the splash is still on top of the module windows.
TEST_F(ShellWindow, NoSoundDeviceDoesNotHoldUpTheJoin) {
    plat::CScriptedSoundDevice::Setup broken;
    broken.openError = plat::kSoundErrNoDriver;
    plat::CScriptedSoundDevice::SetSetup(true, broken);
    CServerProcess server;
    ASSERT_TRUE(server.Start()) << server.Output();
    HomeSetup setup;
    setup.clientFile = ReadWholeFile(std::string(MERVOX_SOURCE_DIR) +
                                     "/resources/client-home/sessions/client.mvl");
    setup.commandLine =
        plat::Format("mervox://localhost:%u/", static_cast<unsigned>(server.Port()));
    Start(setup);
    CPump pump;
    pump.Add(&View().GetHost());
    ASSERT_TRUE(pump.Until([this] {
        return Frame().windowTitle().toStdString().find(" on localhost - MERVOX") !=
               std::string::npos;
    })) << Frame().windowTitle().toStdString();
    EXPECT_EQ(Frame().GetStatusText(), "connected to localhost");
    EXPECT_TRUE(m_recorder.m_messages.empty()) << ::testing::PrintToString(m_recorder.m_messages);
    ASSERT_NE(View().GetNoSoundPanel(), nullptr);
    EXPECT_TRUE(View().GetNoSoundPanel()->isVisible());
    EXPECT_EQ(WhatIsVisible(), "frame+splash");
}

// The place and size of a main window, counting its frame and its step, on the screens that
// matter: every frame stays inside the free area; a stepped window is made smaller rather than
// pushed off; one that cannot be made small enough moves back towards the top left.
TEST(MainWindowPlace, FrameAndStepStayInsideTheFreeArea) {
    const QMargins frame(1, 22, 1, 4);  // a title bar and thin borders
    const QSize wanted(640, 520);
    const QSize minimum(480, 300);
    struct Case {
        const char* what;
        QRect free;
        QPoint place;
        QRect client;
    };
    const Case cases[] = {
        {"1280 x 800 at scale 2, first", QRect(0, 0, 640, 400), QPoint(5, 5),
         QRect(6, 27, 633, 369)},
        {"1280 x 800 at scale 2, second", QRect(0, 0, 640, 400), QPoint(37, 37),
         QRect(38, 59, 601, 337)},
        {"1280 x 800 at scale 2, eighth", QRect(0, 0, 640, 400), QPoint(229, 229),
         QRect(159, 96, 480, 300)},
        {"a panel at the top", QRect(0, 32, 1920, 1048), QPoint(37, 37), QRect(38, 91, 640, 520)},
        {"smaller than the smallest window", QRect(0, 0, 300, 200), QPoint(5, 5),
         QRect(1, 22, 480, 300)},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        const QRect client = CMainFrame::FitPlace(c.free, c.place, wanted, minimum, frame);
        EXPECT_EQ(client, c.client);
        const QRect framed = client.marginsAdded(frame);
        if (client.width() > minimum.width() || client.height() > minimum.height()) {
            EXPECT_TRUE(c.free.contains(framed)) << framed.x() << "," << framed.y() << " "
                                                 << framed.width() << "x" << framed.height();
        }
        EXPECT_TRUE(c.free.contains(framed.topLeft()));
    }
}

// With large fonts the About box is taller than the smallest view would otherwise be: the window
// then goes no smaller than the box, whose OK button stays in view.
TEST_F(ShellWindow, SmallestWindowHoldsTheWholeAboutBox) {
    struct FontScope {
        QFont before = QApplication::font();
        ~FontScope() { QApplication::setFont(before); }
    } scope;
    QFont large = scope.before;
    large.setPointSizeF(scope.before.pointSizeF() * 2);
    QApplication::setFont(large);
    Start();
    ASSERT_GT(View().GetSplash()->height(), CMERVOXView::kDesignHeight * 0.75);
    Frame().resize(100, 80);
    QTest::qWait(20);
    View().ShowAbout();
    EXPECT_TRUE(View().rect().contains(View().GetSplash()->geometry()))
        << View().height() << " " << View().GetSplash()->height();
}

TEST_F(ShellWindow, SecondWindowOpensAStepOffTheFirst) {
    Start();
    ASSERT_EQ(Frame().pos(), QPoint(5, 5));
    // A second client of the same user while the first is open.
    CMERVOXApp second("");
    ASSERT_TRUE(second.InitInstance());
    EXPECT_EQ(second.GetMainFrame()->pos(), QPoint(37, 37));
    EXPECT_EQ(second.GetMainFrame()->size(), QSize(640, 520));
    // Once the first has gone, its place is free for the next one.
    m_app.reset();
    CMERVOXApp third("");
    ASSERT_TRUE(third.InitInstance());
    EXPECT_EQ(third.GetMainFrame()->pos(), QPoint(5, 5));
}

}  // namespace
