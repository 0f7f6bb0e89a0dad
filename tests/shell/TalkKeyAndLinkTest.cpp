// The main window as a user works it from the keyboard, and its link to a real mervox-server:
// the talk key holds Talk (auto-repeat ignored), Tab walks the controls, every control is named
// for screen readers, the caption names the session once joined (with the nickname as changed in
// Settings, and a count of the lines that came while the window was in the background, which a
// desktop notification also shows); when the server dies the window says so and closes what
// cannot work, and when it is back both clients rejoin by themselves.
#include <QAbstractButton>
#include <QAbstractItemModel>
#include <QAccessible>
#include <QApplication>
#include <QDBusConnection>
#include <QDBusMessage>
#include <QDBusVirtualObject>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QMessageBox>
#include <QPlainTextEdit>
#include <QStatusBar>
#include <QTest>
#include <QTimer>

#include <algorithm>
#include <string>
#include <vector>

#include "kit/qt/QtButtonWidget.h"
#include "modules/ListUsers.h"
#include "modules/TextIO.h"
#include "modules/TextIOWnd.h"
#include "os/Format.h"
#include "session/Session.h"
#include "shell/SettingsDlg.h"
#include "shell/ShellFixture.h"
#include "shell/SplashWnd.h"
#include "shell/TalkKey.h"
#include "shell/TextNotifier.h"
#include "speech/SpeechIO.h"
#include "support/PrivateBus.h"
#include "support/Pump.h"
#include "support/ServerProcess.h"
#include "support/TestCertificates.h"
#include "support/TestHostRig.h"
#include "support/TestPeer.h"

using namespace shelltest;

namespace {

// Runs the main window against a real server process and works it by key and pointer events.
// StartJoined starts the server, opens the window with the server's location as its command line
// and waits until the session is joined. Window, server and any second client make progress only
// while they are pumped, so a test acts, waits with Until for the state it expects, and only then
// checks the controls. The second member is either a bare CTestPeer, whose packets the test reads
// itself, or a whole headless client in a CTestHostRig.
const char* const kSpeechClientFile =
    "Session { sessID {0, 2, 7}; };\n"
    "Avatar { partyID {0, 100, 7}; nickName \"Tester\"; };\n"
    "TextIO { containerID {0, 100, 7}; windowAt {8, 8, 432, 300};\n"
    "         textOutAt {0, 0, 432, 236}; textInAt {0, 244, 432, 56}; };\n"
    "ListUsers { containerID {0, 100, 7}; windowAt {448, 8, 184, 300}; };\n"
    "SpeechIO { containerID {0, 100, 7}; windowAt {8, 316, 624, 136};\n"
    "   talkBtnAt {8, 8, 79, 47}; skipBtnAt {96, 35, 26, 20}; micLevelAt {136, 8, 16, 47};\n"
    "   sendAt {160, 8, 16, 16}; receiveAt {160, 39, 16, 16}; queueAt {184, 8, 120, 16}; };\n";

// A second copy of the window's home, on the same machine: the same avatar id and nickname.
const char* const kCopyClientFile =
    "Session { sessID {0, 2, 7}; };\n"
    "Avatar { partyID {0, 100, 7}; nickName \"Tester\"; };\n"
    "ListUsers { containerID {0, 100, 7}; windowAt {400, 0, 200, 300}; };\n";

// JoinPeer announces the peer under these IDs, and SendPartyDeleted has to name the same pair to
// take it out again.
const PartyID kPeerSession = TestID(5, 1);
const PartyID kPeerAvatar = TestID(20, 1);

class ShellLink : public ShellWindow {
protected:
    void StartJoined(const std::string& userIni = "") {
        ASSERT_TRUE(m_server.Start()) << m_server.Output();
        StartWindowJoined(userIni);
    }
    // The window, joined to the server that runs already.
    // started runs once the program has started, before the window handles any event.
    void StartWindowJoined(const std::string& userIni = "",
                           const std::function<void()>& started = {}) {
        HomeSetup setup;
        setup.clientFile = kSpeechClientFile;
        setup.background.clear();
        setup.userKeys = userIni;
        setup.commandLine = Location();
        setup.started = started;
        setup.identityKey = m_windowIdentityKey;
        Start(setup);
        View().GetSplash()->accept();
        m_pump.Add(&View().GetHost());
        ASSERT_TRUE(Until([this] { return Session()->GetLink().GetState() == LinkState::kJoined; }))
            << m_server.Output();
    }

    // Usable once the server has started, as the port comes from it. The path is left empty, which
    // leads to the default session, shown in the caption as default.mvl.
    std::string Location() const {
        return plat::Format("mervox://localhost:%u/", static_cast<unsigned>(m_server.Port()));
    }

    // The identity secret the window's home starts with (a copy of another's); empty: its own.
    std::string m_windowIdentityKey;

