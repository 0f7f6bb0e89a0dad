// The talk key through the desktop portal's global shortcuts, against a stand-in portal on a
// private session bus: the session is asked for, the talk shortcut bound with the user's key as
// its preferred trigger, and the portal's Activated and Deactivated become the key going down
// and up; a bus without the portal leaves the shortcut failed, not waiting.
#include <QDBusArgument>
#include <QDBusConnection>
#include <QDBusMessage>
#include <QDBusMetaType>
#include <QDBusObjectPath>
#include <QDBusVirtualObject>
#include <QTest>

#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "kit/qt/PortalShortcut.h"
#include "support/PrivateBus.h"

namespace {

// Puts a small D-Bus service and the shortcut under test on two connections to one bus, and checks
// how calls, replies and signals between them change the shortcut's state. CFakePortal answers
// method calls in handleMessage and sends key signals from Press. The fixture opens both
// connections, and a test that wants a portal calls OfferPortal before Bind. Answers come in
// through the event loop, so the tests wait for each result with qWaitFor.
const QString kService = QStringLiteral("org.freedesktop.portal.Desktop");
const QString kPath = QStringLiteral("/org/freedesktop/portal/desktop");
const QString kInterface = QStringLiteral("org.freedesktop.portal.GlobalShortcuts");

// The stand-in portal: answers CreateSession and BindShortcuts with a request handle and then
// that request's Response, and records what it was asked to bind.
class CFakePortal : public QDBusVirtualObject {
public:
    // This connection serves Press alone; replies go out on the connection that handleMessage is
    // given.
    explicit CFakePortal(const QDBusConnection& bus) : m_bus(bus) {}

    QString introspect(const QString&) const override { return QString(); }

    // Returning false leaves a message unhandled; that happens for another interface and for
    // members other than the two calls known here.
    bool handleMessage(const QDBusMessage& message, const QDBusConnection& connection) override {
        if (message.interface() != kInterface) {
            return false;
        }
        const QList<QVariant> args = message.arguments();
        // Both calls carry their options map as the last argument, so it can be read before the
        // member is known.
        const QVariantMap options = qdbus_cast<QVariantMap>(args.last());
        // The request path is built from the caller's unique bus name and its token: ":1.42" loses
        // the colon and becomes "1_42", giving .../request/1_42/<token>. The client can work out
        // the same path beforehand and listen there before the answer comes.
        QString sender = message.service().mid(1);
        sender.replace(QLatin1Char('.'), QLatin1Char('_'));
        const QString request = QStringLiteral("/org/freedesktop/portal/desktop/request/") +
                                sender + QLatin1Char('/') +
                                options.value(QStringLiteral("handle_token")).toString();
        QVariantMap results;
        if (message.member() == QStringLiteral("CreateSession")) {
            // The session path follows the same pattern with its own token. It is kept so that
            // tests can send signals for this session and compare it with the one named when
            // binding.
            m_session = QStringLiteral("/org/freedesktop/portal/desktop/session/") + sender +
                        QStringLiteral("/") +
                        options.value(QStringLiteral("session_handle_token")).toString();
            results.insert(QStringLiteral("session_handle"),
                           QVariant::fromValue(QDBusObjectPath(m_session)));
        } else if (message.member() == QStringLiteral("BindShortcuts")) {
            m_boundSession = qdbus_cast<QDBusObjectPath>(args.at(0)).path();
            // The list arrives as an array of structures, each an id and a map, which is taken
            // apart by hand. Every begin needs its matching end, or the reads that follow are out
            // of step.
            const QDBusArgument shortcuts = args.at(1).value<QDBusArgument>();
            shortcuts.beginArray();
            while (!shortcuts.atEnd()) {
                QString id;
                QVariantMap info;
                shortcuts.beginStructure();
                shortcuts >> id >> info;
                shortcuts.endStructure();
                // Each shortcut is kept as its id, a space and its trigger, for example "talk
                // CTRL+space".
                m_bound.push_back(
                    id.toStdString() + " " +
                    info.value(QStringLiteral("preferred_trigger")).toString().toStdString());
            }
            shortcuts.endArray();
        } else {
            return false;
        }
        // The method reply goes out before the Response signal on the same connection, so the
        // client gets the request handle first and the outcome second.
        connection.send(message.createReply(QVariant::fromValue(QDBusObjectPath(request))));
        QDBusMessage response = QDBusMessage::createSignal(
            request, QStringLiteral("org.freedesktop.portal.Request"), QStringLiteral("Response"));
        // Code 0 means granted and anything else means it was not. With m_refuse set,
        // CreateSession is already answered with 1, so the refusal comes before any shortcut is
        // bound.
        response << uint(m_refuse ? 1 : 0) << results;
        connection.send(response);
        return true;
    }

    // The user pressed (true) or let go of the shortcut.
    void Press(bool down, const QString& session, const QString& id = QStringLiteral("talk")) {
        QDBusMessage signal = QDBusMessage::createSignal(
            kPath, kInterface, down ? QStringLiteral("Activated") : QStringLiteral("Deactivated"));
        // The arguments are the session, the shortcut's id, a timestamp and an options map. The
        // timestamp is a fixed 1 and has to be a 64-bit unsigned value to fit the signal's
        // signature.
        signal << QVariant::fromValue(QDBusObjectPath(session)) << id << qulonglong(1)
               << QVariantMap();
        m_bus.send(signal);
    }

