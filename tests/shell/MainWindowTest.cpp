// The client's main window as a user sees it: caption, menus, the status bar before and after
// start-up, the background picture under the module windows, the splash window that is also the
// About box, and start-ups that fail or find more than one client session file.
#include <QAction>
#include <QApplication>
#include <QImage>
#include <QLabel>
#include <QListWidget>
#include <QMenu>
#include <QMenuBar>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QStatusBar>
#include <QTest>
#include <algorithm>

#include <cstdint>
#include <string>
#include <vector>

#include "ShellFixture.h"
#include "kit/Bitmap.h"
#include "kit/BmpFile.h"
#include "kit/Palette.h"
#include "shell/DialogUnits.h"
#include "shell/SplashWnd.h"
#include "support/Pump.h"
#include "support/TestHostRig.h"

namespace shelltest {
namespace {

// A width x height 24-bit picture of one colour (0xRRGGBB).
std::string SolidBmp(int width, int height, uint32_t rgb) {
    const int rowBytes = (width * 3 + 3) & ~3;
    const int pixelBytes = rowBytes * height;
    std::string file(54 + pixelBytes, '\0');
    auto put = [&file](size_t at, uint32_t value, int bytes) {
        for (int i = 0; i < bytes; ++i) {
            file[at + i] = static_cast<char>((value >> (8 * i)) & 0xFF);
        }
    };
    file[0] = 'B';
    file[1] = 'M';
    put(2, static_cast<uint32_t>(file.size()), 4);
    put(10, 54, 4);
    put(14, 40, 4);
    put(18, static_cast<uint32_t>(width), 4);
    put(22, static_cast<uint32_t>(height), 4);
    put(26, 1, 2);
    put(28, 24, 2);
    put(34, static_cast<uint32_t>(pixelBytes), 4);
    for (int y = 0; y < height; ++y) {
        for (int x = 0; x < width; ++x) {
            put(54 + y * rowBytes + x * 3, rgb, 3);
        }
    }
    return file;
}

// The view as the screen shows it, children included.
QImage GrabView(QWidget& view) {
    return view.grab().toImage().convertToFormat(QImage::Format_ARGB32);
}

QWidget* ChildNamed(QWidget& parent, const char* name) {
    return parent.findChild<QWidget*>(QString::fromUtf8(name), Qt::FindDirectChildrenOnly);
}

TEST_F(ShellWindow, CaptionMenusAndDisabledEditCommands) {
    Start();
    EXPECT_EQ(Frame().windowTitle().toStdString(), "Quorvane - MERVOX");
    EXPECT_EQ(Frame().pos(), QPoint(5, 5));
    EXPECT_EQ(Frame().size(), QSize(640, 520));

    std::vector<std::string> titles;
    for (QAction* menu : Frame().menuBar()->actions()) {
        titles.push_back(menu->text().toStdString());
    }
    EXPECT_EQ(titles, (std::vector<std::string>{"&File", "&Edit", "&View", "&Help"}));

    QAction* open = Frame().GetCommand(CMainFrame::kOpenLocationCommand);
    ASSERT_NE(open, nullptr);
    EXPECT_EQ(open->text().toStdString(), "Open &Location...");
    EXPECT_EQ(open->shortcut(), QKeySequence(Qt::CTRL | Qt::Key_L));
    EXPECT_EQ(Frame().GetCommand(CMainFrame::kExitCommand)->text().toStdString(), "E&xit");
    EXPECT_EQ(Frame().GetCommand(CMainFrame::kAboutCommand)->text().toStdString(),
              "&About MERVOX...");
    // Undo, Cut, Copy, Paste: present with both their keys, and disabled since nothing handles
    // them.
    const struct {
        int command;
        const char* text;
        QKeySequence primary;
        QKeySequence alternate;
    } editCommands[] = {
        {57643, "&Undo", QKeySequence(Qt::CTRL | Qt::Key_Z),
         QKeySequence(Qt::ALT | Qt::Key_Backspace)},
        {57635, "Cu&t", QKeySequence(Qt::CTRL | Qt::Key_X),
         QKeySequence(Qt::SHIFT | Qt::Key_Delete)},
        {57634, "&Copy", QKeySequence(Qt::CTRL | Qt::Key_C),
         QKeySequence(Qt::CTRL | Qt::Key_Insert)},
        {57637, "&Paste", QKeySequence(Qt::CTRL | Qt::Key_V),
         QKeySequence(Qt::SHIFT | Qt::Key_Insert)},
    };
    for (const auto& c : editCommands) {
        SCOPED_TRACE(c.text);
        QAction* action = Frame().GetCommand(c.command);
        ASSERT_NE(action, nullptr);
        EXPECT_EQ(action->text().toStdString(), c.text);
        EXPECT_EQ(action->shortcuts(), (QList<QKeySequence>{c.primary, c.alternate}));
        EXPECT_FALSE(action->isEnabled());
    }
    // Undo, a separator, then Cut, Copy and Paste, a separator and Settings (enabled).
    QMenu* edit = Frame().menuBar()->actions().at(1)->menu();
    ASSERT_NE(edit, nullptr);
    ASSERT_EQ(edit->actions().size(), 7);
    EXPECT_TRUE(edit->actions().at(1)->isSeparator());
    EXPECT_TRUE(edit->actions().at(5)->isSeparator());
    QAction* settings = Frame().GetCommand(CMainFrame::kSettingsCommand);
    ASSERT_NE(settings, nullptr);
    EXPECT_EQ(edit->actions().at(6), settings);
    EXPECT_EQ(settings->text().toStdString(), "&Settings...");
    EXPECT_EQ(settings->shortcut(), QKeySequence(Qt::CTRL | Qt::Key_Comma));
    EXPECT_TRUE(settings->isEnabled());
}

// The disabled Edit commands do not swallow their keys: the focused edit control still gets
// them.
TEST_F(ShellWindow, EditKeysReachTheFocusedEditControl) {
    // The input line takes typing only while joined to a session.
    const uint16_t port = CTestHome::FreePort();
    CTestHostRig server(true, port);
    server.AddSessionFile("default.mvl", "Session { sessID {0, 1, 1}; };\n");
    ASSERT_TRUE(server.Start());
    HomeSetup setup;
    setup.commandLine = plat::Format("mervox://127.0.0.1:%u/", unsigned{port});
    Start(setup);
    CPump pump;
    pump.Add(&server.m_host);
    ASSERT_TRUE(pump.Until([this] {
        return View().GetHost().FindClientSession()->GetLink().GetState() == LinkState::kJoined;
    }));
    View().GetSplash()->accept();
    QPlainTextEdit* line = nullptr;
    for (QPlainTextEdit* edit : View().findChildren<QPlainTextEdit*>()) {
        if (!edit->isReadOnly()) {
            line = edit;
        }
    }
    ASSERT_NE(line, nullptr);
    line->setFocus();
    QTest::keyClicks(line, QStringLiteral("abc"));
    ASSERT_EQ(line->toPlainText().toStdString(), "abc");
    QTest::keyClick(line, Qt::Key_Z, Qt::ControlModifier);
    EXPECT_EQ(line->toPlainText().toStdString(), "");
}

TEST_F(ShellWindow, StartUpStatusLinesDroppedLaterOnesShown) {
    Start();
    // The host's start-up reports the socket library; the status bar did not exist then.
    EXPECT_TRUE(Frame().IsStatusReady());
    EXPECT_EQ(Frame().GetStatusText(), "Ready");
    for (const char* indicator : {"CAP", "NUM", "SCRL"}) {
        auto* label = Frame().statusBar()->findChild<QLabel*>(QString::fromUtf8(indicator));
        ASSERT_NE(label, nullptr) << indicator;
        EXPECT_EQ(label->text().toStdString(), indicator);
    }

    View().GetHost().ShowStatus("listening for nothing");
    EXPECT_EQ(Frame().GetStatusText(), "listening for nothing");
}

TEST_F(ShellWindow, HoveringOpenLocationPromptsInTheStatusBar) {
    Start();
    View().GetHost().ShowStatus("listening for nothing");
    ASSERT_EQ(Frame().GetStatusText(), "listening for nothing");
    HoverOpenLocationThenLeave();
    // Off the menu, pane 0 shows "Ready", not the line it showed before.
    EXPECT_EQ(Frame().GetStatusText(), "Ready");
}

TEST_F(ShellWindow, BackgroundUnderModuleWindowsAtTheirPlaces) {
    Start();
    View().GetSplash()->accept();
    QWidget* text = ChildNamed(View(), "TextIOWnd");
    QWidget* users = View().findChild<QListWidget*>();
    ASSERT_NE(text, nullptr);
    ASSERT_NE(users, nullptr);
    // The default window holds the design area at its own size, centred.
    EXPECT_EQ(View().GetDesignScale(), 1.0);
    EXPECT_EQ(text->geometry(), InView(QRect(8, 8, 432, 300)));
    EXPECT_EQ(users->geometry(), InView(QRect(448, 8, 184, 300)));

    CBitmap picture;
    CPalette palette;
    CBmpFile file;
    ASSERT_TRUE(file.Open(ShippedBackgroundPath()));
    ASSERT_TRUE(file.GetBitmap(&picture, &palette));

    const QImage shown = GrabView(View());
    ASSERT_GE(shown.width(), 640);
    // Outside the module windows: the picture, pixel for pixel.
    for (QPoint at : {QPoint(2, 2), QPoint(444, 150), QPoint(300, 330), QPoint(630, 400)}) {
        if (at.y() >= shown.height()) {
            continue;
        }
        EXPECT_EQ(shown.pixel(InView(at.x(), at.y())) | 0xFF000000u,
                  picture.GetPixel(at.x(), at.y()) | 0xFF000000u)
            << at.x() << "," << at.y();
    }
    // Inside them: the controls, not the picture.
    auto* transcript = text->findChildren<QPlainTextEdit*>().value(0);
    ASSERT_NE(transcript, nullptr);
    const QPoint inside = text->mapTo(&View(), transcript->geometry().center());
    EXPECT_EQ(QColor(shown.pixel(inside)), transcript->palette().color(QPalette::Base));
}

TEST_F(ShellWindow, SmallBackgroundStillCovers800By600) {
    HomeSetup setup;
    setup.background = SolidBmp(16, 12, 0xC02040);
    Start(setup);
    View().GetSplash()->accept();
    const QImage shown = GrabView(View());
    EXPECT_EQ(shown.pixel(InView(3, 3)), 0xFFC02040u);
    // Beyond the picture the copy goes on, in black, to the edges of the design area.
    EXPECT_EQ(shown.pixel(InView(300, 330)), 0xFF000000u);
    EXPECT_EQ(shown.pixel(InView(638, 458)), 0xFF000000u);
}

// A larger view scales the design area up, proportions kept: the picture fills it, and the
// bands beside it are the window's own colour.
TEST_F(ShellWindow, LargeViewScalesTheBackgroundWithTheDesignArea) {
    HomeSetup setup;
    setup.background = SolidBmp(1000, 700, 0x20C040);
    Start(setup);
    View().GetSplash()->accept();
    Frame().resize(1100, 900);
    ASSERT_TRUE(QTest::qWaitFor([this] { return View().height() > 650; }, 2000));
    const QImage shown = GrabView(View());
    const QColor window = View().palette().color(QPalette::Window);
    const QRect area = View().GetDesignArea();
    EXPECT_EQ(area.width(), View().width());
    EXPECT_GT(View().GetDesignScale(), 1.5);
    // Between the module windows, and in the area's last corner.
    EXPECT_EQ(shown.pixel(InView(444, 150)), 0xFF20C040u);
    EXPECT_EQ(shown.pixel(area.right() - 1, area.bottom() - 1), 0xFF20C040u);
    EXPECT_EQ(QColor(shown.pixel(area.center().x(), area.top() - 2)), window);
    EXPECT_EQ(QColor(shown.pixel(area.center().x(), area.bottom() + 2)), window);
}

TEST_F(ShellWindow, NoBackgroundDrawsNothingButModulesAppear) {
    HomeSetup setup;
    setup.clientFile =
        "Session { sessID {0, 2, 7}; };\n"
        "Avatar { partyID {0, 100, 7}; nickName \"Tester\"; };\n"
        "ListUsers { containerID {0, 100, 7}; windowAt {448, 8, 184, 300}; };\n";
    setup.background.clear();
    Start(setup);
    View().GetSplash()->accept();
    const QImage shown = GrabView(View());
    EXPECT_EQ(QColor(shown.pixel(300, 330)), View().palette().color(QPalette::Window));
    QListWidget* users = View().findChild<QListWidget*>();
    ASSERT_NE(users, nullptr);
    EXPECT_TRUE(users->isVisible());
    EXPECT_EQ(users->geometry(), InView(QRect(448, 8, 184, 300)));
    EXPECT_FALSE(View().RealizeSessionPalette());
    EXPECT_TRUE(m_recorder.m_messages.empty());
}

TEST_F(ShellWindow, SplashShownOverModulesHiddenByOkAndEscapeShownAgainByAbout) {
    Start();
    CSplashWnd* splash = View().GetSplash();
    ASSERT_NE(splash, nullptr);
    EXPECT_TRUE(splash->isVisible());
    EXPECT_EQ(splash->parentWidget(), &View());
    EXPECT_EQ(splash->pos(), DialogUnitsToPixels(splash->font(), 20, 20));
    // Above the module windows that the start-up made after it.
    EXPECT_EQ(View().children().last(), splash);
    std::vector<std::string> lines;
    bool icon = false;
    for (QLabel* label : splash->findChildren<QLabel*>()) {
        if (label->text().isEmpty()) {
            icon = icon || !label->pixmap().isNull();
        } else {
            lines.push_back(label->text().toStdString());
        }
    }
    EXPECT_TRUE(icon);
    // The name with its version, what it is, then the three notice lines.
    ASSERT_EQ(lines.size(), 5u);
    EXPECT_EQ(lines[0], "MERVOX Version 1.2");
    EXPECT_EQ(lines[1], "Quorvane: Multi-person Audio Chat");

    QAction* about = Frame().GetCommand(CMainFrame::kAboutCommand);
    about->trigger();
    EXPECT_TRUE(splash->isVisible());

    QTest::mouseClick(splash->GetOkButton(), Qt::LeftButton);
    EXPECT_FALSE(splash->isVisible());
    about->trigger();
    EXPECT_TRUE(splash->isVisible());

    QTest::keyClick(splash, Qt::Key_Escape);
    EXPECT_FALSE(splash->isVisible());
    about->trigger();
    EXPECT_TRUE(splash->isVisible());

    // A view shorter than the box at its place (a large display scale on a small screen): the
    // box moves up just enough to be whole in it, shown then or shown before, and goes back to
    // its place once there is room again.
    const int shortView = std::max(splash->height() + 10, View().minimumHeight());
    ASSERT_LT(shortView, DialogUnitsToPixels(splash->font(), 20, 20).y() + splash->height());
    const int frameHeight = Frame().height();
    Frame().resize(Frame().width(), frameHeight - (View().height() - shortView));
    ASSERT_EQ(View().height(), shortView);
    EXPECT_TRUE(View().rect().contains(splash->geometry())) << splash->y();
    EXPECT_EQ(splash->x(), DialogUnitsToPixels(splash->font(), 20, 20).x());
    splash->accept();
    about->trigger();
    EXPECT_TRUE(View().rect().contains(splash->geometry())) << splash->y();
    Frame().resize(Frame().width(), frameHeight);
    EXPECT_EQ(splash->pos(), DialogUnitsToPixels(splash->font(), 20, 20));
    EXPECT_TRUE(m_recorder.m_messages.empty());
}

TEST_F(ShellWindow, FailedStartUpKeepsTheWindowWithoutIdleHost) {
    HomeSetup setup;
    setup.sessionsDir = false;
    Start(setup);
    ASSERT_EQ(m_recorder.m_messages.size(), 2u);
    EXPECT_EQ(m_recorder.m_messages.back(), "Init Failed");
    EXPECT_TRUE(Frame().isVisible());
    EXPECT_EQ(m_app->GetHost(), nullptr);
    EXPECT_FALSE(m_app->OnIdle());
    EXPECT_EQ(Frame().GetStatusText(), "Ready");
}

// A splash window that cannot be made: the host is never started, the window stays.
TEST_F(ShellWindow, SplashThatCannotBeMadeLeavesTheWindowWithoutHost) {
    struct FailingSplash {
        FailingSplash() { CSplashWnd::SetCreateFails(true); }
        ~FailingSplash() { CSplashWnd::SetCreateFails(false); }
    } failing;
    Start();
    EXPECT_EQ(m_recorder.m_messages, std::vector<std::string>{"Can't create splash screen."});
    EXPECT_TRUE(Frame().isVisible());
    EXPECT_EQ(View().GetSplash(), nullptr);
    EXPECT_EQ(m_app->GetHost(), nullptr);
    EXPECT_FALSE(m_app->OnIdle());
    // No module window was made: the session file was never read.
    EXPECT_EQ(View().findChildren<QPlainTextEdit*>().size(), 0);
    EXPECT_EQ(Frame().GetStatusText(), "Ready");

    m_recorder.m_messages.clear();
    Frame().GetCommand(CMainFrame::kAboutCommand)->trigger();
    EXPECT_TRUE(m_recorder.m_messages.empty());
    DialogVisit visit = OpenLocationByMenu(std::string("localhost:6004/chat.mvl"), true);
    ASSERT_TRUE(visit.opened);
    EXPECT_EQ(m_recorder.m_messages,
              std::vector<std::string>{"ERROR:  Couldn't find the local session."});
}

// Two client session files: no background, and the box about them once, not after every paint.
TEST_F(ShellWindow, TwoClientSessionFilesReportedOnceNotAtEveryPaint) {
    HomeSetup setup;
    Start(setup);
    m_app.reset();
    m_recorder.m_messages.clear();
    m_home->WriteFile("sessions/second.mvl",
                      "Session { sessID {0, 2, 8}; };\n"
                      "Avatar { partyID {0, 100, 8}; nickName \"Other\"; };\n");
    m_home->Use();
    m_app = std::make_unique<CMERVOXApp>("");
    ASSERT_TRUE(m_app->InitInstance());
    plat::SetModuleHome("");
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&Frame()));
    View().GetSplash()->accept();
    for (int i = 0; i < 3; ++i) {
        View().repaint();
        Run(10);
    }
    const QImage shown = GrabView(View());
    EXPECT_EQ(QColor(shown.pixel(300, 330)), View().palette().color(QPalette::Window));
    EXPECT_EQ(m_recorder.m_messages,
              std::vector<std::string>{"Error: There is more than one client session file."});
}

