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
#include <functional>
#include <list>
#include <memory>
#include <string>
#include <unordered_map>
#include <vector>

#include "kit/KitTimer.h"
#include "net/MySocket.h"
#include "net/PacketRef.h"
#include "net/PartyID.h"
#include "session/Location.h"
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

class CSession : public CConnectionOwner {
public:
    using PartyList = std::list<std::unique_ptr<CParty>>;
    using ConnectionList = std::list<std::unique_ptr<CMySocket>>;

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
    // The role Start gave the session: a listener when it had no description file, otherwise a
    // server's or a client's session by the host's mode. A session not yet started has no file
    // and counts as a listener.
    SessionRole GetRole() const { return m_role; }
    const PartyID& GetID() const { return m_description.id; }
    // True once the description file gave the session an id (sessID).
    bool HasID() const { return !IsNull(m_description.id); }
    // The session's name: the last component of its file's path below the session directory,
    // lower case (lobby.mvl); empty for the listener.
    const std::string& GetName() const { return m_name; }
    // The description file's path in lower case, and as it was given.
    const std::string& GetPath() const { return m_path; }
    const std::string& GetFilePath() const { return m_filePath; }
    // The host the session belongs to (Start sets it); null before.
    CHost* GetHost() const { return m_host; }
    void SetHost(CHost* host) { m_host = host; }
    // What the Session block of its file said: id, connection limit, background picture.
    const SessionDescription& GetDescription() const { return m_description; }
    // The parties in the order they joined, as CParty pointers (the session keeps them).
    CPointerRange<PartyList> GetParties() const { return CPointerRange<PartyList>(m_parties); }
    // Calls fn on every party in list order. A party that leaves meanwhile (the one called or
    // any other) is not called once it has left, and the walk goes on with the rest.
    template <typename Fn>
    void ForEachParty(Fn fn) {
        CPartyCursor cursor(*this);
        for (PartyList::iterator& at = cursor.At(); at != m_parties.end();) {
            CParty* party = at->get();
            ++at;
            fn(party);
        }
    }
    // The connections in the order they were added, as CMySocket pointers (the session keeps
    // them).
    CPointerRange<ConnectionList> GetConnections() const {
        return CPointerRange<ConnectionList>(m_connections);
    }
    int GetConnectionCount() const { return static_cast<int>(m_connections.size()); }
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
    // The connection the packet was received on (by connection, not by address), or null.
    CMySocket* FindConnectionByArrival(PacketHeader* packet);

    // Packets and parties.
    void OnPacket(CPacketRef held) override;
    void SendToAll(PacketHeader* packet);
    // Takes the party and starts it; false, the party destroyed, when it does not start.
    bool AddParty(std::unique_ptr<CParty> party);
    // Takes the party out (the others are told) and keeps it until the next idle pass destroys
    // it, so it may be a party whose own code is running; false when it is not listed.
    bool RemoveParty(CParty* party);
    // The parties that left and wait for the next idle pass to destroy them.
    size_t GetLeftPartyCount() const { return m_closedParties.size(); }
    // The first party with that id (words 0 to 2), or null.
    CParty* FindParty(const PartyID& id) const;
    // The handlers of packets addressed to the session; the caller keeps its reference.
    void DispatchSessionPacket(PacketHeader* packet);
    void HandlePartyAdded(PacketHeader* packet);
    void HandlePartyDeleted(PacketHeader* packet);
    // A local party takes a new nickname and id. Every connection sees it leave and come back
    // with them (PKT_PARTY_DELETED with the old id, then PKT_PARTY_ADDED), and the local parties
    // that named the old id as their container name the new one.
    void ChangePartyIdentity(CParty* party, const std::string& nickName, const PartyID& id);
    void Status(const std::string& text) override;
    void LogEvent(const std::string& text);

    // Loads the description file (CSessionLoader): the Session block, and the parties it adds.
    bool LoadFile(const std::string& path);

