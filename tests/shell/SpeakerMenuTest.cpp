// The user list's menu for a speaker, joined to a real mervox-server with another user there:
// the right button on a line, or the context-menu key on the selected line, opens it for that
// line's user; Mute and the volume steps are saved in the client home at once and the list marks
// the muted. The user's own line has no menu.
#include <QContextMenuEvent>
#include <QListWidget>
#include <QMenu>

#include <memory>
#include <string>
#include <vector>

#include "modules/ListUsers.h"
#include "session/Party.h"
#include "session/Session.h"
#include "shell/ShellFixture.h"
#include "shell/SplashWnd.h"
#include "support/Pump.h"
#include "support/ServerProcess.h"
#include "support/TestHostRig.h"

namespace shelltest {
namespace {

class SpeakerMenu : public ShellWindow {
protected:
    void SetUp() override {
        ASSERT_TRUE(m_server.Start()) << m_server.Output();
        const std::string location =
            plat::Format("mervox://localhost:%u/", static_cast<unsigned>(m_server.Port()));
        HomeSetup setup;
        setup.commandLine = location;
        Start(setup);
        View().GetSplash()->accept();
        m_pump.Add(&View().GetHost());
        m_other = std::make_unique<CTestHostRig>(false, m_server.Port());
        m_other->AddSessionFile("client.mvl", kOtherClientFile);
        ASSERT_TRUE(m_other->Start(location));
        m_pump.Add(&m_other->m_host);
        ASSERT_TRUE(m_pump.Until(
            [this] {
                return Lines() == std::vector<std::string>{"Tester", "Other"};
            },
            10000))
            << ::testing::PrintToString(Lines());
    }
    void TearDown() override { CloseMenu(); }

    QListWidget* List() { return View().findChild<QListWidget*>(); }
    std::vector<std::string> Lines() {
        std::vector<std::string> lines;
        for (int i = 0; List() != nullptr && i < List()->count(); ++i) {
            lines.push_back(List()->item(i)->text().toStdString());
        }
        return lines;
    }
    CListUsers* UserList() {
        for (CParty* party : View().GetHost().FindClientSession()->GetParties()) {
            if (party->IsKind(kKindListUsers)) {
                return dynamic_cast<CListUsers*>(party);
            }
        }
        return nullptr;
    }
    CParty* Other() {
        for (CParty* party : View().GetHost().FindClientSession()->GetParties()) {
            if (party->GetNickName() == "Other") {
                return party;
            }
        }
        return nullptr;
    }

    // Delivers a context-menu event as the window system does, and returns the menu it opened
    // (null when none).
    QMenu* MenuAfter(QWidget* target, QContextMenuEvent::Reason reason, QPoint at) {
        CloseMenu();
        QContextMenuEvent event(reason, at, target->mapToGlobal(at));
        QApplication::sendEvent(target, &event);
        return qobject_cast<QMenu*>(QApplication::activePopupWidget());
    }
    static void CloseMenu() {
        while (QWidget* popup = QApplication::activePopupWidget()) {
            popup->close();
        }
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    }
    static QAction* Entry(QMenu* menu, const QString& text) {
        for (QAction* action : menu->actions()) {
            if (action->text() == text) {
                return action;
            }
        }
        return nullptr;
    }

    CServerProcess m_server;
    CPump m_pump;
    std::unique_ptr<CTestHostRig> m_other;
};

TEST_F(SpeakerMenu, RightButtonAndMenuKeyMuteAndSetTheVolumeOfThatLinesUser) {
    QListWidget* list = List();
    ASSERT_NE(list, nullptr);
    CParty* other = Other();
    ASSERT_NE(other, nullptr);
    const CSpeakerPrefs& prefs = View().GetHost().GetSpeakerPrefs();

    // The right button: the point is the viewport's, and its top row of pixels already belongs
    // to the second line.
    EXPECT_EQ(MenuAfter(list->viewport(), QContextMenuEvent::Mouse,
                        list->visualItemRect(list->item(0)).center()),
              nullptr)
        << "the user's own line";
    QMenu* menu = MenuAfter(list->viewport(), QContextMenuEvent::Mouse,
                            list->visualItemRect(list->item(1)).topLeft() + QPoint(4, 0));
    ASSERT_NE(menu, nullptr);
    EXPECT_EQ(menu->title().toStdString(), "Other");
    QAction* mute = Entry(menu, QStringLiteral("&Mute"));
    ASSERT_NE(mute, nullptr);
    EXPECT_FALSE(mute->isChecked());
    mute->trigger();
    EXPECT_TRUE(prefs.IsMuted(other->GetID()));
    EXPECT_EQ(Lines(), (std::vector<std::string>{"Tester", "Other  (muted)"}));
    EXPECT_NE(m_home->ReadFile("mutes.ini").find("100.8=100,muted"), std::string::npos)
        << m_home->ReadFile("mutes.ini");

    // The context-menu key: the menu of the line the keyboard is on, at the place the list gives
    // for it, even after the highlight of who speaks has been cleared (as it is whenever nothing
    // plays).
    list->setCurrentRow(1);
    UserList()->ClearSelection();
    const QPoint keyAt = list->inputMethodQuery(Qt::ImCursorRectangle).toRect().center();
    menu = MenuAfter(list, QContextMenuEvent::Keyboard, keyAt);
    ASSERT_NE(menu, nullptr);
    EXPECT_EQ(menu->title().toStdString(), "Other");
    mute = Entry(menu, QStringLiteral("&Mute"));
    ASSERT_NE(mute, nullptr);
    EXPECT_TRUE(mute->isChecked());
    QMenu* volume = menu->findChild<QMenu*>(QStringLiteral("volume"));
    ASSERT_NE(volume, nullptr);
    QStringList steps;
    for (QAction* step : volume->actions()) {
        steps << step->text() + (step->isChecked() ? QStringLiteral("*") : QString());
    }
    EXPECT_EQ(steps.join(QStringLiteral(" ")).toStdString(),
              "0 % 25 % 50 % 75 % 100 %* 125 % 150 % 200 %");
    QAction* half = Entry(volume, QStringLiteral("50 %"));
    ASSERT_NE(half, nullptr);
    half->trigger();
    EXPECT_EQ(prefs.GetVolume(other->GetID()), 50);
    mute->trigger();
    EXPECT_FALSE(prefs.IsMuted(other->GetID()));
    EXPECT_EQ(Lines(), (std::vector<std::string>{"Tester", "Other"}));
    EXPECT_NE(m_home->ReadFile("mutes.ini").find("100.8=50\n"), std::string::npos)
        << m_home->ReadFile("mutes.ini");
}

}  // namespace
}  // namespace shelltest
