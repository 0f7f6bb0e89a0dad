// CPartyList: a session's parties in the order they joined. A walk of them (ForEach) survives
// parties leaving during it: a party that leaves, the one called or any other, is not called
// once it has left, and the walk goes on with the rest. A party that leaves is kept, no longer
// listed, until the session's next idle pass destroys it, since its own code may still be
// running.
// Ownership: owns its parties, listed and left. Threading: main thread only.
#pragma once

#include <cstddef>
#include <cstdint>
#include <list>
#include <memory>
#include <unordered_map>
#include <vector>

#include "net/PartyID.h"
#include "session/PointerRange.h"

class CMySocket;
class CParty;

class CPartyList {
public:
    using List = std::list<std::unique_ptr<CParty>>;

    CPartyList();
    ~CPartyList();
    CPartyList(const CPartyList&) = delete;
    CPartyList& operator=(const CPartyList&) = delete;

    // The listed parties as CParty pointers, in the order they joined.
    CPointerRange<List>::Iterator begin() const { return Range().begin(); }
    CPointerRange<List>::Iterator end() const { return Range().end(); }
    bool empty() const { return m_list.empty(); }
    size_t size() const { return m_list.size(); }
    // The first and the last; the list must not be empty.
    CParty* front() const { return m_list.front().get(); }
    CParty* back() const { return m_list.back().get(); }
    // The first party with that id (words 0 to 2), or null; by the index, not a walk.
    CParty* Find(const PartyID& id) const;
    // The first party with that id that came through that connection, or null.
    CParty* FindFrom(const PartyID& id, const CMySocket* connection) const;
    // A listed party's id changed from old: the index follows.
    void Reindex(CParty* party, const PartyID& old);

    // Calls fn on every listed party in order, as the class comment says.
    template <typename Fn>
    void ForEach(Fn fn) {
        CCursor cursor(*this);
        for (List::iterator& at = cursor.At(); at != m_list.end();) {
            CParty* party = at->get();
            ++at;
            fn(party);
        }
    }

    void Add(std::unique_ptr<CParty> party);
    // Takes the party out and hands it back; null when it is not listed.
    std::unique_ptr<CParty> Take(CParty* party);
    // Takes the party out and keeps it until DestroyLeft; false when it is not listed.
    bool Leave(CParty* party);
    // The parties that left and wait to be destroyed.
    size_t LeftCount() const { return m_left.size(); }
    void DestroyLeft();

private:
    // A walk of ForEach: where it is, kept valid by Take while the walk lasts.
    class CCursor {
    public:
        explicit CCursor(CPartyList& list);
        ~CCursor();
        CCursor(const CCursor&) = delete;
        CCursor& operator=(const CCursor&) = delete;
        List::iterator& At() { return m_at; }

    private:
        CPartyList& m_list;
        List::iterator m_at;
    };

    CPointerRange<List> Range() const { return CPointerRange<List>(m_list); }

    // The listed parties by id (the three words an id is compared on), each id's in the order
    // they joined (by the number each was given then: the list only grows at its end), so that
    // routing and the sender checks find a party without walking the list.
    struct IdKey {
        uint32_t hostAddr;
        uint32_t stamp;
        uint32_t serial;
        bool operator==(const IdKey&) const = default;
    };
    struct IdKeyHash {
        size_t operator()(const IdKey& key) const;
    };
    struct Indexed {
        uint64_t joined;
        CParty* party;
    };
    static IdKey KeyOf(const PartyID& id) { return IdKey{id.hostAddr, id.stamp, id.serial}; }
    void Index(const PartyID& id, Indexed entry);
    // Takes the party out of the index under id; its entry, or one with no party.
    Indexed Unindex(const PartyID& id, const CParty* party);

    List m_list;
    std::unordered_map<IdKey, std::vector<Indexed>, IdKeyHash> m_index;
    uint64_t m_joined = 0;
    std::vector<CCursor*> m_cursors;  // the walks under way, innermost last
    std::vector<std::unique_ptr<CParty>> m_left;
};