    // Joining a session: the client's request, through its link. True when the connection is
    // under way.
    bool ConnectTo(const std::string& url) { return m_link.ConnectTo(url); }
    void OnConnectionOpened(CMySocket* connection) override;
    bool CanAccept() const;
    CMySocket* FindConnectionByID(const PartyID& id);
    // The password sent with every connect request from now on (a client's, for a session that
    // a password closes); ClearJoinPassword sends none again.
    void SetJoinPassword(const std::string& password) {
        m_joinPassword = password;
        m_hasJoinPassword = true;
    }
    void ClearJoinPassword();
    // A nickname as two are compared: blanks at either end dropped, ASCII letters in lower case.
    static std::string NicknameKey(const std::string& nickName);
    // Announces the non-persistent parties on this very connection (the one being admitted or
    // accepted), not on the first connection whose peer has its session id: programs started
    // from copies of one session file share that id.
    void SendPartiesTo(CMySocket* connection);
    void DispatchListenerPacket(PacketHeader* packet);
    // Sends the connection a PKT_CONNECT_FAILED with the reason, closes it once that is written
    // and drops its parties at once (the server's admission refuses a client so).
    void RefuseConnection(CMySocket* connection, const std::string& reason);
    void HandleConnectRequest(PacketHeader* packet);

    // The client's link to its server: where it stands, reconnecting, the server's answers.
    CServerLink& GetLink() { return m_link; }

private:
    SessionRole m_role = SessionRole::kListener;
    SessionDescription m_description;
    // A walk of ForEachParty: where it is, kept valid by RemoveParty while the walk lasts.
    class CPartyCursor {
    public:
        explicit CPartyCursor(CSession& session);
        ~CPartyCursor();
        CPartyCursor(const CPartyCursor&) = delete;
        CPartyCursor& operator=(const CPartyCursor&) = delete;
        PartyList::iterator& At() { return m_at; }

    private:
        CSession& m_session;
        PartyList::iterator m_at;
    };
    PartyList m_parties;  // insertion order
    // The walks under way, innermost last.
    std::vector<CPartyCursor*> m_partyCursors;
    // Parties that left, no longer listed, until the next idle pass destroys them.
    std::vector<std::unique_ptr<CParty>> m_closedParties;
    std::string m_name;
    std::string m_path;
    std::string m_filePath;  // the path as given, for opening the file and the files beside it
    CHost* m_host = nullptr;
    CMySocket m_listenSocket;      // the listener's listening socket
    ConnectionList m_connections;  // in the order they were added
    // The same connections side by side in memory, in the same order, for the passes that go
    // through all of them at once (a broadcast); and by serial, for the one a packet came on.
    std::vector<CMySocket*> m_sendOrder;
    std::unordered_map<uint32_t, CMySocket*> m_bySerial;
    // On a client: the ids of local parties that a connection (by serial) announced and that
    // were therefore not mirrored, until that connection deletes them or closes. At most one
    // entry for each local party and connection.
    struct Echo {
        uint32_t serial;
        PartyID id;
    };
    std::vector<Echo> m_echoes;
    // The connection whose idle turn it is (end: none yet). It stays valid as connections come
    // and go: removing the connection under it moves it on to the next one.
    ConnectionList::iterator m_pollCursor;
    bool m_pollRead = false;
    bool m_cursorMoved = false;  // the connection under the cursor went away during its step
    // Closed connections, no longer listed, until the next idle pass destroys them.
    std::vector<std::unique_ptr<CMySocket>> m_closedConnections;
    int m_serviceDepth = 0;  // idle passes of this session under way (more than one: nested)

    bool ServiceTurns(bool& didWork);
    ConnectionList::iterator FindListed(const CMySocket* connection);
    // Destroys the parties that left and the connections that closed since the last pass.
    void DestroyClosed();
    // Takes the party out of m_parties, moving any walk that stands on it to the next one.
    std::unique_ptr<CParty> Unlink(PartyList::iterator at);
    void IndexConnection(CMySocket* connection);
    void UnindexConnection(CMySocket* connection);

    CServerLink m_link;
    std::string m_joinPassword;
    bool m_hasJoinPassword = false;

    // Removes every party that came through the connection and tells the other peers.
    void DropPartiesOf(CMySocket* connection);
    void DeriveName();
    // The listener of a server: a connection that has not been admitted to a session within
    // the host's join_timeout is closed, so that peers which connect and say nothing go. The
    // timer runs while the listener holds connections.
    bool IsServerListener() const;
    void WatchJoins();
    void CloseLateJoiners();

    std::unique_ptr<plat::CKitTimer> m_joinTimer;
};
