#include "kit/qt/PortalShortcut.h"

#include <QDBusArgument>
#include <QDBusMetaType>
#include <QDBusObjectPath>
#include <QDBusPendingCallWatcher>
#include <QDBusPendingReply>
#include <QKeySequence>
#include <QStringList>

namespace {

const char* const kService = "org.freedesktop.portal.Desktop";
const char* const kPath = "/org/freedesktop/portal/desktop";
const char* const kInterface = "org.freedesktop.portal.GlobalShortcuts";
const char* const kRequestInterface = "org.freedesktop.portal.Request";
const char* const kShortcutId = "talk";

// One shortcut as BindShortcuts takes it: its id and its description vardict, (sa{sv}).
struct PortalShortcutSpec {
    QString id;
    QVariantMap info;
};

}  // namespace

Q_DECLARE_METATYPE(PortalShortcutSpec)

namespace {

QDBusArgument& operator<<(QDBusArgument& argument, const PortalShortcutSpec& spec) {
    argument.beginStructure();
    argument << spec.id << spec.info;
    argument.endStructure();
    return argument;
}

const QDBusArgument& operator>>(const QDBusArgument& argument, PortalShortcutSpec& spec) {
    argument.beginStructure();
    argument >> spec.id >> spec.info;
    argument.endStructure();
    return argument;
}

// A session handle comes as an object path, or from older portals as a string.
QString PathOf(const QVariant& value) {
    if (value.canConvert<QDBusObjectPath>()) {
        const QString path = value.value<QDBusObjectPath>().path();
        if (!path.isEmpty()) {
            return path;
        }
    }
    return value.toString();
}

}  // namespace

