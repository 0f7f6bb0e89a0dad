/*
 * Moves settings between disk, the dialog and the running session by comparing two snapshots. Load
 * builds the first; Run keeps a copy of it, lets the dialog edit its own, and gives both to Apply.
 * Apply goes through INI keys, remembered servers, sound and avatar in turn, and acts where the
 * two differ. The session is looked up afresh by each step that needs it, and is null on a server,
 * so those steps must cope with having none.
 */
#include "shell/SettingsCommand.h"

#include <arpa/inet.h>

#include <algorithm>

#include "lang/AvatarBlockEditor.h"
#include "modules/ListUsers.h"
#include "os/HomeFiles.h"
#include "os/IniFile.h"
#include "os/MessageBox.h"
#include "session/Host.h"
#include "session/Session.h"
#include "speech/SpeechIO.h"

namespace {

// Finds a running module by its kind number and casts it to its class. The first party of that
// kind decides: if the cast fails the result is null and the search ends. A null session also
// gives null, so callers can pass ClientSession() unchecked.
template <class T>
T* FindModule(CSession* session, uint16_t kind) {
    if (session == nullptr) {
        return nullptr;
    }
    for (CParty* party : session->GetParties()) {
        if (party->IsKind(kind)) {
            return dynamic_cast<T*>(party);
        }
    }
    return nullptr;
}

}  // namespace

CSession* CSettingsCommand::ClientSession() const {
    return m_host.IsServer() ? nullptr : m_findSession();
}

// Both tests are needed, since a session's parties can include avatars that are not local. Null
// means no client session or no local avatar in it yet.
CParty* CSettingsCommand::LocalAvatar() const {
    CSession* session = ClientSession();
    if (session == nullptr) {
        return nullptr;
    }
    for (CParty* party : session->GetParties()) {
        if (party->IsKind(kKindAvatar) && party->IsLocal()) {
            return party;
        }
    }
    return nullptr;
}

// Turns the settings into section, key and value triples that Apply can compare and write. The
// keys and the "1" and "0" forms must match what Load reads, so a new setting has to be added in
// both places.
std::vector<plat::ProfileValue> CSettingsCommand::ProfileOf(const ClientSettings& s) {
    std::vector<plat::ProfileValue> values = s.speech.ToProfile();
    values.push_back({"User", "talk_key", s.talkKey});
    values.push_back({"User", "talk_key_global", s.talkKeyGlobal ? "1" : "0"});
    values.push_back({"User", "reconnect", s.reconnect ? "1" : "0"});
    values.push_back({"User", "join_leave_lines", s.joinLeaveLines ? "1" : "0"});
    values.push_back({"User", "text_notifications", s.textNotifications ? "1" : "0"});
    return values;
}

ClientSettings CSettingsCommand::Load() const {
    ClientSettings s;
    const std::string& ini = m_host.GetIniPath();
    s.speech = SpeechSettings::Load(ini);
    // The value already in s serves as the fallback, so a missing talk_key leaves the default of
    // ClientSettings.
    s.talkKey = plat::ReadIniString("User", "talk_key", s.talkKey, ini);
    s.talkKeyGlobal = plat::ReadIniInt("User", "talk_key_global", 0, ini) != 0;
    s.reconnect = plat::ReadIniInt("User", "reconnect", 1, ini) != 0;
    s.joinLeaveLines = plat::ReadIniInt("User", "join_leave_lines", 1, ini) != 0;
    s.textNotifications = plat::ReadIniInt("User", "text_notifications", 1, ini) != 0;
    std::string problem;
    // If the list cannot be read, knownServers stays empty, and Apply then finds nothing to
    // forget.
    if (m_host.GetKnownServers().Load(problem)) {
        s.knownServers = m_host.GetKnownServers().List();
    }
    if (const CParty* avatar = LocalAvatar()) {
        s.nickName = avatar->GetNickName();
        // The party id holds its numbers in network byte order, while the settings hold them in
        // host order for display and for the session file. ChangeAvatar converts them back.
        s.avatarStamp = ntohl(avatar->GetID().stamp);
        s.avatarSerial = ntohl(avatar->GetID().serial);
    }
    return s;
}

bool CSettingsCommand::Run() {
    CSettingsDlg dialog(m_parent);
    dialog.SetSettings(Load());
    // This must be a copy taken before DoModal, because accepting the dialog overwrites its
    // settings with what the controls hold.
    const ClientSettings before = dialog.GetSettings();
    if (!dialog.DoModal()) {
        return false;
    }
    Apply(before, dialog.GetSettings());
    return true;
}