// The client home that ships with the program starts without a word and shows its picture.
TEST_F(ShellWindow, ShippedClientHomeStartsAndShowsItsBackground) {
    HomeSetup setup;
    setup.clientFile = ReadWholeFile(std::string(MERVOX_SOURCE_DIR) +
                                     "/resources/client-home/sessions/client.mvl");
    Start(setup);
    EXPECT_NE(m_app->GetHost(), nullptr);
    EXPECT_EQ(m_recorder.m_messages, std::vector<std::string>{});
    View().GetSplash()->accept();
    // Every module of the file has its window: the text boxes, the list, the Talk button and the
    // speech window's line of who is talking.
    EXPECT_EQ(View().findChildren<QPlainTextEdit*>().size(), 3);
    EXPECT_EQ(View().findChildren<QListWidget*>().size(), 1);
    bool talk = false;
    for (QAbstractButton* button : View().findChildren<QAbstractButton*>()) {
        talk = talk || button->text() == "Talk";
    }
    EXPECT_TRUE(talk);
    CBitmap picture;
    CBmpFile file;
    ASSERT_TRUE(file.Open(ShippedBackgroundPath()));
    ASSERT_TRUE(file.GetBitmap(&picture, nullptr));
    const QImage shown = GrabView(View());
    EXPECT_EQ(shown.pixel(InView(2, 2)) | 0xFF000000u, picture.GetPixel(2, 2) | 0xFF000000u);
}

}  // namespace
}  // namespace shelltest
