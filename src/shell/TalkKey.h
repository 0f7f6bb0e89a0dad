// CTalkKey: push-to-talk from the keyboard. While the talk key (Ctrl+Space unless the user chose
// another) is held in any of the program's windows, the handler is told that it went down, and
// when it comes up, that it came up; the key's auto-repeat is swallowed, and so is the key
// itself, so that it types nothing into the focused control. With the global grab on, under
// X11, the key also works while another program has the focus.
// A held key repeats as a release and a press with the same time stamp, which Qt does not always
// mark as repeats (it marks them only when the press is already there when the release is read).
// So a release that is not marked waits: the press of its pair (the same time stamp) makes it a
// repeat, while anything else (another key, a press of another time, or kReleaseWaitMs without
// any) makes it the key's real release.
// Ownership: owned by the main view; filters the application's events while it lives.
// Threading: main thread only.
#pragma once

#include <QKeySequence>
#include <QObject>
#include <QTimer>
#include <functional>
#include <memory>
#include <string>

namespace plat {
class CPortalShortcut;
class CX11KeyGrab;
}  // namespace plat

class CTalkKey : public QObject {
public:
    // down: true when the key went down, false when it came up (or was let go for it).
    using Handler = std::function<void(bool down)>;
    // How long a release not marked as a repeat waits for its pair.
    static constexpr int kReleaseWaitMs = 40;

    explicit CTalkKey(Handler handler);
    ~CTalkKey() override;

    // Takes the first key of a key sequence as Qt writes it ("Ctrl+Space", "F12"); false, with
    // the key unchanged, when text names no key.
    bool SetKey(const std::string& text);
    // The key as the user reads it.
    std::string GetKeyText() const;
    // Turns the key for other programs' focus on or off: an X11 grab where the session is X11,
    // otherwise the desktop portal's global shortcut where the session offers one (that answer
    // comes later). True when the grab is on, or the portal has been asked.
    bool SetGlobal(bool on);
    // True while the grab is on or the portal's shortcut is bound.
    bool IsGlobal() const;
    bool IsHeld() const { return m_held; }
    // A release of the key waits for its pair.
    bool IsReleasePending() const { return m_releasePending; }

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    void Hold(bool down);
    // The release that waited was the real one.
    void ConfirmRelease();
    bool Matches(int key, Qt::KeyboardModifiers modifiers) const;
    void Regrab();

    Handler m_handler;
    int m_key = Qt::Key_Space;
    Qt::KeyboardModifiers m_modifiers = Qt::ControlModifier;
    bool m_held = false;
    bool m_releasePending = false;
    quint64 m_releaseTime = 0;  // the time stamp of the release that waits
    QTimer m_releaseWait;
    bool m_global = false;
    std::unique_ptr<plat::CX11KeyGrab> m_grab;
    std::unique_ptr<plat::CPortalShortcut> m_portal;
};
