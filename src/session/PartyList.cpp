#include "session/PartyList.h"

#include <algorithm>
#include <utility>

#include "session/Party.h"

CPartyList::CPartyList() = default;

CPartyList::~CPartyList() {
    // Each party is destroyed after it has left the list: what its destructor does sees it gone.
    while (!m_list.empty()) {
        const std::unique_ptr<CParty> party = Take(front());
    }
    DestroyLeft();
}

CParty* CPartyList::Find(const PartyID& id) const {
    for (CParty* party : Range()) {
        if (SameID(party->GetID(), id)) {
            return party;
        }
    }
    return nullptr;
}

void CPartyList::Add(std::unique_ptr<CParty> party) {
    m_list.push_back(std::move(party));
}

std::unique_ptr<CParty> CPartyList::Take(CParty* party) {
    auto at = std::find_if(m_list.begin(), m_list.end(),
                           [party](const std::unique_ptr<CParty>& p) { return p.get() == party; });
    if (at == m_list.end()) {
        return nullptr;
    }
    // A walk that stands on the party goes on with the one after it.
    for (CCursor* cursor : m_cursors) {
        if (cursor->At() == at) {
            ++cursor->At();
        }
    }
    std::unique_ptr<CParty> taken = std::move(*at);
    m_list.erase(at);
    return taken;
}

bool CPartyList::Leave(CParty* party) {
    std::unique_ptr<CParty> left = Take(party);
    if (!left) {
        return false;
    }
    m_left.push_back(std::move(left));
    return true;
}

void CPartyList::DestroyLeft() {
    m_left.clear();
}

CPartyList::CCursor::CCursor(CPartyList& list) : m_list(list), m_at(list.m_list.begin()) {
    m_list.m_cursors.push_back(this);
}

CPartyList::CCursor::~CCursor() {
    m_list.m_cursors.pop_back();
}
