// CSession: one conversation, the parties that take part in it and the connections to other
// programs that take part in it. Plays one of three roles fixed by how it was started: the
// listener (no description file), a server session, or a client session.
// Ownership: owns its parties and its connections (an admitted connection moves from the
// listener into the session it asked for); a packet handed to OnPacket is held until the session
// has done with it. A connection that closes leaves m_connections at once, a party that leaves
// m_parties at once; both are destroyed at the start of the session's next idle pass
// (ServiceConnections), after every step, handler and notification that was running has
// returned. Threading: main thread only.
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "net/MySocket.h"
#include "net/PacketRef.h"
#include "net/PartyID.h"
#include "session/ConnectionSet.h"
#include "session/JoinDesk.h"
#include "session/Location.h"
#include "session/Mirrors.h"
#include "session/PartyList.h"
#include "session/PointerRange.h"
#include "session/ServerLink.h"
#include "session/SessionLoader.h"

class CHost;
class CParty;
struct PacketHeader;

// What a session is, fixed when it starts: the listener of a server (started with no description
// file; it takes every new connection until the connection asks for a session), a session of a
// server, or the client's own session.
enum class SessionRole { kListener, kServerSession, kClientSession };

// Where a session comes from: the role Start gave it, and the description file it was started
// from, with the name made from that file's path.
struct SessionOrigin {
    // A listener when the session had no description file, otherwise a server's or a client's
    // session by the host's mode. A session not yet started has no file and counts as a listener.
    SessionRole role = SessionRole::kListener;
    // The session's name: the last component of its file's path below the session directory,
    // lower case (lobby.mvl); empty for the listener.
    std::string name;
    // The description file's path in lower case, and as it was given (for opening the file and
    // the files beside it).
    std::string path;
    std::string filePath;
};

class CSession : public CConnectionOwner {
public:
    CSession();
    virtual ~CSession();  // runs Shutdown
    CSession(const CSession&) = delete;
    CSession& operator=(const CSession&) = delete;

    // Life and identity.
    void SetFilePath(const std::string& path);
    bool Start(CHost* host, const std::string& path);
    bool Restart(CHost* host);
    bool Listen();
    void Shutdown();
    void SetHostAddress(uint32_t addr);
    // The role Start gave the session, its file and its name.
    const SessionOrigin& GetOrigin() const { return m_origin; }
    const PartyID& GetID() const { return m_description.id; }
    // True once the description file gave the session an id (sessID).
    bool HasID() const { return !IsNull(m_description.id); }
    // The host the session belongs to (Start sets it); null before.
    CHost* GetHost() const { return m_host; }
    void SetHost(CHost* host) { m_host = host; }
    // What the Session block of its file said: id, connection limit, background picture.
    const SessionDescription& GetDescription() const { return m_description; }
    // The parties in the order they joined (the session keeps them): iterated as CParty
    // pointers, and those that left and wait for the next idle pass to destroy them.
    const CPartyList& GetParties() const { return m_parties; }
    // Calls fn on every party in list order. A party that leaves meanwhile (the one called or
    // any other) is not called once it has left, and the walk goes on with the rest.
    template <typename Fn>
    void ForEachParty(Fn fn) {
        m_parties.ForEach(fn);
    }
    // The connections in the order they were added (the session keeps them): iterated as
    // CMySocket pointers, counted, and the one a packet came on.
    const CConnectionSet& GetConnections() const { return m_connections; }
    std::string GetListText() const;

    // Connections.
    void AddConnection(std::unique_ptr<CMySocket> connection) override;
    // Takes the connection out of the list and hands it back; null when it is not listed.
    std::unique_ptr<CMySocket> RemoveConnection(CMySocket* connection);
    void OnConnectionClosed(CMySocket* connection) override;
    // Tells the host, which learns this program's address from the first connection that has it.
    void LearnLocalAddress(CMySocket* connection) override;
    // One idle pass: destroys the connections closed since the last one, then steps connections
    // until one did work or the round is done (true).
    bool ServiceConnections(bool& didWork);

