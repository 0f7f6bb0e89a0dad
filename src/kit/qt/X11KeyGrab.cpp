/*
 * Grabs one key combination on the X root window, so that it is noticed whichever program has the
 * focus, and reports it to a handler as down (true) and up (false). Grab turns the Qt key into a
 * keysym, then a key code, and registers that with the X server. The events come back through
 * nativeEventFilter to OnKey, which uses m_down and a timer to hide auto-repeat. A zero m_keycode
 * means that nothing is grabbed. Built without MERVOX_HAVE_XCB, Grab returns false and no key is
 * reported.
 */
#include "kit/qt/X11KeyGrab.h"

#include <QCoreApplication>
#include <QGuiApplication>

#ifdef MERVOX_HAVE_XCB
#include <xcb/xcb.h>

#include <cstdint>
#include <cstdlib>
#include <memory>
#endif

namespace plat {

namespace {

// X auto-repeat sends a release and a new press in quick succession, so a release is held back
// this long before it is believed. A real release is reported late by the same time.
constexpr int kReleaseDelayMs = 40;

#ifdef MERVOX_HAVE_XCB
// Null when there is no application object or Qt is not running on X11, in which case Grab fails.
xcb_connection_t* Connection() {
    auto* x11 = qGuiApp != nullptr ? qGuiApp->nativeInterface<QNativeInterface::QX11Application>()
                                   : nullptr;
    return x11 != nullptr ? x11->connection() : nullptr;
}

// The X keysym of a Qt key, 0 for one this program does not grab.
unsigned KeySym(int qtKey) {
    // Letters go first because the printable range below also contains them and would give the
    // upper-case keysym: Qt::Key_C gives 'a' + 2, which is 'c'.
    if (qtKey >= Qt::Key_A && qtKey <= Qt::Key_Z) {
        return static_cast<unsigned>(qtKey - Qt::Key_A + 'a');
    }
    if (qtKey >= Qt::Key_Space && qtKey <= Qt::Key_AsciiTilde) {
        return static_cast<unsigned>(qtKey);
    }
    if (qtKey >= Qt::Key_F1 && qtKey <= Qt::Key_F35) {
        // Function keys are consecutive in both numberings: F3 gives 0xffbe + 2 = 0xffc0.
        return 0xffbeu + static_cast<unsigned>(qtKey - Qt::Key_F1);
    }
    static const struct {
        int qt;
        unsigned sym;
    } kKeys[] = {
        {Qt::Key_Escape, 0xff1b}, {Qt::Key_Tab, 0xff09},      {Qt::Key_Backspace, 0xff08},
        {Qt::Key_Return, 0xff0d}, {Qt::Key_Enter, 0xff8d},    {Qt::Key_Insert, 0xff63},
        {Qt::Key_Delete, 0xffff}, {Qt::Key_Pause, 0xff13},    {Qt::Key_Print, 0xff61},
        {Qt::Key_Home, 0xff50},   {Qt::Key_End, 0xff57},      {Qt::Key_Left, 0xff51},
        {Qt::Key_Up, 0xff52},     {Qt::Key_Right, 0xff53},    {Qt::Key_Down, 0xff54},
        {Qt::Key_PageUp, 0xff55}, {Qt::Key_PageDown, 0xff56}, {Qt::Key_ScrollLock, 0xff14},
        {Qt::Key_Menu, 0xff67},
    };
    for (const auto& key : kKeys) {
        if (key.qt == qtKey) {
            return key.sym;
        }
    }
    return 0;
}

// The first key code of this keyboard that gives keysym, 0 for none.
unsigned KeyCode(xcb_connection_t* connection, unsigned keysym) {
    const xcb_setup_t* setup = xcb_get_setup(connection);
    // Key codes lie between 8 and 255, so the count of codes fits the request's byte.
    const auto count = static_cast<uint8_t>(setup->max_keycode - setup->min_keycode + 1);
    // One round trip at grab time (when the user turns the global key on), never per key.
    std::unique_ptr<xcb_get_keyboard_mapping_reply_t, decltype(&std::free)> reply(
        xcb_get_keyboard_mapping_reply(
            connection, xcb_get_keyboard_mapping(connection, setup->min_keycode, count), nullptr),
        &std::free);
    if (!reply) {
        return 0;
    }
    const xcb_keysym_t* syms = xcb_get_keyboard_mapping_keysyms(reply.get());
    const int perCode = reply->keysyms_per_keycode;
    for (int code = 0; code < count; ++code) {
        for (int i = 0; i < perCode; ++i) {
            // The reply is a flat table with perCode keysyms for each key code. With a lowest code
            // of 8 and 7 keysyms per code, a match at index 15 is row 2, so key code 10.
            if (syms[code * perCode + i] == keysym) {
                return static_cast<unsigned>(setup->min_keycode + code);
            }
        }
    }
    return 0;
}

// Alt is taken to be Mod1 and Meta to be Mod4, the usual X layout. Ctrl+Shift gives 4 | 1 = 5.
unsigned XModifiers(int qtModifiers) {
    unsigned mask = 0;
    if (qtModifiers & Qt::ShiftModifier) {
        mask |= XCB_MOD_MASK_SHIFT;
    }
    if (qtModifiers & Qt::ControlModifier) {
        mask |= XCB_MOD_MASK_CONTROL;
    }
    if (qtModifiers & Qt::AltModifier) {
        mask |= XCB_MOD_MASK_1;
    }
    if (qtModifiers & Qt::MetaModifier) {
        mask |= XCB_MOD_MASK_4;
    }
    return mask;
}

// The lock states a grab must not depend on: none, Caps Lock, Num Lock, both.
constexpr unsigned kLockVariants[] = {0, XCB_MOD_MASK_LOCK, XCB_MOD_MASK_2,
                                      XCB_MOD_MASK_LOCK | XCB_MOD_MASK_2};
#endif

}  // namespace

CX11KeyGrab::CX11KeyGrab(Handler handler) : m_handler(std::move(handler)) {
    m_release.setSingleShot(true);
    QObject::connect(&m_release, &QTimer::timeout, [this] {
        // The timeout means that no press followed the release in time, so the key is really up.
        if (m_down) {
            m_down = false;
            if (m_handler) {
                m_handler(false);
            }
        }
    });
    if (QCoreApplication::instance() != nullptr) {
        QCoreApplication::instance()->installNativeEventFilter(this);
    }
}

CX11KeyGrab::~CX11KeyGrab() {
    // This can still call the handler with false, so whatever the handler uses must outlive this
    // object.
    Ungrab();
    if (QCoreApplication::instance() != nullptr) {
        QCoreApplication::instance()->removeNativeEventFilter(this);
    }
}

bool CX11KeyGrab::Grab(int qtKey, int qtModifiers) {
    // The old grab goes first, so a failed call leaves no grab at all.
    Ungrab();
#ifdef MERVOX_HAVE_XCB
    xcb_connection_t* connection = Connection();
    const unsigned keysym = KeySym(qtKey);
    if (connection == nullptr || keysym == 0) {
        return false;
    }
    const unsigned keycode = KeyCode(connection, keysym);
    if (keycode == 0) {
        return false;
    }
    const xcb_window_t root = xcb_setup_roots_iterator(xcb_get_setup(connection)).data->root;
    const unsigned modifiers = XModifiers(qtModifiers);
    bool grabbed = true;
    // X matches a grab's modifiers exactly, so each lock state needs its own request: Ctrl alone
    // takes masks 4, 6, 20 and 22. The checked form waits for the server's answer to each.
    for (unsigned lock : kLockVariants) {
        xcb_void_cookie_t cookie = xcb_grab_key_checked(
            connection, 1, root, static_cast<uint16_t>(modifiers | lock),
            static_cast<xcb_keycode_t>(keycode), XCB_GRAB_MODE_ASYNC, XCB_GRAB_MODE_ASYNC);
        // Another program holding the same grab answers with an error.
        if (xcb_generic_error_t* error = xcb_request_check(connection, cookie)) {
            std::free(error);
            grabbed = false;
        }
    }
    // These are stored even after a failure, because Ungrab needs them to take back the variants
    // that did succeed.
    m_keycode = keycode;
    m_modifiers = modifiers;
    m_root = root;
    if (!grabbed) {
        Ungrab();
        return false;
    }
    return true;
#else
    (void)qtKey;
    (void)qtModifiers;
    return false;
#endif
}

void CX11KeyGrab::Ungrab() {
#ifdef MERVOX_HAVE_XCB
    xcb_connection_t* connection = Connection();
    if (m_keycode != 0 && connection != nullptr) {
        for (unsigned lock : kLockVariants) {
            xcb_ungrab_key(connection, static_cast<xcb_keycode_t>(m_keycode), m_root,
                           static_cast<uint16_t>(m_modifiers | lock));
        }
        // The requests above are only queued; the flush sends them to the server now.
        xcb_flush(connection);
    }
#endif
    m_keycode = 0;
    m_release.stop();
    // With the grab gone no release event will come for a key still held, so it is reported here
    // and the handler is not left with the key down.
    if (m_down) {
        m_down = false;
        if (m_handler) {
            m_handler(false);
        }
    }
}

bool CX11KeyGrab::nativeEventFilter(const QByteArray& eventType, void* message, qintptr*) {
#ifdef MERVOX_HAVE_XCB
    if (m_keycode == 0 || eventType != "xcb_generic_event_t" || message == nullptr) {
        return false;
    }
    auto* event = static_cast<xcb_generic_event_t*>(message);
    // The top bit marks an event sent by another client and is masked off to leave the plain event
    // type.
    const uint8_t type = event->response_type & 0x7f;
    if (type != XCB_KEY_PRESS && type != XCB_KEY_RELEASE) {
        return false;
    }
    // Press and release events share one layout, so this cast serves both.
    auto* key = static_cast<xcb_key_press_event_t*>(message);
    // Only what the grab brings: a key meant for one of this program's windows goes its way.
    if (key->detail != m_keycode || key->event != m_root) {
        return false;
    }
    OnKey(type == XCB_KEY_PRESS);
    // True stops Qt from handling the event any further.
    return true;
#else
    (void)eventType;
    (void)message;
    return false;
#endif
}

void CX11KeyGrab::OnKey(bool down) {
    if (down) {
        // A press that comes while a release waits is the key's auto-repeat.
        m_release.stop();
        // During auto-repeat m_down stays true, so the handler hears only the first press.
        if (!m_down) {
            m_down = true;
            if (m_handler) {
                m_handler(true);
            }
        }
        return;
    }
    m_release.start(kReleaseDelayMs);
}

}  // namespace plat