    // Gives false when cond has not come true within timeoutMs, so callers wrap it in ASSERT_TRUE
    // or EXPECT_TRUE. The default is 10 s.
    bool Until(const std::function<bool()>& cond, int timeoutMs = 10000) {
        return m_pump.Until(cond, timeoutMs);
    }

    // Looked up on every call instead of being kept, so a test that opens another location still
    // asks about the current session.
    CSession* Session() { return View().GetHost().FindClientSession(); }
    CSpeechIO* Speech() {
        for (CParty* party : Session()->GetParties()) {
            // The check of the kind is what makes the static_cast below valid.
            if (party->IsKind(kKindSpeechIO)) {
                return static_cast<CSpeechIO*>(party);
            }
        }
        return nullptr;
    }
    QAbstractButton* Button(const char* caption) {
        for (QAbstractButton* button : View().findChildren<QAbstractButton*>()) {
            if (button->text() == caption) {
                return button;
            }
        }
        return nullptr;
    }
    // The two edits are told apart by their read-only flag: the transcript has it, the input line
    // does not. Being disabled is a different state, so Input() still finds the line while the
    // link is down.
    QPlainTextEdit* Edit(bool readOnly) {
        for (QPlainTextEdit* edit : View().findChildren<QPlainTextEdit*>()) {
            if (edit->isReadOnly() == readOnly) {
                return edit;
            }
        }
        return nullptr;
    }
    QPlainTextEdit* Input() { return Edit(false); }
    std::string Transcript() { return Edit(true)->toPlainText().toStdString(); }
    // Names come in the order of the rows, so comparing the whole vector also catches a wrong
    // order or a name listed twice. Without a list widget the result is empty.
    std::vector<std::string> Listed() {
        std::vector<std::string> names;
        auto* list = View().findChild<QListWidget*>();
        for (int i = 0; list != nullptr && i < list->count(); ++i) {
            names.push_back(list->item(i)->text().toStdString());
        }
        return names;
    }

    // Talk drawn with its pushed picture.
    static bool Pushed(QAbstractButton* button) {
        // The cast gives null for a missing button as well as for one of another class, and both
        // count as not pushed.
        auto* widget = dynamic_cast<plat::CQtButtonWidget*>(button);
        return widget != nullptr && widget->IsShownPushed();
    }

    // A key event as the window system delivers it, auto-repeat flag included.
    static void SendKey(QWidget* target, QEvent::Type type, Qt::Key key,
                        Qt::KeyboardModifiers modifiers, bool autoRepeat) {
        // Built by hand because QTest::keyClick has no auto-repeat flag. Space carries its
        // character as text, the other keys an empty text.
        QKeyEvent event(type, key, modifiers,
                        key == Qt::Key_Space ? QStringLiteral(" ") : QString(), autoRepeat);
        // sendEvent returns after the event has been handled, so callers can check the effect on
        // the next line, and the event may live on the stack.
        QApplication::sendEvent(target, &event);
    }

    // Joins a test peer to the server's default session as "Peer".
    bool JoinPeer(CTestPeer& peer) {
        // While the peer waits for a packet it steps the fixture's pump, so the window goes on
        // working during a blocking Receive.
        peer.m_pump = [this] { m_pump.Step(); };
        TestPacket answer;
        // The steps depend on each other, and the first that fails ends the chain with false. True
        // means the avatar was sent, not that the window has seen it, so callers go on to wait for
        // two names in Listed().
        return peer.Connect(m_server.Port()) && peer.SendConnectRequest("", kPeerSession) &&
               peer.ReceiveType(CTestPeer::kConnectAccepted, answer) &&
               peer.SendAvatar(kPeerSession, kPeerAvatar, "Peer");
    }

