// The Settings dialog on the real main window: OK writes the INI keys and the Avatar block of the
// session file (every other byte of both files as it was) and takes effect at once; Cancel
// writes nothing; a session file that cannot be rewritten safely is left alone with a message.
#include <arpa/inet.h>
#include <QCheckBox>
#include <QComboBox>
#include <QLabel>
#include <QListWidget>
#include <QScrollArea>
#include <QScrollBar>
#include <QSlider>

#include "modules/ListUsers.h"
#include "session/Host.h"
#include "session/Session.h"
#include "shell/SettingsDlg.h"
#include "shell/ShellFixture.h"
#include "shell/SplashWnd.h"

namespace shelltest {
namespace {

// Runs the Settings dialog against a started client and compares the files on disk, byte for byte,
// with copies taken after start-up. Most tests open it by its shortcut through RunSettings, whose
// queued timer edits and closes the dialog from inside its modal loop; the live avatar, the list
// window and the recorded messages are then read. The short-screen test builds the dialog itself
// and shows it without a modal loop, and the sound test reaches it by a button in the main window.
// StartWith must run before the helpers that use the window or the home.
const char* const kSessionFile =
    "// my own session\r\n"
    "Session { sessID {0, 2, 7}; };\n"
    "Avatar {\n"
    "    partyID { 0 , 100, 7 };   // mine\n"
    "    nickName \"Tester\";\n"
    "};\n"
    "ListUsers { containerID {0, 100, 7}; windowAt {448, 8, 184, 300}; };\n"
    "TextIO { containerID {0,100,7}; windowAt {8, 8, 432, 300};\n"
    "         textOutAt {0, 0, 432, 236}; textInAt {0, 244, 432, 56}; };\n";

// Fixture for tests that compare both files with their state before the dialog. It adds the
// baselines and the dialog driver to ShellWindow, which owns the home and the application.
class SettingsDialog : public ShellWindow {
protected:
    // Takes both baselines after Start has returned and the splash is closed, so anything start-up
    // itself writes is not counted as a change made by the dialog. The background is cleared
    // because these session files name none.
    void StartWith(const std::string& sessionFile) {
        HomeSetup setup;
        setup.clientFile = sessionFile;
        setup.background.clear();
        Start(setup);
        View().GetSplash()->accept();
        m_iniBefore = ReadWholeFile(IniPath());
        m_sessionBefore = ReadWholeFile(SessionPath());
    }
    std::string IniPath() { return View().GetHost().GetIniPath(); }
    std::string SessionPath() { return m_home->Path() + "/sessions/client.mvl"; }

    // Opens Settings with Ctrl+, lets edit change the dialog, then presses OK or Cancel.
    bool RunSettings(const std::function<void(CSettingsDlg&)>& edit, bool pressOk) {
        // Shared with the timer because the shortcut may open nothing: RunSettings then returns
        // false while the timer is still pending, and a later write to the flag must still find it
        // alive.
        auto opened = std::make_shared<bool>(false);
        // Queued before the key press, since the key click does not return while the modal dialog
        // is open; the answer has to run inside that nested event loop.
        QTimer::singleShot(0, [opened, edit, pressOk] {
            auto* dialog = dynamic_cast<CSettingsDlg*>(QApplication::activeModalWidget());
            if (dialog == nullptr) {
                return;
            }
            *opened = true;
            edit(*dialog);
            QTest::mouseClick(dialog->findChild<QPushButton*>(pressOk ? QStringLiteral("1")
                                                                      : QStringLiteral("2")),
                              Qt::LeftButton);
        });
        // A window shortcut fires only in the active window, so the main frame is activated before
        // the key is sent.
        QApplication::setActiveWindow(&Frame());
        QTest::keyClick(&Frame(), Qt::Key_Comma, Qt::ControlModifier);
        return *opened;
    }
    // Returns the first avatar of the client session, or null if it has none. It is looked up
    // again after each dialog, so the tests see the current id and nickname.
    CParty* Avatar() {
        for (CParty* party : View().GetHost().FindClientSession()->GetParties()) {
            if (party->IsKind(kKindAvatar)) {
                return party;
            }
        }
        return nullptr;
    }
    // Reads the first list widget under the view, one string for each row; without such a widget
    // the result is empty.
    std::vector<std::string> ListLines() {
        auto* list = View().findChild<QListWidget*>();
        std::vector<std::string> lines;
        for (int i = 0; list != nullptr && i < list->count(); ++i) {
            lines.push_back(list->item(i)->text().toStdString());
        }
        return lines;
    }

