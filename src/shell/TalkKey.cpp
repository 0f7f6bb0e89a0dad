#include "shell/TalkKey.h"

#include <QCoreApplication>
#include <QEvent>
#include <QGuiApplication>
#include <QKeyEvent>

#include "kit/qt/PortalShortcut.h"
#include "kit/qt/X11KeyGrab.h"

namespace {

// The modifiers that make a different key; the keypad one only says where the key sits.
constexpr Qt::KeyboardModifiers kModifierMask =
    Qt::ShiftModifier | Qt::ControlModifier | Qt::AltModifier | Qt::MetaModifier;

}  // namespace

CTalkKey::CTalkKey(Handler handler) : m_handler(std::move(handler)) {
    m_releaseWait.setSingleShot(true);
    m_releaseWait.setTimerType(Qt::PreciseTimer);
    m_releaseWait.setInterval(kReleaseWaitMs);
    QObject::connect(&m_releaseWait, &QTimer::timeout, this, [this] { ConfirmRelease(); });
    QCoreApplication::instance()->installEventFilter(this);
}

CTalkKey::~CTalkKey() {
    m_grab.reset();
    m_portal.reset();
    m_handler = nullptr;
}

bool CTalkKey::SetKey(const std::string& text) {
    const QKeySequence sequence =
        QKeySequence::fromString(QString::fromStdString(text), QKeySequence::PortableText);
    if (sequence.isEmpty() || sequence[0].key() == Qt::Key_unknown) {
        return false;
    }
    Hold(false);
    m_key = sequence[0].key();
    m_modifiers = sequence[0].keyboardModifiers() & kModifierMask;
    Regrab();
    return true;
}

std::string CTalkKey::GetKeyText() const {
    return QKeySequence(QKeyCombination(m_modifiers, static_cast<Qt::Key>(m_key)))
        .toString(QKeySequence::PortableText)
        .toStdString();
}

bool CTalkKey::SetGlobal(bool on) {
    m_global = on;
    Regrab();
    return (m_grab != nullptr && m_grab->IsGrabbed()) || m_portal != nullptr;
}

bool CTalkKey::IsGlobal() const {
    return (m_grab != nullptr && m_grab->IsGrabbed()) ||
           (m_portal != nullptr && m_portal->GetState() == plat::CPortalShortcut::State::kBound);
}

void CTalkKey::Regrab() {
    m_portal.reset();
    if (!m_global) {
        m_grab.reset();
        return;
    }
    if (!m_grab) {
        m_grab = std::make_unique<plat::CX11KeyGrab>([this](bool down) { Hold(down); });
    }
    if (m_grab->Grab(m_key, static_cast<int>(m_modifiers))) {
        return;
    }
    m_grab.reset();
    // No grab to be had (Wayland, or X11 with the key taken): the desktop portal, if the session
    // has one; the desktop may show the user a dialog to confirm or change the key.
    m_portal = std::make_unique<plat::CPortalShortcut>(QDBusConnection::sessionBus(),
                                                       [this](bool down) { Hold(down); });
    if (!m_portal->Bind(plat::CPortalShortcut::PortalTrigger(QString::fromStdString(GetKeyText())),
                        QStringLiteral("Hold to talk in MERVOX"))) {
        m_portal.reset();
    }
}

bool CTalkKey::Matches(int key, Qt::KeyboardModifiers modifiers) const {
    return key == m_key && (modifiers & kModifierMask) == m_modifiers;
}

void CTalkKey::ConfirmRelease() {
    if (m_releasePending) {
        Hold(false);
    }
}

void CTalkKey::Hold(bool down) {
    m_releasePending = false;
    m_releaseWait.stop();
    if (down == m_held) {
        return;
    }
    m_held = down;
    if (m_handler) {
        m_handler(down);
    }
}

bool CTalkKey::eventFilter(QObject* watched, QEvent* event) {
    switch (event->type()) {
        case QEvent::KeyPress: {
            auto* key = static_cast<QKeyEvent*>(event);
            if (m_releasePending) {
                if (key->key() == m_key &&
                    (key->isAutoRepeat() || key->timestamp() == m_releaseTime)) {
                    // The press of the release's pair: the key is still held.
                    m_releasePending = false;
                    m_releaseWait.stop();
                    return true;
                }
                ConfirmRelease();
            }
            if (m_held && key->key() == m_key) {
                return true;  // auto-repeat, or the same key again with other modifiers
            }
            if (!Matches(key->key(), key->modifiers())) {
                break;
            }
            if (!key->isAutoRepeat()) {
                Hold(true);
            }
            return true;
        }
        case QEvent::KeyRelease: {
            auto* key = static_cast<QKeyEvent*>(event);
            if (key->key() != m_key || !m_held) {
                if (m_releasePending) {
                    ConfirmRelease();
                }
                break;
            }
            // The release of the key itself ends talking, whatever modifiers are still down,
            // once it is known not to be half of a repeat.
            if (!key->isAutoRepeat() && !m_releasePending) {
                m_releasePending = true;
                m_releaseTime = key->timestamp();
                m_releaseWait.start();
            }
            return true;
        }
        case QEvent::ShortcutOverride: {
            // Claimed before any shortcut: the talk key is never a menu command.
            auto* key = static_cast<QKeyEvent*>(event);
            if (Matches(key->key(), key->modifiers()) || (m_held && key->key() == m_key)) {
                event->accept();
                return true;
            }
            break;
        }
        case QEvent::ApplicationStateChange:
            // Another program took the focus: its key release will not come here. With the
            // grab the X server still reports it.
            if (QGuiApplication::applicationState() != Qt::ApplicationActive && !IsGlobal()) {
                Hold(false);
            }
            break;
        default:
            break;
    }
    return QObject::eventFilter(watched, event);
}