    CServerProcess m_server;
    CPump m_pump;
};

TEST_F(ShellLink, TalkKeyHoldsTalkAsTheButtonDoesAndIgnoresAutoRepeat) {
    StartJoined();
    CTestPeer peer;
    ASSERT_TRUE(JoinPeer(peer));
    ASSERT_TRUE(Until([this] { return Listed().size() == 2; }));
    QAbstractButton* talk = Button("Talk");
    ASSERT_NE(talk, nullptr);
    ASSERT_TRUE(talk->isEnabled());
    QPlainTextEdit* input = Input();
    input->setFocus();

    SendKey(input, QEvent::KeyPress, Qt::Key_Space, Qt::ControlModifier, false);
    EXPECT_TRUE(Pushed(talk)) << "the pushed picture, as under the pointer";
    EXPECT_TRUE(Speech()->IsTalking());
    // Held for a while: the key repeats, as release and press pairs marked as repeats.
    for (int i = 0; i < 8; ++i) {
        SendKey(input, QEvent::KeyRelease, Qt::Key_Space, Qt::ControlModifier, true);
        SendKey(input, QEvent::KeyPress, Qt::Key_Space, Qt::ControlModifier, true);
        EXPECT_TRUE(Speech()->IsTalking()) << i;
        EXPECT_TRUE(Pushed(talk)) << i;
    }
    SendKey(input, QEvent::KeyRelease, Qt::Key_Space, Qt::ControlModifier, false);
    // A release not marked as a repeat waits a moment for the press of a repeat's pair.
    EXPECT_TRUE(Until([this] { return !Speech()->IsTalking(); }));
    EXPECT_FALSE(Pushed(talk));
    EXPECT_EQ(input->toPlainText().toStdString(), "") << "the key types nothing";

    // The other member hears one utterance: exactly one ending packet before the marker line.
    QTest::keyClicks(input, QStringLiteral("marker"));
    QTest::keyClick(input, Qt::Key_Return);
    int endings = 0;
    for (;;) {
        TestPacket packet;
        ASSERT_TRUE(peer.Receive(packet, 10000));
        if (packet.Type() == CTestPeer::kPartyText && packet.Text() == "marker") {
            break;
        }
        if (packet.Type() == CTestPeer::kPartyData && packet.U16(58) == 0) {
            ++endings;
        }
    }
    EXPECT_EQ(endings, 1);
}

TEST_F(ShellLink, TalkKeyFromTheIniAndSpaceOrEnterOnTheFocusedTalkButton) {
    StartJoined("talk_key=F12\n");
    QAbstractButton* talk = Button("Talk");
    ASSERT_NE(talk, nullptr);
    EXPECT_EQ(View().GetTalkKey()->GetKeyText(), "F12");
    EXPECT_EQ(talk->toolTip().toStdString(), "Talk (hold F12)");

    QPlainTextEdit* input = Input();
    input->setFocus();
    SendKey(input, QEvent::KeyPress, Qt::Key_Space, Qt::ControlModifier, false);
    EXPECT_FALSE(Speech()->IsTalking()) << "Ctrl+Space is no longer the talk key";
    SendKey(input, QEvent::KeyRelease, Qt::Key_Space, Qt::ControlModifier, false);
    SendKey(input, QEvent::KeyPress, Qt::Key_F12, Qt::NoModifier, false);
    EXPECT_TRUE(Speech()->IsTalking());
    SendKey(input, QEvent::KeyRelease, Qt::Key_F12, Qt::NoModifier, false);
    EXPECT_TRUE(Until([this] { return !Speech()->IsTalking(); }));

    for (Qt::Key key : {Qt::Key_Space, Qt::Key_Return, Qt::Key_Enter}) {
        SCOPED_TRACE(key);
        talk->setFocus();
        ASSERT_TRUE(talk->hasFocus());
        SendKey(talk, QEvent::KeyPress, key, Qt::NoModifier, false);
        EXPECT_TRUE(Speech()->IsTalking());
        EXPECT_TRUE(Pushed(talk));
        SendKey(talk, QEvent::KeyRelease, key, Qt::NoModifier, true);
        SendKey(talk, QEvent::KeyPress, key, Qt::NoModifier, true);
        EXPECT_TRUE(Speech()->IsTalking()) << "auto-repeat";
        SendKey(talk, QEvent::KeyRelease, key, Qt::NoModifier, false);
        EXPECT_FALSE(Speech()->IsTalking());
        EXPECT_FALSE(Pushed(talk));
    }
}

TEST_F(ShellLink, TabWalksEveryControlAndCtrlTabTypesATab) {
    StartJoined();
    QPlainTextEdit* input = Input();
    input->setFocus();
    QTest::keyClick(input, Qt::Key_Tab);
    EXPECT_FALSE(input->hasFocus()) << "Tab leaves the input line";
    EXPECT_EQ(input->toPlainText().toStdString(), "");

    // Round the window: every control comes up, and the walk comes back to the input line.
    std::vector<QWidget*> visited;
    QWidget* focus = QApplication::focusWidget();
    // Twelve steps are the limit, so a walk that gets stuck on one control, or never returns to
    // the input line, ends and fails the check below.
    for (int i = 0; i < 12 && focus != input; ++i) {
        visited.push_back(focus);
        QTest::keyClick(focus, Qt::Key_Tab);
        focus = QApplication::focusWidget();
    }
    EXPECT_EQ(focus, input);
    // Only membership is asked, so the order of the walk may change without breaking this test.
    auto seen = [&](QWidget* widget) {
        return std::find(visited.begin(), visited.end(), widget) != visited.end();
    };
    EXPECT_TRUE(seen(Edit(true))) << "transcript";
    EXPECT_TRUE(seen(View().findChild<QListWidget*>())) << "user list";
    EXPECT_TRUE(seen(Button("Talk")));
    EXPECT_TRUE(seen(Button("Skip")));

    input->setFocus();
    QTest::keyClicks(input, QStringLiteral("a"));
    QTest::keyClick(input, Qt::Key_Tab, Qt::ControlModifier);
    QTest::keyClick(input, Qt::Key_I, Qt::ControlModifier);
    // One tab comes from Ctrl+Tab and one from Ctrl+I; neither may move the focus as plain Tab
    // does.
    EXPECT_EQ(input->toPlainText().toStdString(), "a\t\t");
    EXPECT_TRUE(input->hasFocus());
}

// Whatever has the focus shows it: its picture with the focus differs from the one without.
TEST_F(ShellLink, TheFocusedControlShowsARing) {
    StartJoined();
    // The window has to be joined for this, since Talk and the input line are disabled without a
    // link and a disabled widget takes no focus.
    QWidget* controls[] = {Input(), Edit(true), View().findChild<QListWidget*>(), Button("Talk"),
                           Button("Skip")};
    for (QWidget* control : controls) {
        ASSERT_NE(control, nullptr);
        SCOPED_TRACE(control->accessibleName().toStdString());
        // The focus is parked on the frame, so the first picture shows the control without it.
        Frame().setFocus();
        const QImage without = control->grab().toImage();
        control->setFocus();
        ASSERT_TRUE(control->hasFocus());
        const QImage with = control->grab().toImage();
        EXPECT_NE(with, without);
    }
}

TEST_F(ShellLink, ControlsCarryAccessibleNamesAndTips) {
    StartJoined();
    // Pairs a control with the exact name a screen reader should get. The meters are found by
    // object name, which can differ from the spoken one: "Mic Level" is announced as "Microphone
    // level".
    struct Expected {
        QWidget* widget;
        const char* name;
    };
    const Expected expected[] = {
        {Button("Talk"), "Talk (hold Ctrl+Space)"},
        {Button("Skip"), "Skip"},
        {View().findChild<QWidget*>(QStringLiteral("Mic Level")), "Microphone level"},
        {View().findChild<QWidget*>(QStringLiteral("Sending")), "Sending"},
        {View().findChild<QWidget*>(QStringLiteral("Receiving")), "Receiving"},
        {View().findChild<QWidget*>(QStringLiteral("Queue Depth")), "Speech waiting"},
        {Input(), "Message to send"},
        {Edit(true), "Transcript"},
        {View().findChild<QListWidget*>(), "People present"},
    };
    for (const Expected& e : expected) {
        SCOPED_TRACE(e.name);
        ASSERT_NE(e.widget, nullptr);
        // Asking the accessibility interface, not the widget's own property, tests what assistive
        // programs receive.
        QAccessibleInterface* accessible = QAccessible::queryAccessibleInterface(e.widget);
        ASSERT_NE(accessible, nullptr);
        EXPECT_EQ(accessible->text(QAccessible::Name).toStdString(), e.name);
    }
    for (const char* tipped : {"Talk", "Skip"}) {
        EXPECT_FALSE(Button(tipped)->toolTip().isEmpty()) << tipped;
    }
    // The tip has to name the key in force; with talk_key=F12 it reads "Talk (hold F12)".
    EXPECT_EQ(Button("Talk")->toolTip().toStdString(), "Talk (hold Ctrl+Space)");
    for (const char* meter : {"Mic Level", "Sending", "Receiving", "Queue Depth"}) {
        EXPECT_FALSE(View().findChild<QWidget*>(QString::fromUtf8(meter))->toolTip().isEmpty())
            << meter;
    }
}

// A stand-in notification service: answers Notify with an id of its own (the one it was asked
// to replace, when given) and records each call.
class CFakeNotifications : public QDBusVirtualObject {
public:
    struct Shown {
        unsigned replaces = 0;
        std::string summary;
        std::string body;
    };

