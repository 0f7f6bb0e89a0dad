/*
 * Keeps the parties in a list in joining order, with an index by id beside it for lookups without
 * a walk. Add enters a party in both, and Take removes it from both after moving on the walks that
 * stand on it. Leave sets the taken party aside for DestroyLeft. When a listed party's id changes,
 * Reindex must follow, or the index keeps a pointer under the old id.
 */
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

// All three words take part, as in the key's equality, so ids that differ only in serial can hash
// apart.
size_t CPartyList::IdKeyHash::operator()(const IdKey& key) const {
    uint64_t h = (uint64_t{key.hostAddr} << 32 | key.stamp) * 0x9E3779B97F4A7C15ull;
    h ^= (h >> 29) ^ (uint64_t{key.serial} * 0xC2B2AE3D27D4EB4Full);
    return static_cast<size_t>(h ^ (h >> 32));
}

void CPartyList::Index(const PartyID& id, Indexed entry) {
    std::vector<Indexed>& same = m_index[KeyOf(id)];
    // Goes in before the first entry that joined later: number 5 lands between 2 and 7, and a new
    // party comes last.
    auto at = std::find_if(same.begin(), same.end(),
                           [&](const Indexed& held) { return held.joined > entry.joined; });
    same.insert(at, entry);
}

CPartyList::Indexed CPartyList::Unindex(const PartyID& id, const CParty* party) {
    auto found = m_index.find(KeyOf(id));
    if (found == m_index.end()) {
        return Indexed{0, nullptr};
    }
    std::vector<Indexed>& same = found->second;
    auto at = std::find_if(same.begin(), same.end(),
                           [party](const Indexed& held) { return held.party == party; });
    if (at == same.end()) {
        return Indexed{0, nullptr};
    }
    const Indexed entry = *at;
    same.erase(at);
    // Find takes front() without a test, so an id with no party left must not keep an empty
    // vector.
    if (same.empty()) {
        m_index.erase(found);
    }
    return entry;
}

// The entry keeps its joining number, so the party keeps its rank among those sharing the new id.
// An unlisted party changes nothing.
void CPartyList::Reindex(CParty* party, const PartyID& old) {
    const Indexed entry = Unindex(old, party);
    if (entry.party != nullptr) {
        Index(party->GetID(), entry);
    }
}

CParty* CPartyList::Find(const PartyID& id) const {
    auto found = m_index.find(KeyOf(id));
    return found != m_index.end() ? found->second.front().party : nullptr;
}

CParty* CPartyList::FindFrom(const PartyID& id, const CMySocket* connection) const {
    auto found = m_index.find(KeyOf(id));
    if (found == m_index.end()) {
        return nullptr;
    }
    for (const Indexed& held : found->second) {
        if (held.party->GetConnection() == connection) {
            return held.party;
        }
    }
    return nullptr;
}

void CPartyList::Add(std::unique_ptr<CParty> party) {
    // Both uses of party come before the move below empties it.
    Index(party->GetID(), Indexed{++m_joined, party.get()});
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
        // ForEach steps on before it calls, so during the call for A the cursor stands on B. If B
        // leaves then, it moves to C; erasing B first would leave it invalid.
        if (cursor->At() == at) {
            ++cursor->At();
        }
    }
    std::unique_ptr<CParty> taken = std::move(*at);
    m_list.erase(at);
    Unindex(taken->GetID(), taken.get());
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
    // Removes this cursor only because walks nest: an inner one ends before the one around it.
    m_list.m_cursors.pop_back();
}
