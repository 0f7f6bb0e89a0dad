// CX11KeyGrab: a key that works while another program has the focus: a passive grab of one key
// with its modifiers on the X11 root window (through the X server connection Qt already has),
// whatever the state of Num Lock and Caps Lock. Only under X11: elsewhere (Wayland, offscreen)
// Grab fails and nothing is grabbed. A key held down is reported once; the auto-repeat that
// follows is not. While one of the program's own windows has the focus, the key reaches that
// window as any key does and this grab reports nothing.
// Ownership: owned by the talk key of the shell; installs itself as a native event filter and
// ungrabs and removes itself when destroyed. Threading: main thread only.
#pragma once

#include <QAbstractNativeEventFilter>
#include <QTimer>
#include <functional>
#include <vector>

namespace plat {

class CX11KeyGrab : public QAbstractNativeEventFilter {
public:
    // down: true when the key went down, false when it came up.
    using Handler = std::function<void(bool down)>;

    explicit CX11KeyGrab(Handler handler);
    ~CX11KeyGrab() override;
    CX11KeyGrab(const CX11KeyGrab&) = delete;
    CX11KeyGrab& operator=(const CX11KeyGrab&) = delete;

    // Grabs the key (a Qt::Key) with the Qt keyboard modifiers, giving up an earlier grab.
    // False when there is no X11 connection, the key has no code on this keyboard, or another
    // program holds that grab.
    bool Grab(int qtKey, int qtModifiers);
    void Ungrab();
    bool IsGrabbed() const { return m_keycode != 0; }

    bool nativeEventFilter(const QByteArray& eventType, void* message, qintptr* result) override;

private:
    void OnKey(bool down);

    Handler m_handler;
    unsigned m_keycode = 0;
    unsigned m_modifiers = 0;
    unsigned m_root = 0;
    bool m_down = false;
    QTimer m_release;  // a release waits a moment: auto-repeat sends release and press at once
};

}  // namespace plat