    std::string m_iniBefore;
    std::string m_sessionBefore;
};

TEST_F(SettingsDialog, OkWritesTheKeysAndTheAvatarBlockKeepingTheRestOfBothFiles) {
    StartWith(kSessionFile);
    uint32_t stamp = 0;
    uint32_t serial = 0;
    ASSERT_TRUE(RunSettings(
        [&](CSettingsDlg& dialog) {
            dialog.GetNickNameEdit()->setText(QStringLiteral("Zoë \"Z\""));
            // The new id's numbers can't be known beforehand, so the test reads them back from the
            // live avatar and builds the expected file text from them.
            QTest::mouseClick(dialog.GetNewIdButton(), Qt::LeftButton);
            dialog.GetInputGain()->setValue(150);
            dialog.GetOutputVolume()->setValue(40);
            dialog.GetSpeechCue()->setChecked(true);
            // The box starts out checked although the INI has no such key, so clearing it is a
            // change and is written as reconnect=0.
            dialog.findChild<QCheckBox*>(QStringLiteral("reconnect"))->setChecked(false);
            dialog.findChild<QCheckBox*>(QStringLiteral("talkKeyGlobal"))->setChecked(true);
        },
        true));
    const CParty* avatar = Avatar();
    ASSERT_NE(avatar, nullptr);
    // The id is held in network byte order while the file has plain decimal numbers, so both parts
    // are converted before they are compared or turned into text.
    stamp = ntohl(avatar->GetID().stamp);
    serial = ntohl(avatar->GetID().serial);
    EXPECT_NE(serial, 7u);
    EXPECT_EQ(avatar->GetNickName(), "Zoë \"Z\"");

    // The INI file: what was there, then the keys that changed, in their sections.
    EXPECT_EQ(ReadWholeFile(IniPath()), m_iniBefore +
                                            "[Audio]\ninput_gain=150\noutput_volume=40\n"
                                            "[User]\nspeech_cue=1\ntalk_key_global=1\n"
                                            "reconnect=0\n");
    // The session file: the nickname and the id's two numbers, in the Avatar block and in the
    // modules that name it; nothing else.
    std::string expected = kSessionFile;
    // Changes the first match only; the differing spacing in kSessionFile makes each search text
    // unique. A failed ASSERT here leaves just the lambda, so the test runs on but is marked as
    // failed.
    auto replace = [&](const std::string& from, const std::string& to) {
        const size_t at = expected.find(from);
        ASSERT_NE(at, std::string::npos) << from;
        expected.replace(at, from.size(), to);
    };
    const std::string s = std::to_string(stamp);
    const std::string n = std::to_string(serial);
    // The leading 0 stays, 100 becomes the stamp and 7 the serial, with the odd spaces around them
    // kept. The 7 in sessID belongs to the session's id and must not change.
    replace("{ 0 , 100, 7 }", "{ 0 , " + s + ", " + n + " }");
    // Quotes inside the nickname are written with a backslash, so Zoë "Z" is stored as "Zoë
    // \"Z\"".
    replace("\"Tester\"", "\"Zoë \\\"Z\\\"\"");
    // The modules refer to the avatar by its id, so their containerID has to follow the new
    // numbers or it would name a party that no longer exists.
    replace("containerID {0, 100, 7}", "containerID {0, " + s + ", " + n + "}");
    replace("containerID {0,100,7}", "containerID {0," + s + "," + n + "}");
    EXPECT_EQ(ReadWholeFile(SessionPath()), expected);
    EXPECT_EQ(m_recorder.m_messages, std::vector<std::string>{});
    // The list shows the new nickname in the avatar's line.
    EXPECT_EQ(ListLines(), std::vector<std::string>{"Zoë \"Z\""});
}

TEST_F(SettingsDialog, CancelWritesNothingAndChangesNothing) {
    StartWith(kSessionFile);
    ASSERT_TRUE(RunSettings(
        [](CSettingsDlg& dialog) {
            dialog.GetNickNameEdit()->setText(QStringLiteral("Other"));
            // Both a new id and a new nickname are pending when Cancel is pressed; the checks
            // below show that neither reached the live avatar.
            QTest::mouseClick(dialog.GetNewIdButton(), Qt::LeftButton);
            dialog.GetOutputVolume()->setValue(10);
        },
        false));
    EXPECT_EQ(ReadWholeFile(IniPath()), m_iniBefore);
    EXPECT_EQ(ReadWholeFile(SessionPath()), m_sessionBefore);
    EXPECT_EQ(Avatar()->GetNickName(), "Tester");
    EXPECT_EQ(ntohl(Avatar()->GetID().serial), 7u);
    // OK without a change writes nothing either.
    ASSERT_TRUE(RunSettings([](CSettingsDlg&) {}, true));
    // Still compared with the baseline from StartWith: if OK wrote out unchanged values or
    // defaults, extra keys would show up here.
    EXPECT_EQ(ReadWholeFile(IniPath()), m_iniBefore);
    EXPECT_EQ(ReadWholeFile(SessionPath()), m_sessionBefore);
}

TEST_F(SettingsDialog, SessionFileThatCannotBeRewrittenSafelyIsLeftAloneWithAMessage) {
    // Valid input, but the nickName keyword and its value are on different lines, which the
    // rewrite refuses.
    const std::string spread =
        "Session { sessID {0, 2, 7}; };\n"
        "Avatar { partyID {0, 100, 7}; nickName\n  \"Tester\"; };\n";
    StartWith(spread);
    ASSERT_TRUE(RunSettings(
        [](CSettingsDlg& dialog) { dialog.GetNickNameEdit()->setText(QStringLiteral("New")); },
        true));
    EXPECT_EQ(ReadWholeFile(SessionPath()), spread);
    // Asserted rather than expected, because the next check indexes the first message.
    ASSERT_EQ(m_recorder.m_messages.size(), 1u);
    EXPECT_NE(m_recorder.m_messages[0].find("nickName statement runs over more than one line"),
              std::string::npos)
        << m_recorder.m_messages[0];
    // For this run the new nickname holds all the same.
    EXPECT_EQ(Avatar()->GetNickName(), "New");
}

// On a screen too short for the dialog (a display scale of 2 on a 1280 x 800 screen leaves 400
// pixels) the groups scroll and OK and Cancel stay in view; on a tall one nothing scrolls.
TEST_F(SettingsDialog, ShortScreenScrollsTheGroupsAndKeepsOkAndCancelInView) {
    StartWith(kSessionFile);
    // Built directly instead of through RunSettings, so no modal loop runs and the test can resize
    // and measure the dialog between steps.
    CSettingsDlg dialog(&View());
    auto* groups = dialog.findChild<QScrollArea*>(QStringLiteral("groups"));
    ASSERT_NE(groups, nullptr);
    auto* last = dialog.findChild<QCheckBox*>(QStringLiteral("joinLeaveLines"));
    ASSERT_NE(last, nullptr);
    // True only if the whole widget lies inside the other's rectangle; a partly clipped one counts
    // as out of view. mapTo needs the second widget to be an ancestor of the first.
    auto inView = [&](QWidget* widget, QWidget* in) {
        return in->rect().contains(QRect(widget->mapTo(in, QPoint(0, 0)), widget->size()));
    };
    dialog.FitHeight(300);
    dialog.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&dialog));
    // Layout settles in posted events: wait for what is checked, bounded.
    EXPECT_TRUE(QTest::qWaitFor(
        [&] { return dialog.height() <= 300 && groups->verticalScrollBar()->isVisible(); }, 2000))
        << dialog.height();
    // The buttons are measured against the dialog, not the scrolled viewport, since they must stay
    // put while the groups scroll.
    for (const char* name : {"1", "2"}) {
        auto* button = dialog.findChild<QPushButton*>(QString::fromUtf8(name));
        ASSERT_NE(button, nullptr);
        EXPECT_TRUE(inView(button, &dialog)) << name;
    }
    // Shows that the last box really starts out of view, so that the check after scrolling proves
    // something.
    EXPECT_FALSE(inView(last, groups->viewport()));
    groups->ensureWidgetVisible(last);
    EXPECT_TRUE(inView(last, groups->viewport()));