    QString introspect(const QString&) const override { return QString(); }
    bool handleMessage(const QDBusMessage& message, const QDBusConnection& connection) override {
        const QList<QVariant> args = message.arguments();
        if (message.member() == QStringLiteral("Notify") && args.size() == 8) {
            Shown shown{args.at(1).toUInt(), args.at(3).toString().toStdString(),
                        args.at(4).toString().toStdString()};
            m_shown.push_back(shown);
            connection.send(message.createReply(shown.replaces != 0 ? shown.replaces : ++m_lastId));
            return true;
        }
        if (message.member() == QStringLiteral("CloseNotification") && args.size() == 1) {
            m_closed.push_back(args.at(0).toUInt());
            connection.send(message.createReply());
            return true;
        }
        return false;
    }

    std::vector<Shown> m_shown;
    std::vector<unsigned> m_closed;
    unsigned m_lastId = 40;
};

TEST_F(ShellLink, CaptionFollowsTheNicknameChangedInSettings) {
    StartJoined();
    QTimer::singleShot(0, [] {
        auto* dialog = dynamic_cast<CSettingsDlg*>(QApplication::activeModalWidget());
        if (dialog != nullptr) {
            dialog->GetNickNameEdit()->setText(QStringLiteral("Renamed"));
            QTest::mouseClick(dialog->findChild<QPushButton*>(QStringLiteral("1")), Qt::LeftButton);
        }
    });
    View().OnSettings();
    EXPECT_EQ(Frame().windowTitle().toStdString(),
              "Renamed \xE2\x80\x94 default.mvl on localhost - MERVOX");
}

// Lines of text that come while another window is active are counted in the caption and shown
// in one notification, which each line replaces; the count and the notification go when the
// window is active again. Joins are not counted, and with the setting off no notification is
// asked for.
TEST_F(ShellLink, TextInTheBackgroundIsCountedInTheCaptionAndNotified) {
    CPrivateBus bus;
    if (bus.Address().isEmpty()) {
        GTEST_SKIP() << "no dbus-daemon to make a private bus";
    }
    QDBusConnection serviceBus =
        QDBusConnection::connectToBus(bus.Address(), QStringLiteral("notifications"));
    QDBusConnection clientBus =
        QDBusConnection::connectToBus(bus.Address(), QStringLiteral("client"));
    CFakeNotifications service;
    ASSERT_TRUE(serviceBus.registerService(QString::fromUtf8(CTextNotifier::kService)));
    ASSERT_TRUE(
        serviceBus.registerVirtualObject(QString::fromUtf8(CTextNotifier::kPath), &service));
    StartJoined();
    View().UseTextNotifier(std::make_unique<CTextNotifier>(clientBus));
    const std::string joined = "Tester \xE2\x80\x94 default.mvl on localhost - MERVOX";

    QWidget other;
    other.show();
    QApplication::setActiveWindow(&other);
    ASSERT_TRUE(Until([this] { return !Frame().isActiveWindow(); }));
    CTestPeer peer;
    ASSERT_TRUE(JoinPeer(peer));
    ASSERT_TRUE(
        Until([this] { return Transcript().find("*** Peer joined") != std::string::npos; }));
    EXPECT_EQ(Frame().windowTitle().toStdString(), joined) << "a join is not text";

    for (const char* line : {"one", "two", "<a href=\"x\">three</a> & more"}) {
        ASSERT_TRUE(peer.SendText(kPeerAvatar, line));
    }
    // Lines that come before the service answered wait, and the newest of them goes then.
    ASSERT_TRUE(Until([&] {
        return !service.m_shown.empty() &&
               service.m_shown.back().summary == "3 new lines in MERVOX";
    }));
    EXPECT_EQ(Frame().windowTitle().toStdString(), "(3) " + joined);
    EXPECT_EQ(service.m_shown[0].replaces, 0u);
    EXPECT_EQ(service.m_shown[0].summary, "A new line in MERVOX");
    EXPECT_EQ(service.m_shown[0].body, "Peer:  one");
    for (size_t i = 1; i < service.m_shown.size(); ++i) {
        EXPECT_EQ(service.m_shown[i].replaces, 41u) << "one notification for all the lines";
    }
    EXPECT_EQ(service.m_shown.back().body,
              "Peer:  &lt;a href=&quot;x&quot;&gt;three&lt;/a&gt; &amp; more");
    const size_t shownBefore = service.m_shown.size();

    QApplication::setActiveWindow(&Frame());
    ASSERT_TRUE(Until([&] { return !service.m_closed.empty(); }));
    EXPECT_EQ(service.m_closed, std::vector<unsigned>{41u});
    EXPECT_EQ(Frame().windowTitle().toStdString(), joined);
    EXPECT_EQ(View().GetUnseenLines(), 0);

    // Off: counted, not notified. The next line, with it on again, is the first the service
    // hears of: "2 new lines".
    CUserSettings settings = View().GetUserSettings();
    settings.text_notifications = false;
    View().ApplyUserSettings(settings);
    QApplication::setActiveWindow(&other);
    ASSERT_TRUE(Until([this] { return !Frame().isActiveWindow(); }));
    ASSERT_TRUE(peer.SendText(kPeerAvatar, "quiet"));
    ASSERT_TRUE(Until([&] { return Transcript().find("Peer:  quiet") != std::string::npos; }));
    EXPECT_EQ(Frame().windowTitle().toStdString(), "(1) " + joined);
    settings.text_notifications = true;
    View().ApplyUserSettings(settings);
    ASSERT_TRUE(peer.SendText(kPeerAvatar, "loud"));
    ASSERT_TRUE(Until([&] { return service.m_shown.size() > shownBefore; }));
    ASSERT_EQ(service.m_shown.size(), shownBefore + 1);
    EXPECT_EQ(service.m_shown.back().summary, "2 new lines in MERVOX");
    EXPECT_EQ(service.m_shown.back().body, "Peer:  loud");
    EXPECT_EQ(service.m_shown.back().replaces, 0u) << "the notification before was closed";
    serviceBus.unregisterObject(QString::fromUtf8(CTextNotifier::kPath));
    QDBusConnection::disconnectFromBus(QStringLiteral("notifications"));
    QDBusConnection::disconnectFromBus(QStringLiteral("client"));
}

TEST_F(ShellLink, CaptionNamesNicknameSessionAndHostOnceJoined) {
    StartJoined();
    EXPECT_EQ(Frame().windowTitle().toStdString(),
              "Tester \xE2\x80\x94 default.mvl on localhost - MERVOX");
    m_server.Kill();
    ASSERT_TRUE(Until([this] { return Session()->GetLink().GetState() != LinkState::kJoined; }));
    EXPECT_EQ(Frame().windowTitle().toStdString(), "Quorvane - MERVOX");
}

// Over mervoxs:// the first contact's box asks who the server is; once joined, the caption and
// the status bar show a lock, whose tip names the protocol and the server's fingerprint.
TEST_F(ShellLink, AnEncryptedSessionShowsALockWithItsProtocolAndFingerprint) {
    const uint16_t tlsPort = CTestHome::FreePort();
    CServerProcess server(plat::Format("tls_port=%u\n", static_cast<unsigned>(tlsPort)));
    ASSERT_TRUE(server.Start()) << server.Output();
    const std::string fingerprint =
        CTestAuthority::Fingerprint(server.Home().ReadFile("tls_cert.pem"));
    ASSERT_FALSE(fingerprint.empty());
    // The user reads the fingerprint in the box and says yes.
    std::string asked;
    QTimer answer;
    answer.setInterval(20);
    QObject::connect(&answer, &QTimer::timeout, [&asked] {
        auto* box = qobject_cast<QMessageBox*>(QApplication::activeModalWidget());
        for (QAbstractButton* button : box ? box->buttons() : QList<QAbstractButton*>()) {
            if (button->text() == "Connect and remember") {
                asked = box->text().toStdString();
                button->click();
            }
        }
    });
    answer.start();
    HomeSetup setup;
    setup.clientFile = kSpeechClientFile;
    setup.background.clear();
    setup.commandLine = plat::Format("mervoxs://localhost:%u/", static_cast<unsigned>(tlsPort));
    Start(setup);
    View().GetSplash()->accept();
    m_pump.Add(&View().GetHost());
    ASSERT_TRUE(Until([this] { return Session()->GetLink().GetState() == LinkState::kJoined; }))
        << server.Output();
    EXPECT_NE(asked.find(fingerprint), std::string::npos) << asked;
    EXPECT_EQ(Frame().windowTitle().toStdString(),
              "\xF0\x9F\x94\x92 Tester \xE2\x80\x94 default.mvl on localhost - MERVOX");
    auto* lock = Frame().findChild<QLabel*>(QStringLiteral("encryption"));
    ASSERT_NE(lock, nullptr);
    EXPECT_FALSE(lock->isHidden());
    EXPECT_NE(lock->toolTip().toStdString().find("TLSv1.3"), std::string::npos);
    EXPECT_NE(lock->toolTip().toStdString().find(fingerprint), std::string::npos);

    server.Kill();
    ASSERT_TRUE(Until([this] { return Session()->GetLink().GetState() != LinkState::kJoined; }));
    EXPECT_TRUE(lock->isHidden());
    EXPECT_EQ(Frame().windowTitle().toStdString(), "Quorvane - MERVOX");
}

// The server dies without a word and comes back on the same port: both users' programs say so,
// close what cannot work, and rejoin by themselves with their lists rebuilt once.
TEST_F(ShellLink, ServerKilledAndRestartedIsRejoinedByBothClients) {
    StartJoined();
    CTestHostRig other(false, m_server.Port());
    other.AddSessionFile("client.mvl", kOtherClientFile);
    ASSERT_TRUE(other.Start(Location()));
    other.ClientSession()->GetLink().SetReconnect(true);
    m_pump.Add(&other.m_host);
    ASSERT_TRUE(Until([this] {
        return Listed() == std::vector<std::string>{"Tester", "Other"};
    })) << ::testing::PrintToString(Listed());
    EXPECT_NE(Transcript().find("*** Other joined"), std::string::npos) << Transcript();

    m_server.Kill();
    ASSERT_TRUE(Until([this] { return Session()->GetLink().GetState() == LinkState::kLost; }));
    EXPECT_EQ(Listed(), std::vector<std::string>{"Tester"});
    EXPECT_NE(Transcript().find("*** disconnected from localhost"), std::string::npos)
        << Transcript();
    EXPECT_EQ(Transcript().find("*** Other left"), std::string::npos)
        << "the lost link is reported, not everyone leaving";
    QAbstractButton* talk = Button("Talk");
    QPlainTextEdit* input = Input();
    EXPECT_FALSE(talk->isEnabled());
    EXPECT_FALSE(input->isEnabled());
    EXPECT_NE(talk->toolTip().toStdString().find("Disconnected from localhost"), std::string::npos);
    EXPECT_NE(input->toolTip().toStdString().find("Disconnected from localhost"),
              std::string::npos);
    // Talk cannot be held, by the key or the pointer.
    SendKey(input, QEvent::KeyPress, Qt::Key_Space, Qt::ControlModifier, false);
    EXPECT_FALSE(Speech()->IsTalking());
    SendKey(input, QEvent::KeyRelease, Qt::Key_Space, Qt::ControlModifier, false);
    QTest::mousePress(talk, Qt::LeftButton, Qt::NoModifier, QPoint(10, 10));
    EXPECT_FALSE(Speech()->IsTalking());
    QTest::mouseRelease(talk, Qt::LeftButton, Qt::NoModifier, QPoint(10, 10));
    ASSERT_TRUE(Until(
        [this] { return Frame().GetStatusText().find("reconnecting to localhost in ") == 0; }));
    // Attempts against no server fail quietly: no box waits for an answer.
    ASSERT_TRUE(Until([this] { return Session()->GetLink().GetReconnectSeconds() >= 2; }, 5000));
    EXPECT_TRUE(m_recorder.m_messages.empty()) << ::testing::PrintToString(m_recorder.m_messages);

    ASSERT_TRUE(m_server.Start()) << m_server.Output();
    ASSERT_TRUE(Until(
        [&] {
            return Session()->GetLink().GetState() == LinkState::kJoined &&
                   other.ClientSession()->GetLink().GetState() == LinkState::kJoined &&
                   Listed() == std::vector<std::string>{"Tester", "Other"};
        },
        40000))
        << ::testing::PrintToString(Listed()) << Frame().GetStatusText();
    EXPECT_NE(Transcript().find("*** reconnected"), std::string::npos) << Transcript();
    EXPECT_TRUE(talk->isEnabled());
    EXPECT_TRUE(input->isEnabled());
    EXPECT_EQ(Frame().windowTitle().toStdString(),
              "Tester \xE2\x80\x94 default.mvl on localhost - MERVOX");
    // A line typed now reaches the other user: the avatar was announced again.
    QTest::keyClicks(input, QStringLiteral("back again"));
    QTest::keyClick(input, Qt::Key_Return);
    CTextIO* otherText = nullptr;
    for (CParty* party : other.ClientSession()->GetParties()) {
        if (party->IsKind(kKindTextIO)) {
            otherText = static_cast<CTextIO*>(party);
        }
    }
    ASSERT_NE(otherText, nullptr);
    EXPECT_TRUE(Until([&] {
        return otherText->GetWindow()->GetTranscript()->GetWindowText().find(
                   "Tester:  back again") != std::string::npos;
    }));
    EXPECT_TRUE(m_recorder.m_messages.empty()) << ::testing::PrintToString(m_recorder.m_messages);
}

// Two copies of one home (its identity secret too) on one machine: the window, joined last,
// takes its avatar id over from the copy that joined first. The server first tells the window of
// its own old avatar, then deletes that mirror: the window's text and speech still go out through
// its own avatar, and it neither lists itself twice nor reports itself leaving.
TEST_F(ShellLink, WindowThatTakesItsAvatarOverFromACopyOfItsHomeStillSendsAsItself) {
    ASSERT_TRUE(m_server.Start()) << m_server.Output();
    CTestHostRig copy(false, m_server.Port());
    copy.AddSessionFile("client.mvl", kCopyClientFile);
    m_windowIdentityKey = std::string(64, '7') + "\n";
    copy.m_home.WriteFile("identity.key", m_windowIdentityKey);
    ASSERT_TRUE(copy.Start(Location()));
    m_pump.Add(&copy.m_host);
    CTestPeer peer;
    ASSERT_TRUE(JoinPeer(peer));
    ASSERT_TRUE(
        Until([&] { return copy.ClientSession()->GetLink().GetState() == LinkState::kJoined; }));

    // Every row the list takes in is counted as it comes, from before the window joins.
    long mostTimesListed = 0;
    QObject watching;  // ends the counting with this test's body
    bool watched = false;
    StartWindowJoined("", [&] {
        auto* list = View().findChild<QListWidget*>();
        watched = list != nullptr;
        if (watched) {
            QObject::connect(list->model(), &QAbstractItemModel::rowsInserted, &watching, [&] {
                const std::vector<std::string> names = Listed();
                mostTimesListed =
                    std::max(mostTimesListed, std::count(names.begin(), names.end(), "Tester"));
            });
        }
    });
    ASSERT_TRUE(watched) << "no list to watch";
    ASSERT_TRUE(Until([&] {
        return copy.ClientSession()->GetLink().GetState() == LinkState::kOffline &&
               Listed() == std::vector<std::string>{"Tester", "Peer"};
    })) << ::testing::PrintToString(Listed());
    // The server sent the old self and its deletion before the peer's line, on the same
    // connection: once the line is shown, both have reached the window.
    ASSERT_TRUE(peer.SendText(kPeerAvatar, "marker"));
    ASSERT_TRUE(Until([&] { return Transcript().find("Peer:  marker") != std::string::npos; }))
        << Transcript();
    EXPECT_EQ(
        m_recorder.m_messages,
        std::vector<std::string>{"Connection failed: Avatar taken over by a new connection."});

    QPlainTextEdit* input = Input();
    input->setFocus();
    SendKey(input, QEvent::KeyPress, Qt::Key_Space, Qt::ControlModifier, false);
    SendKey(input, QEvent::KeyRelease, Qt::Key_Space, Qt::ControlModifier, false);
    QTest::keyClicks(input, QStringLiteral("still me"));
    QTest::keyClick(input, Qt::Key_Return);
    int endings = 0;
    for (;;) {
        TestPacket packet;
        ASSERT_TRUE(peer.Receive(packet, 10000)) << "the line never came";
        if (packet.Type() == CTestPeer::kPartyText) {
            EXPECT_EQ(packet.Text(), "still me");
            break;
        }
        if (packet.Type() == CTestPeer::kPartyData && packet.U16(58) == 0) {
            ++endings;
        }
    }
    EXPECT_EQ(endings, 1) << "the utterance went out";
    EXPECT_NE(Transcript().find("Tester:  still me"), std::string::npos) << Transcript();
    EXPECT_EQ(Transcript().find("*** Tester"), std::string::npos) << Transcript();
    EXPECT_EQ(mostTimesListed, 1) << "listed twice while the old self was there";
}

// The parameter says whether join and leave lines are expected: true runs with no ini key, which
// tests the default, and false with join_leave_lines=0.
class ShellLinkLines : public ShellLink, public testing::WithParamInterface<bool> {};

TEST_P(ShellLinkLines, JoinAndLeaveLinesFollowTheIniKey) {
    const bool shown = GetParam();
    StartJoined(shown ? "" : "join_leave_lines=0\n");
    CTestPeer peer;
    ASSERT_TRUE(JoinPeer(peer));
    ASSERT_TRUE(Until([this] { return Listed().size() == 2; }));
    // The peer takes back its avatar but keeps its connection, so the window sees a member leave
    // while its own link stays up.
    ASSERT_TRUE(peer.SendPartyDeleted(kPeerSession, kPeerAvatar));
    ASSERT_TRUE(Until([this] { return Listed().size() == 1; }));
    // Comparing with shown tests both directions: the line must be there when it is true and
    // missing when it is false.
    EXPECT_EQ(Transcript().find("*** Peer joined") != std::string::npos, shown) << Transcript();
    EXPECT_EQ(Transcript().find("*** Peer left") != std::string::npos, shown) << Transcript();
}

INSTANTIATE_TEST_SUITE_P(Transcript, ShellLinkLines, testing::Bool());

// Opening a location while joined leaves the session by choice: no "*** X left" for everyone
// who was there, and the new one is joined.
TEST_F(ShellLink, OpeningALocationWhileJoinedLeavesWithoutALineForEachUser) {
    StartJoined();
    CTestPeer peer;
    ASSERT_TRUE(JoinPeer(peer));
    ASSERT_TRUE(Until([this] { return Listed().size() == 2; }));
    View().ConnectToLocation(Location());
    ASSERT_TRUE(Until([this] {
        return Session()->GetLink().GetState() == LinkState::kJoined && Listed().size() == 2;
    }));
    EXPECT_EQ(Transcript().find("*** Peer left"), std::string::npos) << Transcript();
    EXPECT_EQ(Transcript().find("*** disconnected"), std::string::npos) << Transcript();
    EXPECT_FALSE(Session()->GetLink().IsRetrying());
}

TEST_F(ShellLink, RefusalIsNotRetried) {
    ASSERT_TRUE(m_server.Start());
    HomeSetup setup;
    setup.clientFile = kSpeechClientFile;
    setup.background.clear();
    setup.commandLine =
        plat::Format("mervox://localhost:%u/nosuch.mvl", static_cast<unsigned>(m_server.Port()));
    std::string statusAtTheBox;
    m_recorder.m_onShow = [&](const std::string&) { statusAtTheBox = Frame().GetStatusText(); };
    Start(setup);
    m_pump.Add(&View().GetHost());
    ASSERT_TRUE(Until([this] { return !m_recorder.m_messages.empty(); }));
    EXPECT_EQ(m_recorder.m_messages.front(), "Connection failed: Session not found.");
    EXPECT_EQ(statusAtTheBox, "Connection failed: Session not found.");
    ASSERT_TRUE(Until([this] { return Session()->GetLink().GetState() == LinkState::kOffline; }));
    EXPECT_FALSE(Session()->GetLink().IsRetrying());
    EXPECT_EQ(Session()->GetLink().GetReconnectSeconds(), 0);
    EXPECT_EQ(Frame().GetStatusText(), "Connection failed: Session not found.")
        << "still, once the connection has closed";
    EXPECT_FALSE(Input()->isEnabled());
    EXPECT_FALSE(Button("Talk")->isEnabled());
}

}  // namespace
