/*
 * Mirrors the session's non-persistent parties as lines of a list box and finds the line of a
 * party or the party of a line. Start creates the box and copies in the parties already there;
 * before that, additions and removals find no box and do nothing. From party to line the search
 * goes by nickname and is confirmed by item data, so a changed nickname must go through
 * RenamePartyEntry or its line may not be found.
 */
#include "modules/ListUsers.h"

#include "kit/KitFactory.h"
#include "kit/KitStyle.h"
#include "lang/SessionFile.h"
#include "session/Host.h"
#include "session/Session.h"

CListUsers::CListUsers() {
    SetKind(kKindListUsers);
    SetPersistent(true);
}

CListUsers::~CListUsers() {
    m_list.reset();
    m_holder.reset();
}

bool CListUsers::ParseKeyword(CSessionFile& file) {
    if (file.NextToken() == TOK_KEYWORD && file.IsKeyword("windowAt")) {
        return ParseRectStatement(file, m_windowAt);
    }
    // Whatever token was read, keyword or not, goes back so that CParty::ParseKeyword starts on
    // the same one.
    file.PushBackToken();
    return CParty::ParseKeyword(file);
}

bool CListUsers::Start() {
    const unsigned style = plat::kStyleVisible | plat::kStyleBorder | plat::kStyleTabStop;
    plat::CKitWindow* parent = nullptr;
    if (GetSession() != nullptr && GetSession()->GetHost() != nullptr) {
        parent = GetSession()->GetHost()->GetMainWindow();
    }
    if (parent != nullptr) {
        m_list = parent->CreateListBox(m_windowAt, kListId, style);
    } else {
        // A host without a main view (no window system to put a child in) still keeps its list
        // current: a top-level window of the list's size holds the list box, placed where the
        // session file puts the list.
        m_holder = plat::CreatePopupWindow("ListUsers", m_windowAt, plat::kStyleVisible);
        if (m_holder) {
            // The holder already stands at m_windowAt, so the box inside it starts at 0, 0. A
            // left, top, right, bottom of 10, 20, 110, 220 gives a box of 0, 0, 100, 200.
            const plat::KitRect inside{0, 0, m_windowAt.Width(), m_windowAt.Height()};
            m_list = m_holder->CreateListBox(inside, kListId, style);
        }
    }
    if (!m_list) {
        // The holder may exist although its list box does not; a failed Start keeps no empty
        // window.
        m_holder.reset();
        if (GetSession() != nullptr) {
            GetSession()->Status("Can't Create ListBox");
        }
        return false;
    }
    m_list->SetAccessibleName("People present");
    CParty::Start();
    if (GetSession() != nullptr) {
        for (CParty* party : GetSession()->GetParties()) {
            AddPartyEntry(party);
        }
    }
    return true;
}

void CListUsers::OnPartyAdded(CParty* other) {
    CParty::OnPartyAdded(other);
    AddPartyEntry(other);
}

void CListUsers::OnPartyDeleted(CParty* other) {
    CParty::OnPartyDeleted(other);
    // The search reads the nickname of other, so other must still be alive and carry the nickname
    // its line shows. An index of 0 or more also proves that m_list exists.
    int index = FindPartyEntry(other);
    if (index >= 0) {
        m_list->DeleteString(index);
    }
}

void CListUsers::SelectPartyByID(const PartyID& id) {
    if (GetSession() == nullptr) {
        return;
    }
    for (CParty* party : GetSession()->GetParties()) {
        if (SameID(party->GetID(), id)) {
            SelectParty(party);
        }
    }
}

void CListUsers::ClearSelection() {
    if (m_list) {
        m_list->SetCurSel(-1);
    }
}

void CListUsers::AddPartyEntry(CParty* party) {
    if (!m_list || party == nullptr || party->IsPersistent()) {
        return;
    }
    int index = m_list->AddString(party->GetNickName());
    if (index >= 0) {
        m_list->SetItemData(index, party);
        MarkLine(index, party);
    }
}

void CListUsers::MarkLine(int index, const CParty* party) {
    const bool muted = GetSession() != nullptr && GetSession()->GetHost() != nullptr &&
                       GetSession()->GetHost()->GetSpeakerPrefs().IsMuted(party->GetID());
    m_list->SetMark(index, muted ? kMutedMark : "");
}

void CListUsers::RefreshMarks() {
    if (!m_list) {
        return;
    }
    for (int i = 0; i < m_list->GetCount(); ++i) {
        if (const CParty* party = GetPartyAt(i)) {
            MarkLine(i, party);
        }
    }
}

CParty* CListUsers::GetPartyAt(int index) const {
    if (!m_list || GetSession() == nullptr) {
        return nullptr;
    }
    void* data = m_list->GetItemData(index);
    for (CParty* party : GetSession()->GetParties()) {
        if (party == data) {
            return party;
        }
    }
    return nullptr;
}

void CListUsers::RenamePartyEntry(CParty* party, const std::string& oldNickName) {
    if (!m_list || party == nullptr) {
        return;
    }
    const std::string newNickName = party->GetNickName();
    // FindPartyEntry searches by the party's current nickname, but the line still shows the old
    // one, so the old one is put back just for the search.
    party->SetNickName(oldNickName);
    const int index = FindPartyEntry(party);
    party->SetNickName(newNickName);
    if (index < 0) {
        return;
    }
    // Deleting the line loses its item data, mark and selection; the selection is noted first and
    // all three are set again below.
    const bool selected = m_list->GetCurSel() == index;
    m_list->DeleteString(index);
    const int added = m_list->InsertString(index, newNickName);
    if (added >= 0) {
        m_list->SetItemData(added, party);
        MarkLine(added, party);
        if (selected) {
            m_list->SetCurSel(added);
        }
    }
}

int CListUsers::FindPartyEntry(CParty* party) const {
    if (!m_list || party == nullptr) {
        return -1;
    }
    // Lines of other parties whose nicknames begin with the same text are passed over; a search
    // that comes round to the top again has found no line of this party.
    int previous = -1;
    for (;;) {
        int index = m_list->FindString(previous, party->GetNickName());
        if (index < 0 || index <= previous) {
            return -1;
        }
        if (m_list->GetItemData(index) == party) {
            return index;
        }
        previous = index;
    }
}

void CListUsers::SelectParty(CParty* party) {
    int index = FindPartyEntry(party);
    if (index >= 0 && index != m_list->GetCurSel()) {
        m_list->SetCurSel(index);
    }
}
