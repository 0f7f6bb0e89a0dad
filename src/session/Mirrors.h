// CMirrors: a session's mirrors of the parties its peers announce. A PKT_PARTY_ADDED makes one
// (a party of the kind announced, not local, tied to the connection it came on), a
// PKT_PARTY_DELETED takes it away, and the close of a connection takes away every party that
// came through it, told to the other peers. A client mirrors no announcement of one of its own
// parties' ids: that is this program's own avatar of an earlier connection, which the server had
// not yet found gone when it told this one who was present. It goes unseen, and so does the
// deletion that the same connection later sends for it; any other deletion of a local or
// persistent party is refused with a box.
// Ownership: a member of its session, which owns the mirrors (they are its parties).
// Threading: main thread only.
#pragma once

#include <cstdint>
#include <vector>

#include "net/PartyID.h"

class CSession;
class CMySocket;
struct PacketHeader;

class CMirrors {
public:
    explicit CMirrors(CSession& session);
    CMirrors(const CMirrors&) = delete;
    CMirrors& operator=(const CMirrors&) = delete;

    // The handlers of the announcements addressed to the session; the caller keeps its
    // reference.
    void HandlePartyAdded(PacketHeader* packet);
    void HandlePartyDeleted(PacketHeader* packet);
    // Removes every party that came through the connection and tells the other peers.
    void DropPartiesOf(CMySocket* connection);
    // The connection has left the session: what it announced of local parties is forgotten.
    void Forget(const CMySocket* connection);
    void Clear() { m_echoes.clear(); }

private:
    CSession& m_session;
    // On a client: the ids of local parties that a connection (by serial) announced and that
    // were therefore not mirrored, until that connection deletes them or closes. At most one
    // entry for each local party and connection.
    struct Echo {
        uint32_t serial;
        PartyID id;
    };
    std::vector<Echo> m_echoes;
};