bool CSettingsCommand::SaveAvatar(const ClientSettings& settings, std::string& why) const {
    CSession* session = ClientSession();
    if (session == nullptr || session->GetOrigin().filePath.empty()) {
        why = "there is no client session file";
        return false;
    }
    const std::string& path = session->GetOrigin().filePath;
    std::string text;
    if (!plat::ReadTextFile(path, text)) {
        why = "it cannot be read";
        return false;
    }
    CAvatarBlockEditor::Avatar avatar{settings.nickName, settings.avatarStamp,
                                      settings.avatarSerial};
    std::string rewritten;
    if (!CAvatarBlockEditor::Rewrite(text, avatar, rewritten, why)) {
        return false;
    }
    // An unchanged text skips the write and still counts as success.
    if (rewritten != text && !plat::ReplaceTextFile(path, rewritten)) {
        why = "it cannot be written";
        return false;
    }
    return true;
}

void CSettingsCommand::ChangeAvatar(const ClientSettings& settings) {
    CSession* session = ClientSession();
    CParty* avatar = LocalAvatar();
    if (session == nullptr || avatar == nullptr) {
        return;
    }
    // Copied before the identity changes, because the user list needs the former name to find the
    // entry to rename.
    const std::string oldNickName = avatar->GetNickName();
    // Starting from the present id keeps its other fields; just the stamp and serial are replaced.
    PartyID id = avatar->GetID();
    id.stamp = htonl(settings.avatarStamp);
    id.serial = htonl(settings.avatarSerial);
    session->ChangePartyIdentity(avatar, settings.nickName, id);
    if (auto* list = FindModule<CListUsers>(session, kKindListUsers)) {
        list->RenamePartyEntry(avatar, oldNickName);
    }
}

void CSettingsCommand::Apply(const ClientSettings& before, const ClientSettings& after) {
    // Only the keys whose values changed are written: an absent key keeps meaning its default.
    const std::vector<plat::ProfileValue> old = ProfileOf(before);
    std::vector<plat::ProfileValue> changed;
    for (const plat::ProfileValue& value : ProfileOf(after)) {
        // The whole triple is compared. If reconnect goes from on to off, {"User", "reconnect",
        // "0"} is not in old, so that one key is written and the rest are left out.
        if (std::find(old.begin(), old.end(), value) == old.end()) {
            changed.push_back(value);
        }
    }
    if (!changed.empty() && !plat::WriteIniValues(m_host.GetIniPath(), changed)) {
        plat::MessageBox("The settings could not be saved in " + m_host.GetIniPath() +
                         "; they apply until the program ends.");
    }
    std::string problem;
    m_host.GetKnownServers().Load(problem);  // as it stands now: another window may have added
    // The loop runs over before rather than the freshly loaded list, so a server added meanwhile
    // by another window is not taken for one the user removed.
    for (const auto& server : before.knownServers) {
        if (std::find(after.knownServers.begin(), after.knownServers.end(), server) ==
                after.knownServers.end() &&
            !m_host.GetKnownServers().Forget(server.first)) {
            plat::MessageBox("The server " + server.first + " could not be forgotten in " +
                             m_host.GetKnownServers().GetPath() + ".");
        }
    }
    if (after.speech != before.speech) {
        if (auto* speech = FindModule<CSpeechIO>(ClientSession(), kKindSpeechIO)) {
            speech->ApplySettings(after.speech);
        }
    }
    const bool avatarChanged = after.nickName != before.nickName ||
                               after.avatarStamp != before.avatarStamp ||
                               after.avatarSerial != before.avatarSerial;
    // Without a local avatar there is nothing to rename, and the session file is left untouched.
    if (!avatarChanged || LocalAvatar() == nullptr) {
        return;
    }
    // Leaving here also drops a new id chosen in the same dialog.
    if (after.nickName.empty()) {
        plat::MessageBox("The nickname cannot be empty; it stays as it was.");
        return;
    }
    std::string why;
    if (!SaveAvatar(after, why)) {
        CSession* session = ClientSession();
        plat::MessageBox(
            "The nickname and avatar id were not saved in " +
            (session != nullptr ? session->GetOrigin().filePath : std::string("the session file")) +
            ": " + why + ". Change them there by hand; they apply until the program ends.");
    }
    // Runs even when saving failed, which is what the message above promises: the new identity
    // holds for this run.
    ChangeAvatar(after);
}