    // Packets and parties.
    void OnPacket(CPacketRef held) override;
    void SendToAll(PacketHeader* packet);
    // Takes the party and starts it; false, the party destroyed, when it does not start.
    bool AddParty(std::unique_ptr<CParty> party);
    // Takes the party out (the others are told) and keeps it until the next idle pass destroys
    // it, so it may be a party whose own code is running; false when it is not listed.
    bool RemoveParty(CParty* party);
    // The first party with that id (words 0 to 2), or null.
    CParty* FindParty(const PartyID& id) const { return m_parties.Find(id); }
    // The first party with that id that came through that connection, or null.
    CParty* FindPartyFrom(const PartyID& id, const CMySocket* connection) const {
        return m_parties.FindFrom(id, connection);
    }
    // A listed party's id changed from old (CParty::SetID): the index follows.
    void ReindexParty(CParty* party, const PartyID& old) { m_parties.Reindex(party, old); }
    // The handler of packets addressed to the session; the caller keeps its reference.
    void DispatchSessionPacket(PacketHeader* packet);
    // A local party takes a new nickname and id. Every connection sees it leave and come back
    // with them (PKT_PARTY_DELETED with the old id, then PKT_PARTY_ADDED), and the local parties
    // that named the old id as their container name the new one.
    void ChangePartyIdentity(CParty* party, const std::string& nickName, const PartyID& id);
    void Status(const std::string& text) override;
    void LogEvent(const std::string& text);
    // On a server, the line goes through the admission's bounds on what peers can make it say;
    // elsewhere it is a status line as any other.
    void PeerStatus(CMySocket* connection, PeerLine kind, const std::string& text) override;
    // The same, about the connection the packet came on.
    void PeerStatus(PacketHeader* packet, PeerLine kind, const std::string& text);
    // An event that the peer of the connection caused, one that comes in bulk (refused at the
    // door, joined, gone, a party added or deleted): the host sums those of one address past
    // the first few a minute. Without a connection (a party of the session's own file), an
    // event as any other.
    void LogPeerEvent(const CMySocket* connection, int number, const std::string& text);

    // Loads the description file (CSessionLoader): the Session block, and the parties it adds.
    bool LoadFile(const std::string& path);

    // Joining a session: the client's request, through its link. True when the connection is
    // under way.
    bool ConnectTo(const std::string& url) { return m_link.ConnectTo(url); }
    void OnConnectionOpened(CMySocket* connection) override;
    bool CanAccept() const;
    // Announces the non-persistent parties on this very connection (the one being admitted or
    // accepted), not on the first connection whose peer has its session id: programs started
    // from copies of one session file share that id.
    void SendPartiesTo(CMySocket* connection);
    // Sends the connection a PKT_CONNECT_FAILED with the reason, closes it once that is written
    // and drops its parties at once (the server's admission refuses a client so).
    void RefuseConnection(CMySocket* connection, const std::string& reason);

    // The client's link to its server: where it stands, reconnecting, the server's answers.
    CServerLink& GetLink() { return m_link; }

private:
    SessionOrigin m_origin;
    SessionDescription m_description;
    CPartyList m_parties;
    CHost* m_host = nullptr;
    CMySocket m_listenSocket;     // the listener's listening socket
    CMySocket m_tlsListenSocket;  // and the one of its TLS port (port 0: none)
    CConnectionSet m_connections;
    CMirrors m_mirrors;      // of the parties that peers announce
    int m_serviceDepth = 0;  // idle passes of this session under way (more than one: nested)

    // Destroys the parties that left and the connections that closed since the last pass.
    void DestroyClosed();

    CServerLink m_link;
    // After an encrypted connection's handshake: true when the server may be told who this is
    // (an authority vouches for its certificate, or its fingerprint is known, or the user says
    // so now); otherwise the connection is closed and the link is not tried again.
    bool TrustServer(CMySocket* connection);

    // What connections not admitted to a session send, and how long they may wait.
    CJoinDesk m_joinDesk;
    // A server session: a member whose packet has stayed incomplete for the host's
    // partial_timeout is closed. The timer runs while the session holds connections.
    void WatchMembers();
    void CloseStalledMembers();
    std::unique_ptr<plat::CKitTimer> m_memberTimer;
};
