// The idle hook of the one event loop, with the window framework's idle semantics: the callback
// runs when no event is pending, again and again while it returns true (several times in a row,
// for up to about a millisecond, before the event loop looks for events), and again after the next
// event arrives; never while a modal box or dialog runs its own loop (plat::InModalLoop), but once
// more after such a loop has ended. When the callback returns false the hook waits without cost.
// Needs the application object, made with QT_NO_GLIB=1 set, so that "no event pending" is exact.
// Ownership: owned by whoever installs it (the program's entry); it must not outlive the
// application object. Threading: main thread.
#pragma once

#include <functional>

#include <QObject>
#include <QTimer>

class QEvent;

namespace plat {

class CIdleHook : public QObject {
public:
    // Installs the hook; the first call comes once the event loop runs and finds no event.
    explicit CIdleHook(std::function<bool()> callback);
    ~CIdleHook() override;
    CIdleHook(const CIdleHook&) = delete;
    CIdleHook& operator=(const CIdleHook&) = delete;

    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    void OnTimer();
    void OnAboutToBlock();

    std::function<bool()> m_callback;
    QTimer m_timer;
    bool m_inCallback = false;
    // An idle call fell due inside a modal loop: make it up when the outer loop is about to block.
    bool m_missedInModal = false;
};

}  // namespace plat
