// CConnectionSet: a session's connections. They are listed in the order they were added, and
// kept as well side by side in memory, for the passes that go through all of them at once (a
// broadcast), and by serial, for the one a packet came on. The set holds the cursor of the
// session's idle turns, which survives connections coming and going, and the connections that
// closed, no longer listed, until the session's next idle pass destroys them.
// Ownership: owns its connections, listed and closed. Threading: main thread only.
#pragma once

#include <cstddef>
#include <cstdint>
#include <list>
#include <memory>
#include <unordered_map>
#include <vector>

#include "net/MySocket.h"
#include "session/PointerRange.h"

struct PacketHeader;

class CConnectionSet {
public:
    using List = std::list<std::unique_ptr<CMySocket>>;

    CConnectionSet();
    ~CConnectionSet();
    CConnectionSet(const CConnectionSet&) = delete;
    CConnectionSet& operator=(const CConnectionSet&) = delete;

    // The listed connections as CMySocket pointers, in the order they were added.
    CPointerRange<List>::Iterator begin() const { return Range().begin(); }
    CPointerRange<List>::Iterator end() const { return Range().end(); }
    bool empty() const { return m_list.empty(); }
    size_t size() const { return m_list.size(); }
    // The first one; the set must not be empty.
    CMySocket* front() const { return m_list.front().get(); }
    int Count() const { return static_cast<int>(m_list.size()); }

    void Add(std::unique_ptr<CMySocket> connection);
    // Takes the connection out of the list and hands it back; null when it is not listed. The
    // idle turn of a connection taken out passes to the one that followed it.
    std::unique_ptr<CMySocket> Remove(CMySocket* connection);
    bool Contains(const CMySocket* connection) const;
    // The connection a packet was received on (by its serial, not by address), or null.
    CMySocket* FindByArrival(PacketHeader* packet) const;

    // SendPacket on every connection in list order; the caller keeps its reference.
    void SendToAll(PacketHeader* packet);
    // Steps connections, a read turn and then a write turn each, until one did work or a whole
    // round has been done; true when the cursor stands at the start of a round.
    bool ServiceTurns(bool& didWork);

    // A connection closed and no longer listed, kept until DestroyClosed.
    void KeepClosed(std::unique_ptr<CMySocket> connection);
    void DestroyClosed();

private:
    CPointerRange<List> Range() const { return CPointerRange<List>(m_list); }
    List::iterator FindListed(const CMySocket* connection);
    bool AtRoundStart() const;

    List m_list;  // in the order they were added
    std::vector<CMySocket*> m_sendOrder;
    std::unordered_map<uint32_t, CMySocket*> m_bySerial;
    // The connection whose idle turn it is (end: none yet). Removing the connection under it
    // moves it on to the next one.
    List::iterator m_pollCursor;
    bool m_pollRead = false;
    bool m_cursorMoved = false;  // the connection under the cursor went away during its step
    std::vector<std::unique_ptr<CMySocket>> m_closed;
};
