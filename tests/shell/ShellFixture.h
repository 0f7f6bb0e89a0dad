// ShellWindow: the client's real main window on a home of its own for a test: a temporary home
// with the configuration file, a client session file and (unless a test says otherwise) the
// shipped background picture; the application started on it as the program's entry starts it,
// message boxes recorded instead of shown. Helpers run the Open Location command the way a user
// does and answer its dialog.
// Ownership: the fixture owns the home and the application (destroyed first).
// Threading: the test's main thread.
#pragma once

#include <SDL.h>

#include <QApplication>
#include <QLineEdit>
#include <QMenu>
#include <QMenuBar>
#include <QPushButton>
#include <QStatusBar>
#include <QTest>
#include <QTimer>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <functional>
#include <memory>
#include <optional>
#include <sstream>
#include <string>

#include <gtest/gtest.h>

#include "kit/qt/QtDesignArea.h"
#include "os/Format.h"
#include "os/ModuleFile.h"
#include "shell/GoToUrlDlg.h"
#include "shell/MERVOXApp.h"
#include "shell/MERVOXView.h"
#include "shell/MainFrame.h"
#include "support/MessageRecorder.h"
#include "support/ScriptedSoundDevice.h"
#include "support/TestHome.h"

namespace shelltest {

// A client session file with the module windows at known places.
inline const char* const kClientFile =
    "Session { sessID {0, 2, 7}; background \"background.bmp\"; };\n"
    "Avatar { partyID {0, 100, 7}; nickName \"Tester\"; };\n"
    "TextIO { containerID {0, 100, 7}; windowAt {8, 8, 432, 300};\n"
    "         textOutAt {0, 0, 432, 236}; textInAt {0, 244, 432, 56}; };\n"
    "ListUsers { containerID {0, 100, 7}; windowAt {448, 8, 184, 300}; };\n";

// The session file of another user's program (a headless client beside the window), joined
// to the same session with an avatar of its own.
inline const char* const kOtherClientFile =
    "Session { sessID {0, 2, 8}; };\n"
    "Avatar { partyID {0, 100, 8}; nickName \"Other\"; };\n"
    "TextIO { containerID {0, 100, 8}; windowAt {0, 0, 400, 300};\n"
    "         textOutAt {0, 0, 400, 240}; textInAt {0, 240, 400, 60}; };\n"
    "ListUsers { containerID {0, 100, 8}; windowAt {400, 0, 200, 300}; };\n";

inline std::string ReadWholeFile(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    std::ostringstream text;
    text << in.rdbuf();
    return text.str();
}

inline std::string ShippedBackgroundPath() {
    return std::string(MERVOX_SOURCE_DIR) + "/resources/client-home/sessions/background.bmp";
}

struct HomeSetup {
    std::string clientFile = kClientFile;
    // The picture written as sessions/background.bmp; empty: none.
    std::string background = ReadWholeFile(ShippedBackgroundPath());
    std::string homeUrl;
    std::string userKeys;  // more lines of [User], each ended by a line feed
    bool sessionsDir = true;
    std::string commandLine;
    uint16_t port = 6004;
    // The home's identity secret (identity.key); empty: the program makes one.
    std::string identityKey;
    // Runs once the program has started, before the window handles any event.
    std::function<void()> started;
};

// What one run of the Open Location command met.
struct DialogVisit {
    bool opened = false;
    std::string caption;
    std::string offered;  // the text the field held when the dialog opened
};

class ShellWindow : public testing::Test {
protected:
    // A speech module in the client session gets scripted sound devices, so the window starts
    // the same on a machine without a sound card.
    // The Settings dialog lists and opens SDL's devices itself: SDL's dummy driver has no
    // microphone and plays to nowhere, whatever the machine has.
    ShellWindow() {
        plat::CScriptedSoundDevice::Install();
        setenv("SDL_AUDIODRIVER", "dummy", 1);
    }
    ~ShellWindow() override {
        m_app.reset();
        plat::SetModuleHome("");
        plat::CScriptedSoundDevice::Uninstall();
        SDL_QuitSubSystem(SDL_INIT_AUDIO);
        unsetenv("SDL_AUDIODRIVER");
    }

    // Opens the File menu, rests the pointer on Open Location until its prompt is in the status
    // bar, then closes the menu and waits until the bar shows its panes again.
    void HoverOpenLocationThenLeave() {
        QMenuBar* bar = Frame().menuBar();
        QAction* fileTitle = bar->actions().at(0);
        // The pointer goes to the menu's title first: a menu takes no hover until the pointer
        // has moved a few pixels from where it was when the menu opened, and an earlier test in
        // this process may have left it right over Open Location.
        const QPoint title = bar->actionGeometry(fileTitle).center();
        QTest::mouseMove(bar, title);
        QTest::mouseClick(bar, Qt::LeftButton, {}, title);
        QMenu* file = fileTitle->menu();
        ASSERT_TRUE(QTest::qWaitForWindowExposed(file));
        QAction* open = Frame().GetCommand(CMainFrame::kOpenLocationCommand);
        QTest::mouseMove(file, file->actionGeometry(open).center());
        ASSERT_TRUE(QTest::qWaitFor(
            [this] {
                return Frame().statusBar()->currentMessage() == "Connect to a given location";
            },
            2000))
            << Frame().statusBar()->currentMessage().toStdString();
        file->close();
        ASSERT_TRUE(QTest::qWaitFor(
            [this] { return Frame().statusBar()->currentMessage().isEmpty(); }, 2000));
    }