    dialog.FitHeight(2000);
    // With the first field and the last box both in view at once, the groups fit without
    // scrolling. The same conditions are checked again below so that a failure names the one that
    // did not hold.
    EXPECT_TRUE(QTest::qWaitFor(
        [&] {
            return !groups->verticalScrollBar()->isVisible() && inView(last, groups->viewport()) &&
                   inView(dialog.GetNickNameEdit(), groups->viewport());
        },
        2000));
    EXPECT_FALSE(groups->verticalScrollBar()->isVisible());
    EXPECT_TRUE(inView(last, groups->viewport()));
    EXPECT_TRUE(inView(dialog.GetNickNameEdit(), groups->viewport()));
    dialog.hide();
}

}  // namespace
}  // namespace shelltest

namespace shelltest {
namespace {

// Without a sound device the window says "wave play failed." where the speech controls would be,
// with a button to the Settings dialog; no box holds up the start.
TEST_F(ShellWindow, NoSoundDeviceIsShownWhereTheSpeechControlsWouldBe) {
    // The failing device has to be set up before Start, because the window opens its sound device
    // while starting.
    plat::CScriptedSoundDevice::Setup broken;
    broken.openError = plat::kSoundErrNoDriver;
    plat::CScriptedSoundDevice::SetSetup(true, broken);
    HomeSetup setup;
    // The fixture's default session file declares only TextIO and ListUsers, so the shipped one is
    // used here.
    setup.clientFile = ReadWholeFile(std::string(MERVOX_SOURCE_DIR) +
                                     "/resources/client-home/sessions/client.mvl");
    Start(setup);
    View().GetSplash()->accept();
    EXPECT_TRUE(m_recorder.m_messages.empty()) << ::testing::PrintToString(m_recorder.m_messages);
    QWidget* panel = View().GetNoSoundPanel();
    ASSERT_NE(panel, nullptr);
    EXPECT_TRUE(panel->isVisible());
    // The rectangle is in design coordinates; InView scales it to the view's present size, so the
    // check does not depend on the display scale.
    EXPECT_EQ(panel->geometry(), InView(QRect(8, 316, 624, 48)));
    auto* label = panel->findChild<QLabel*>();
    ASSERT_NE(label, nullptr);
    EXPECT_EQ(label->text().toStdString(), "wave play failed.\nNo sound device: speech is off");
    bool opened = false;
    QTimer::singleShot(0, [&opened] {
        if (auto* dialog = dynamic_cast<CSettingsDlg*>(QApplication::activeModalWidget())) {
            opened = true;
            // Without this the dialog would stay open and the click below would not return.
            dialog->reject();
        }
    });
    QTest::mouseClick(panel->findChild<QPushButton*>(QStringLiteral("settings")), Qt::LeftButton);
    EXPECT_TRUE(opened);
}

}  // namespace
TEST_F(SettingsDialog, RememberedServersAreListedAndOneForgottenGoesOnOkOnly) {
    StartWith(kSessionFile);
    // Written after the client has started, so the dialog has to read the file when it opens for
    // the rows to appear.
    m_home->WriteFile("known_servers",
                      "# servers\nalpha.example:6005 AA:BB\nbeta.example:7005 CC:DD\n");
    auto listed = [](CSettingsDlg& dialog) {
        std::vector<std::string> rows;
        auto* list = dialog.findChild<QListWidget*>(QStringLiteral("knownServers"));
        for (int i = 0; list != nullptr && i < list->count(); ++i) {
            rows.push_back(list->item(i)->text().toStdString());
        }
        return rows;
    };
    // Used for both visits. Its first check expects both servers, so on the second visit it also
    // proves that Cancel dropped the removal. Rows show two spaces where the file has one.
    auto forgetFirst = [&](CSettingsDlg& dialog) {
        EXPECT_EQ(listed(dialog), (std::vector<std::string>{"alpha.example:6005  AA:BB",
                                                            "beta.example:7005  CC:DD"}));
        dialog.findChild<QListWidget*>(QStringLiteral("knownServers"))->setCurrentRow(0);
        QTest::mouseClick(dialog.findChild<QPushButton*>(QStringLiteral("forgetServer")),
                          Qt::LeftButton);
        EXPECT_EQ(listed(dialog), std::vector<std::string>{"beta.example:7005  CC:DD"});
    };
    // Cancel has to come first: once OK has removed alpha, the two-row check in forgetFirst could
    // no longer hold.
    ASSERT_TRUE(RunSettings(forgetFirst, false));
    EXPECT_EQ(ReadWholeFile(m_home->Path() + "/known_servers"),
              "# servers\nalpha.example:6005 AA:BB\nbeta.example:7005 CC:DD\n");
    ASSERT_TRUE(RunSettings(forgetFirst, true));
    // Only alpha's line goes; the comment line at the top of the file is kept.
    EXPECT_EQ(ReadWholeFile(m_home->Path() + "/known_servers"),
              "# servers\nbeta.example:7005 CC:DD\n");
}

}  // namespace shelltest
