/*
 * Shows unseen text as one desktop notification over D-Bus, with at most one Notify call awaiting
 * its answer. Notify sends at once or, while an answer is due, overwrites the one stored line;
 * OnAnswer then takes the id and either closes the notification or sends what was stored. The
 * stored line and the wish to close exclude each other: during the wait, whichever of Notify and
 * Clear came last wins.
 */
#include "shell/TextNotifier.h"

#include <QDBusMessage>
#include <QDBusPendingCallWatcher>
#include <QDBusPendingReply>
#include <QStringList>
#include <QVariantMap>

namespace {

constexpr const char* kInterface = "org.freedesktop.Notifications";
constexpr size_t kBodyBytes = 200;

QDBusMessage CallOf(const char* method) {
    return QDBusMessage::createMethodCall(QString::fromUtf8(CTextNotifier::kService),
                                          QString::fromUtf8(CTextNotifier::kPath),
                                          QString::fromUtf8(kInterface), QString::fromUtf8(method));
}

}  // namespace

CTextNotifier::CTextNotifier() = default;

CTextNotifier::CTextNotifier(const QDBusConnection& bus) : m_haveBus(true), m_bus(bus) {}

QDBusConnection CTextNotifier::Bus() {
    if (!m_haveBus) {
        m_haveBus = true;
        m_bus = QDBusConnection::sessionBus();
    }
    return m_bus;
}

QString CTextNotifier::BodyOf(const std::string& line) {
    std::string cut = line;
    if (cut.size() > kBodyBytes) {
        size_t end = kBodyBytes;
        // cut[end] is the first byte to be dropped. A UTF-8 continuation byte there (10xxxxxx)
        // means that the cut would split a character, so it moves back to the lead byte: a
        // two-byte character at 199 and 200 gives end 199.
        while (end > 0 && (static_cast<unsigned char>(cut[end]) & 0xC0) == 0x80) {
            --end;
        }
        cut = cut.substr(0, end) + "\xE2\x80\xA6";
    }
    // Escaping comes after the cut, so that no entity is cut in half; the result can therefore be
    // longer than the limit.
    return QString::fromUtf8(cut).toHtmlEscaped();
}

void CTextNotifier::Notify(int unseen, const std::string& line) {
    if (m_waiting) {
        m_pending = true;
        m_pendingUnseen = unseen;
        m_pendingLine = line;
        m_closeOnAnswer = false;
        return;
    }
    Send(unseen, line);
}

void CTextNotifier::Send(int unseen, const std::string& line) {
    QDBusConnection bus = Bus();
    if (!bus.isConnected()) {
        return;
    }
    QDBusMessage call = CallOf("Notify");
    const QString summary = unseen == 1 ? QStringLiteral("A new line in MERVOX")
                                        : QStringLiteral("%1 new lines in MERVOX").arg(unseen);
    // An id of 0 asks for a new notification, any other id replaces that one; the -1 leaves the
    // display time to the service.
    call << QStringLiteral("MERVOX") << static_cast<unsigned>(m_shownId) << QStringLiteral("mervox")
         << summary << BodyOf(line) << QStringList() << QVariantMap() << static_cast<int>(-1);
    m_closeOnAnswer = false;
    m_waiting = true;
    auto* watcher = new QDBusPendingCallWatcher(bus.asyncCall(call), this);
    connect(watcher, &QDBusPendingCallWatcher::finished, this,
            [this](QDBusPendingCallWatcher* answered) {
                answered->deleteLater();
                const QDBusPendingReply<unsigned> reply = *answered;
                OnAnswer(reply.isError() ? 0u : reply.value());
            });
}

void CTextNotifier::OnAnswer(unsigned id) {
    m_waiting = false;
    // A failed call arrives here as 0 and leaves the former id in place.
    if (id != 0) {
        m_shownId = id;
    }
    if (m_closeOnAnswer) {
        m_closeOnAnswer = false;
        Clear();
    } else if (m_pending) {
        m_pending = false;
        Send(m_pendingUnseen, m_pendingLine);
    }
}

void CTextNotifier::Clear() {
    m_pending = false;
    if (m_waiting) {
        // The answer names the notification to close (the one shown, or a new one).
        m_closeOnAnswer = true;
        return;
    }
    if (m_shownId == 0) {
        return;
    }
    QDBusMessage call = CallOf("CloseNotification");
    call << static_cast<unsigned>(m_shownId);
    m_shownId = 0;
    Bus().asyncCall(call);
}