    void Start(const HomeSetup& setup = HomeSetup()) {
        std::string ini = plat::Format("[Startup]\nport=%u\nsession_dir=sessions\n",
                                       static_cast<unsigned>(setup.port));
        if (!setup.homeUrl.empty() || !setup.userKeys.empty()) {
            ini += "[User]\n" + setup.userKeys;
            if (!setup.homeUrl.empty()) {
                ini += "home_url=" + setup.homeUrl + "\n";
            }
        }
        m_home = std::make_unique<CTestHome>(ini);
        // Window places are taken among this test's windows only, not beside a running client.
        UseRuntimeDir(m_home->Path() + "/run");
        if (setup.sessionsDir) {
            m_home->WriteFile("sessions/client.mvl", setup.clientFile);
            if (!setup.background.empty()) {
                m_home->WriteFile("sessions/background.bmp", setup.background);
            }
        }
        if (!setup.identityKey.empty()) {
            m_home->WriteFile("identity.key", setup.identityKey);
        }
        m_home->Use();
        m_app = std::make_unique<CMERVOXApp>(setup.commandLine);
        ASSERT_TRUE(m_app->InitInstance());
        if (setup.started) {
            setup.started();
        }
        plat::SetModuleHome("");
        ASSERT_TRUE(QTest::qWaitForWindowExposed(&Frame()));
        QApplication::setActiveWindow(&Frame());
        QTest::qWait(20);
    }

    // Points XDG_RUNTIME_DIR at dir (made private to this user) for the windows made next.
    static void UseRuntimeDir(const std::string& dir) {
        std::filesystem::create_directories(dir);
        std::filesystem::permissions(dir, std::filesystem::perms::owner_all,
                                     std::filesystem::perm_options::replace);
        setenv("XDG_RUNTIME_DIR", dir.c_str(), 1);
    }

    CMainFrame& Frame() { return *m_app->GetMainFrame(); }
    CMERVOXView& View() { return *Frame().GetActiveView(); }
    // Where a rectangle or point of the design area (the session file's coordinates) is in the
    // view as it is scaled now.
    QRect InView(const QRect& design) { return plat::CQtDesignArea::ToArea(&View(), design); }
    QPoint InView(int x, int y) { return InView(QRect(x, y, 1, 1)).topLeft(); }

    // Runs trigger (a menu command or a key), which is to open the "Go To URL" dialog; notes
    // what the dialog offers, then types typed over it (when given) and presses OK or Cancel.
    DialogVisit RunOpenLocation(const std::function<void()>& trigger,
                                const std::optional<std::string>& typed, bool pressOk) {
        auto visit = std::make_shared<DialogVisit>();
        QTimer::singleShot(0, [visit, typed, pressOk] {
            auto* dialog = dynamic_cast<CGoToUrlDlg*>(QApplication::activeModalWidget());
            if (dialog == nullptr) {
                return;
            }
            visit->opened = true;
            visit->caption = dialog->windowTitle().toStdString();
            QLineEdit* edit = dialog->GetUrlEdit();
            visit->offered = edit->text().toStdString();
            if (typed) {
                // The field's text is selected when the dialog opens: typing replaces it.
                QTest::keyClick(edit, Qt::Key_Delete);
                QTest::keyClicks(edit, QString::fromStdString(*typed));
            }
            if (pressOk) {
                QTest::keyClick(edit, Qt::Key_Return);  // OK is the default button
            } else {
                QTest::mouseClick(dialog->findChild<QPushButton*>(QStringLiteral("2")),
                                  Qt::LeftButton);
            }
        });
        trigger();
        if (!visit->opened) {
            // A trigger that opened nothing returned at once: let the answer run and find none.
            QCoreApplication::processEvents();
        }
        return *visit;
    }

    DialogVisit OpenLocationByMenu(const std::optional<std::string>& typed, bool pressOk) {
        return RunOpenLocation(
            [this] { Frame().GetCommand(CMainFrame::kOpenLocationCommand)->trigger(); }, typed,
            pressOk);
    }

    // Runs the event loop (and with it the idle hook) for ms milliseconds.
    static void Run(int ms) { QTest::qWait(ms); }

    CMessageRecorder m_recorder;
    std::unique_ptr<CTestHome> m_home;
    std::unique_ptr<CMERVOXApp> m_app;
};

}  // namespace shelltest
