// CListUsers: the user list module (kind 8, persistent): one line per non-persistent party of the
// session (the avatars, the user's own included) showing its nickname, in the order they came.
// Each line carries its party as item data; a party's line is found by that datum, never by the
// text alone. The speech module selects the speaker's line with SelectPartyByID and clears it
// with ClearSelection.
// Ownership: owned by its session, like every party; owns its list box (and, in a host without a
// main window, the top-level window that holds it). Item data are not owned and never
// dereferenced. Threading: main thread only.
#pragma once

#include <memory>
#include <string>

#include "kit/KitListBox.h"
#include "kit/KitRect.h"
#include "kit/KitWindow.h"
#include "modules/RectStatement.h"
#include "net/PartyID.h"
#include "session/Party.h"

class CListUsers : public CParty {
public:
    static constexpr int kListId = 103;
    // Shown after the nickname of a speaker the user muted.
    static constexpr const char* kMutedMark = "(muted)";

    CListUsers();
    ~CListUsers() override;  // destroys the list box

    // "windowAt", then the statements of every party.
    bool ParseKeyword(CSessionFile& file) override;
    // Creates the list box and fills it with the parties already present.
    bool Start() override;
    void OnPartyAdded(CParty* other) override;
    void OnPartyDeleted(CParty* other) override;

    // Selects the line of every party of the session whose id is SameID with id, in list order
    // (the last one stays selected); an id of no listed party leaves the selection as it is.
    void SelectPartyByID(const PartyID& id);
    // No line selected.
    void ClearSelection();

    // Appends a line for a non-persistent party; nothing for a persistent one.
    void AddPartyEntry(CParty* party);
    // The index of the party's own line (by item data), or -1.
    int FindPartyEntry(CParty* party) const;
    // Selects the party's line unless it is already the selected one.
    void SelectParty(CParty* party);

    // Marks every line whose party the user muted (the host's speaker choices), and only those.
    void RefreshMarks();
    // The party of a line, found among the session's parties by the line's item datum; null for
    // a bad index or a party that is gone.
    CParty* GetPartyAt(int index) const;
    // After the party's nickname changed: its line shows the new one, in the same place.
    // oldNickName is the nickname its line was made with.
    void RenamePartyEntry(CParty* party, const std::string& oldNickName);

    // The list box, or null before Start.
    plat::CKitListBox* GetList() const { return m_list.get(); }

    // Where the list box goes, in the main view's client coordinates ("windowAt"); Start uses it.
    const plat::KitRect& GetWindowRect() const { return m_windowAt; }
    void SetWindowRect(const plat::KitRect& rect) { m_windowAt = rect; }

private:
    void MarkLine(int index, const CParty* party);

    plat::KitRect m_windowAt = kDefaultModuleRect;
    // Holds the list box when the host has no main window; declared first, so it goes last.
    std::unique_ptr<plat::CKitWindow> m_holder;
    std::unique_ptr<plat::CKitListBox> m_list;
};