    QDBusConnection m_bus;
    QString m_session;
    QString m_boundSession;
    std::vector<std::string> m_bound;
    bool m_refuse = false;
};

class PortalShortcut : public ::testing::Test {
protected:
    void SetUp() override {
        // Skipping here keeps the test body from running, but TearDown still runs, with the
        // connections as they were declared.
        if (m_bus.Address().isEmpty()) {
            GTEST_SKIP() << "no dbus-daemon to make a private bus";
        }
        // Two names give two separate connections, each with its own unique bus name, so the
        // portal and its client talk over the bus as two programs would.
        m_portalBus = QDBusConnection::connectToBus(m_bus.Address(), QStringLiteral("portal"));
        m_clientBus = QDBusConnection::connectToBus(m_bus.Address(), QStringLiteral("client"));
        ASSERT_TRUE(m_portalBus.isConnected());
        ASSERT_TRUE(m_clientBus.isConnected());
    }
    void TearDown() override {
        m_portalBus.unregisterObject(kPath);
        // Qt keeps a named connection until it is disconnected by name. Without this the next
        // test's connectToBus would get the old connection back instead of one to its own bus.
        QDBusConnection::disconnectFromBus(QStringLiteral("portal"));
        QDBusConnection::disconnectFromBus(QStringLiteral("client"));
    }
    // Tests that do not call this see a bus on which nobody owns the portal's name.
    void OfferPortal() {
        ASSERT_TRUE(m_portalBus.registerService(kService));
        ASSERT_TRUE(m_portalBus.registerVirtualObject(kPath, &m_portal));
    }

    CPrivateBus m_bus;
    // QDBusConnection has no default constructor, so these start as unconnected placeholders until
    // SetUp assigns real ones.
    QDBusConnection m_portalBus{QString()};
    QDBusConnection m_clientBus{QString()};
    CFakePortal m_portal{QDBusConnection(QString())};
    std::string m_log;
};

TEST_F(PortalShortcut, TriggerIsWrittenInThePortalsForm) {
    // Modifiers become upper case and are joined with plus signs, letters and the space key become
    // lower case, and function keys stay as they are: "Alt+T" gives "ALT+t".
    const struct {
        const char* qt;
        const char* portal;
    } cases[] = {
        {"Ctrl+Space", "CTRL+space"},
        {"F12", "F12"},
        {"Alt+T", "ALT+t"},
        {"Ctrl+Shift+F5", "CTRL+SHIFT+F5"},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(plat::CPortalShortcut::PortalTrigger(QString::fromUtf8(c.qt)).toStdString(),
                  c.portal);
    }
}

TEST_F(PortalShortcut, BoundShortcutReportsActivatedAndDeactivatedAsTheKey) {
    OfferPortal();
    // Press sends on the portal's own copy of the connection, which is unconnected until this
    // assignment.
    m_portal.m_bus = m_portalBus;
    plat::CPortalShortcut shortcut(m_clientBus,
                                   [this](bool down) { m_log += down ? "down " : "up "; });
    // True from Bind means only that the request is under way; whether it worked shows later in
    // GetState.
    ASSERT_TRUE(shortcut.Bind(QStringLiteral("CTRL+space"), QStringLiteral("Hold to talk")));
    ASSERT_TRUE(QTest::qWaitFor(
        [&] { return shortcut.GetState() == plat::CPortalShortcut::State::kBound; }, 5000));
    EXPECT_EQ(m_portal.m_bound, std::vector<std::string>{"talk CTRL+space"});
    // The binding must name the session that the portal handed out, not one the client made up.
    EXPECT_EQ(m_portal.m_boundSession, m_portal.m_session);

    m_portal.Press(true, m_portal.m_session);
    m_portal.Press(true, m_portal.m_session);  // held: reported once
    m_portal.Press(true, m_portal.m_session, QStringLiteral("other"));
    m_portal.Press(false, m_portal.m_session);
    // "down " has 5 characters and "up " has 3, so 8 means that both reports are in. The marker's
    // "down " brings it to 13.
    ASSERT_TRUE(QTest::qWaitFor([&] { return m_log.size() >= 8; }, 5000)) << m_log;
    // A marker after: nothing more came of the repeated and the foreign activations.
    m_portal.Press(true, m_portal.m_session);
    ASSERT_TRUE(QTest::qWaitFor([&] { return m_log.size() >= 13; }, 5000)) << m_log;
    // Signals from one sender arrive in the order they were sent, so an extra report would stand
    // in the log before the last "down ".
    EXPECT_EQ(m_log, "down up down ");
}

TEST_F(PortalShortcut, WithoutAPortalOrWhenRefusedTheShortcutFails) {
    {
        plat::CPortalShortcut shortcut(m_clientBus, [](bool) {});
        // Bind succeeds even with no portal on the bus; the failure comes afterwards as a change
        // of state.
        ASSERT_TRUE(shortcut.Bind(QStringLiteral("F12"), QStringLiteral("Hold to talk")));
        EXPECT_TRUE(QTest::qWaitFor(
            [&] { return shortcut.GetState() == plat::CPortalShortcut::State::kFailed; }, 5000));
    }
    OfferPortal();
    // This has to be set before Bind, since the answer is chosen when the call arrives.
    m_portal.m_refuse = true;
    plat::CPortalShortcut shortcut(m_clientBus, [](bool) {});
    ASSERT_TRUE(shortcut.Bind(QStringLiteral("F12"), QStringLiteral("Hold to talk")));
    EXPECT_TRUE(QTest::qWaitFor(
        [&] { return shortcut.GetState() == plat::CPortalShortcut::State::kFailed; }, 5000));
}

}  // namespace
