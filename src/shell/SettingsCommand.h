// CSettingsCommand: the Settings command of the main view. It gathers the settings from the
// configuration file (mervox.INI) and the client session file's Avatar block, runs the Settings
// dialog and, on OK, applies what changed and saves it: the INI keys through the writer that
// keeps the rest of the file, the nickname and avatar id into the Avatar block (the rest of the
// session file byte for byte; a file that cannot be rewritten safely is left alone and the user
// told why), the sound settings to the speech module, and a new nickname or id to the session,
// which the others see as the avatar leaving and coming back. Cancel changes nothing.
// Ownership: a member of the view; it holds the host by reference. Threading: main thread.
#pragma once

#include <QWidget>
#include <functional>
#include <string>

#include "shell/SettingsDlg.h"

class CHost;
class CParty;
class CSession;

class CSettingsCommand {
public:
    // findSession finds the client session (without a message box of its own each time).
    CSettingsCommand(CHost& host, QWidget* parent, std::function<CSession*()> findSession)
        : m_host(host), m_parent(parent), m_findSession(std::move(findSession)) {}

    // Runs the dialog and applies what the user chose; false when they cancelled.
    bool Run();
    // The settings as the files and the running program hold them now.
    ClientSettings Load() const;
    // Applies and saves after, which the user chose over before. A step that fails is shown in
    // a message box; the others still happen.
    void Apply(const ClientSettings& before, const ClientSettings& after);

    // The keys that the dialog writes into mervox.INI.
    static std::vector<plat::ProfileValue> ProfileOf(const ClientSettings& settings);

private:
    CSession* ClientSession() const;
    CParty* LocalAvatar() const;
    bool SaveAvatar(const ClientSettings& settings, std::string& why) const;
    void ChangeAvatar(const ClientSettings& settings);

    CHost& m_host;
    QWidget* m_parent;
    std::function<CSession*()> m_findSession;
};