namespace plat {

CPortalShortcut::CPortalShortcut(const QDBusConnection& bus, Handler handler)
    : m_bus(bus), m_handler(std::move(handler)) {
    qDBusRegisterMetaType<PortalShortcutSpec>();
    qDBusRegisterMetaType<QList<PortalShortcutSpec>>();
}

CPortalShortcut::~CPortalShortcut() {
    m_handler = nullptr;
    if (!m_sessionPath.isEmpty() && m_bus.isConnected()) {
        // Given up without waiting for an answer: the portal drops the shortcut with its session.
        m_bus.send(QDBusMessage::createMethodCall(kService, m_sessionPath,
                                                  QStringLiteral("org.freedesktop.portal.Session"),
                                                  QStringLiteral("Close")));
    }
}

QString CPortalShortcut::PortalTrigger(const QString& qtSequence) {
    const QKeySequence sequence = QKeySequence::fromString(qtSequence, QKeySequence::PortableText);
    if (sequence.isEmpty()) {
        return QString();
    }
    const QKeyCombination combination = sequence[0];
    QStringList parts;
    const Qt::KeyboardModifiers modifiers = combination.keyboardModifiers();
    if (modifiers & Qt::ControlModifier) {
        parts << QStringLiteral("CTRL");
    }
    if (modifiers & Qt::AltModifier) {
        parts << QStringLiteral("ALT");
    }
    if (modifiers & Qt::ShiftModifier) {
        parts << QStringLiteral("SHIFT");
    }
    if (modifiers & Qt::MetaModifier) {
        parts << QStringLiteral("LOGO");
    }
    // The key by its keysym name: letters and Space in lower case, F keys as they are.
    QString key = QKeySequence(combination.key()).toString(QKeySequence::PortableText);
    if (key.size() == 1 || key == QStringLiteral("Space")) {
        key = key.toLower();
    }
    parts << key;
    return parts.join(QLatin1Char('+'));
}

QString CPortalShortcut::RequestPath(const QString& token) const {
    QString sender = m_bus.baseService();
    if (sender.startsWith(QLatin1Char(':'))) {
        sender.remove(0, 1);
    }
    sender.replace(QLatin1Char('.'), QLatin1Char('_'));
    return QStringLiteral("/org/freedesktop/portal/desktop/request/") + sender + QLatin1Char('/') +
           token;
}

void CPortalShortcut::WatchRequest(const QString& path) {
    if (!m_requestPath.isEmpty()) {
        m_bus.disconnect(kService, m_requestPath, kRequestInterface, QStringLiteral("Response"),
                         this, SLOT(OnResponse(uint, QVariantMap)));
    }
    m_requestPath = path;
    if (!path.isEmpty()) {
        m_bus.connect(kService, path, kRequestInterface, QStringLiteral("Response"), this,
                      SLOT(OnResponse(uint, QVariantMap)));
    }
}

bool CPortalShortcut::Call(const QString& method, const QList<QVariant>& arguments,
                           const QString& token) {
    WatchRequest(RequestPath(token));
    QDBusMessage call = QDBusMessage::createMethodCall(kService, kPath, kInterface, method);
    call.setArguments(arguments);
    auto* watcher = new QDBusPendingCallWatcher(m_bus.asyncCall(call), this);
    connect(watcher, &QDBusPendingCallWatcher::finished, this,
            [this](QDBusPendingCallWatcher* finished) {
                finished->deleteLater();
                QDBusPendingReply<QDBusObjectPath> reply = *finished;
                if (reply.isError()) {
                    Fail();  // no portal, or one without global shortcuts
                    return;
                }
                // An older portal may put the request elsewhere than asked.
                if (reply.value().path() != m_requestPath) {
                    WatchRequest(reply.value().path());
                }
            });
    return true;
}

bool CPortalShortcut::Bind(const QString& trigger, const QString& description) {
    if (!m_bus.isConnected()) {
        m_state = State::kFailed;
        return false;
    }
    m_trigger = trigger;
    m_description = description;
    m_state = State::kCreating;
    const QString token = QStringLiteral("mervox%1").arg(++m_tokens);
    QVariantMap options;
    options.insert(QStringLiteral("handle_token"), token);
    options.insert(QStringLiteral("session_handle_token"), QStringLiteral("mervox_talk"));
    return Call(QStringLiteral("CreateSession"), {options}, token);
}

void CPortalShortcut::OnResponse(uint response, const QVariantMap& results) {
    WatchRequest(QString());
    if (response != 0) {
        Fail();  // the user or the desktop said no
        return;
    }
    if (m_state == State::kCreating) {
        m_sessionPath = PathOf(results.value(QStringLiteral("session_handle")));
        if (m_sessionPath.isEmpty()) {
            Fail();
            return;
        }
        m_state = State::kBinding;
        m_bus.connect(kService, kPath, kInterface, QStringLiteral("Activated"), this,
                      SLOT(OnActivated(QDBusObjectPath, QString, qulonglong, QVariantMap)));
        m_bus.connect(kService, kPath, kInterface, QStringLiteral("Deactivated"), this,
                      SLOT(OnDeactivated(QDBusObjectPath, QString, qulonglong, QVariantMap)));
        PortalShortcutSpec spec;
        spec.id = QString::fromUtf8(kShortcutId);
        spec.info.insert(QStringLiteral("description"), m_description);
        if (!m_trigger.isEmpty()) {
            spec.info.insert(QStringLiteral("preferred_trigger"), m_trigger);
        }
        const QString token = QStringLiteral("mervox%1").arg(++m_tokens);
        QVariantMap options;
        options.insert(QStringLiteral("handle_token"), token);
        Call(QStringLiteral("BindShortcuts"),
             {QVariant::fromValue(QDBusObjectPath(m_sessionPath)),
              QVariant::fromValue(QList<PortalShortcutSpec>{spec}), QString(), options},
             token);
        return;
    }
    if (m_state == State::kBinding) {
        m_state = State::kBound;
    }
}

void CPortalShortcut::OnActivated(const QDBusObjectPath& session, const QString& id, qulonglong,
                                  const QVariantMap&) {
    if (m_state != State::kBound || session.path() != m_sessionPath || id != kShortcutId ||
        m_down) {
        return;
    }
    m_down = true;
    if (m_handler) {
        m_handler(true);
    }
}

void CPortalShortcut::OnDeactivated(const QDBusObjectPath& session, const QString& id, qulonglong,
                                    const QVariantMap&) {
    if (session.path() != m_sessionPath || id != kShortcutId || !m_down) {
        return;
    }
    m_down = false;
    if (m_handler) {
        m_handler(false);
    }
}

void CPortalShortcut::Fail() {
    WatchRequest(QString());
    m_state = State::kFailed;
    if (m_down) {
        m_down = false;
        if (m_handler) {
            m_handler(false);
        }
    }
}

}  // namespace plat
