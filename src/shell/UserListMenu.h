// CUserListMenu: the context menu of the user list (right button, or the context-menu key on the
// selected line): Mute, and the speaker's volume from 0 to 200 percent. The choices go to the
// host's speaker choices (saved in mutes.ini at once); muting also drops what the speaker has
// sent of an unfinished utterance, and the list marks the muted.
// Ownership: a member of the view; the list widget and the modules are the session's, looked up
// again for every menu, so a menu never uses a module that has gone. Threading: main thread.
#pragma once

#include <QObject>
#include <functional>

class CHost;
class CListUsers;
class CParty;
class CSession;
class QListWidget;
class QMenu;
class QPoint;

class CUserListMenu : public QObject {
public:
    static constexpr int kVolumeSteps[] = {0, 25, 50, 75, 100, 125, 150, 200};

    // findSession finds the client session (without a message box of its own each time).
    CUserListMenu(CHost& host, std::function<CSession*()> findSession)
        : m_host(host), m_findSession(std::move(findSession)) {}

    // Takes the client session's user list, when there is one; false otherwise.
    bool Attach();
    // The menu for the party of a line (null for a line of no party); the caller owns it.
    QMenu* MakeMenu(int line);
    QListWidget* GetWidget() const;

    // What the menu's entries do.
    void SetMuted(CParty* party, bool muted);
    void SetVolume(CParty* party, int percent);

private:
    CListUsers* FindList() const;
    void OnRequested(const QPoint& at);

    CHost& m_host;
    std::function<CSession*()> m_findSession;
};
