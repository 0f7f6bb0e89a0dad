// CPortalShortcut: the talk key as a global shortcut of the desktop portal
// (org.freedesktop.portal.GlobalShortcuts over the session bus), for sessions where no program
// may grab keys itself (Wayland). It asks for a session of the portal, binds one shortcut
// ("talk", with the user's key as its preferred trigger; the desktop may let the user choose
// another), and reports its Activated and Deactivated signals as the key going down and up.
// Every call to the portal is asynchronous: nothing waits on the bus.
// Ownership: owned by the talk key of the shell; closes its portal session when it goes.
// Threading: main thread only.
#pragma once

#include <QDBusConnection>
#include <QDBusMessage>
#include <QDBusObjectPath>
#include <QObject>
#include <QString>
#include <QVariantMap>
#include <functional>

namespace plat {

class CPortalShortcut : public QObject {
    Q_OBJECT

public:
    enum class State { kIdle, kCreating, kBinding, kBound, kFailed };
    // down: true when the shortcut was activated, false when deactivated.
    using Handler = std::function<void(bool down)>;

    CPortalShortcut(const QDBusConnection& bus, Handler handler);
    ~CPortalShortcut() override;

    // Starts asking the portal for the shortcut. trigger is the preferred trigger in the
    // portal's form ("CTRL+space"). False when there is no bus to ask.
    bool Bind(const QString& trigger, const QString& description);
    State GetState() const { return m_state; }

    // The portal's form of a Qt key sequence text: "Ctrl+Space" gives "CTRL+space".
    static QString PortalTrigger(const QString& qtSequence);

private slots:
    void OnResponse(uint response, const QVariantMap& results);
    void OnActivated(const QDBusObjectPath& session, const QString& id, qulonglong timestamp,
                     const QVariantMap& options);
    void OnDeactivated(const QDBusObjectPath& session, const QString& id, qulonglong timestamp,
                       const QVariantMap& options);

private:
    // The path a request with this token will have, known before the call so that its answer
    // cannot come before this listens for it.
    QString RequestPath(const QString& token) const;
    bool Call(const QString& method, const QList<QVariant>& arguments, const QString& token);
    void WatchRequest(const QString& path);
    void Fail();

    QDBusConnection m_bus;
    Handler m_handler;
    State m_state = State::kIdle;
    QString m_trigger;
    QString m_description;
    QString m_sessionPath;
    QString m_requestPath;
    int m_tokens = 0;
    bool m_down = false;
};

}  // namespace plat
