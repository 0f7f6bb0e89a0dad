// CSession: one conversation, the parties that take part in it and the connections to other
// programs that take part in it. Plays one of three roles fixed by how it was started: the
// listener (no description file), a server session, or a client session.
// Ownership: owns its parties and its connections (an admitted connection moves from the
// listener into the session it asked for); a packet handed to OnPacket comes with one reference,
// which the session releases. Threading: main thread only.
#pragma once

#include <cstdint>
#include <list>
#include <memory>
#include <string>

#include "net/MySocket.h"
#include "net/PartyID.h"
#include "platform/KitTimer.h"

class CHost;
class CParty;
class CSessionFile;
class CBitmap;
class CPalette;
struct PacketHeader;

// The parts of a location mervox://host[:port][/sessionName][#fragment][ trailer].
struct SessionLocation {
    std::string host;
    uint16_t portNet = 0;  // network order
    std::string sessionName;
    std::string fragment;
    std::string trailer;
};

class CSession {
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
    const PartyID& GetID() const { return m_id; }
    std::list<CParty*>& GetParties() { return m_parties; }
    int GetConnectionCount() const { return static_cast<int>(m_connections.size()); }
    std::string GetListText() const;

    // Connections.
    void AddConnection(CMySocket* connection);
    bool RemoveConnection(CMySocket* connection);
    void OnConnectionClosed(CMySocket* connection);
    bool ServiceConnections(bool& didWork);
    // The connection the packet was received on (by connection, not by address), or null.
    CMySocket* FindConnectionByArrival(PacketHeader* packet);

    // Packets and parties.
    void OnPacket(PacketHeader* packet);
    void SendToAll(PacketHeader* packet);
    bool AddParty(CParty* party);
    bool RemoveParty(CParty* party);
    // The first party with that id (words 0 to 2), or null.
    CParty* FindParty(const PartyID& id) const;
    void DispatchSessionPacket(PacketHeader* packet);
    void HandlePartyAdded(PacketHeader* packet);
    void HandlePartyDeleted(PacketHeader* packet);
    PacketHeader* MakePartyAdded(const PartyID& dest, CParty* party);
    PacketHeader* MakePartyDeleted(const PartyID& dest, CParty* party);
    // A local party takes a new nickname and id. Every connection sees it leave and come back
    // with them (PKT_PARTY_DELETED with the old id, then PKT_PARTY_ADDED), and the local parties
    // that named the old id as their container name the new one.
    void ChangePartyIdentity(CParty* party, const std::string& nickName, const PartyID& id);
    void Status(const std::string& text);
    void LogEvent(const std::string& text);

    // Loading the description file.
    bool LoadFile(const std::string& path);
    bool ParseSessionBlock(CSessionFile& file);

    // Joining a session. ConnectTo is true when the connection is under way.
    bool ConnectTo(const std::string& url);
    bool ParseLocation(const std::string& location, SessionLocation& parts) const;
    void OnConnectionOpened(CMySocket* connection);
    void DropServerConnection();
    bool CanAccept() const;
    CMySocket* FindConnectionByID(const PartyID& id);
    // Announces the non-persistent parties on this very connection (the one being admitted or
    // accepted), not on the first connection whose peer has its session id: programs started
    // from copies of one session file share that id.
    void SendPartiesTo(CMySocket* connection);
    void DispatchListenerPacket(PacketHeader* packet);
    void HandleConnectRequest(PacketHeader* packet);
    void HandleConnectFailed(PacketHeader* packet);
    void HandleConnectAccepted(PacketHeader* packet);
    PacketHeader* MakeConnectRequest(const PartyID& dest, const std::string& name);
    PacketHeader* MakeConnectFailed(const PartyID& dest, const std::string& reason);
    PacketHeader* MakeConnectAccepted(const PartyID& dest);

    PartyID m_id;
    std::string m_bitmapName;
    int16_t m_connectMax = -1;
    std::list<CParty*> m_parties;  // owned, insertion order
    std::string m_name;
    std::string m_path;
    std::string m_filePath;  // the path as given, for opening the file and the files beside it
    CHost* m_host = nullptr;
    CBitmap* m_bitmap = nullptr;          // owned, null when none
    CPalette* m_palette = nullptr;        // owned, null when none
    CMySocket m_listenSocket;             // the listener's listening socket
    std::list<CMySocket*> m_connections;  // owned, in the order they were added
    // The connection whose idle turn it is (end: none yet). It stays valid as connections come
    // and go: removing the connection under it moves it on to the next one.
    std::list<CMySocket*>::iterator m_pollCursor;
    bool m_pollRead = false;

private:
    bool m_cursorMoved = false;  // the connection under the cursor went away during its step

    // On a server session: false for a party packet that speaks for a party which did not come
    // through the connection it arrived on, for text or data whose dest is not its source, and
    // for a handshake packet from an admitted client.
    bool IsFromItsOwnConnection(PacketHeader* packet, CMySocket* arrival) const;
    // The checks of a server session on a packet from one of its clients, before it is relayed
    // or handled: forgeries, the text rate, and what AdmitAnnouncement judges. False drops it.
    bool AdmitFromClient(PacketHeader* packet, CMySocket* arrival);
    // A party announcement: refused when the server cannot read it or would not mirror it, or
    // when the connection has announced max_parties already. A claim of an id that another
    // connection holds is refused, and the claimant told and closed; from the holder's own
    // address, the holder is taken to be stale, told and closed instead, and the claim goes on.
    bool AdmitAnnouncement(PacketHeader* packet, CMySocket* arrival);
    // Takes a token of the connection's packet allowance; false (the packet goes over) if none.
    bool WithinPacketRate(CMySocket* connection);
    // Shows the status line "<what> <peer>" unless the connection had one in the last ten
    // seconds; always false, for the caller to return.
    bool OverLimit(CMySocket* connection, const char* what);
    // The party a PKT_PARTY_ADDED describes, when it may become a mirror; null otherwise.
    std::unique_ptr<CParty> ReadAnnouncement(PacketHeader* packet);
    // Removes every party that came through the connection and tells the other peers.
    void DropPartiesOf(CMySocket* connection);
    // Sends the connection a PKT_CONNECT_FAILED with the reason, closes it once that is written
    // and drops its parties at once.
    void RefuseConnection(CMySocket* connection, const std::string& reason);
    bool LoadBackground(CSessionFile& file);
    void DeriveName();
    // The listener of a server: a connection that has not been admitted to a session within
    // the host's join_timeout is closed, so that peers which connect and say nothing go. The
    // timer runs while the listener holds connections.
    bool IsServerListener() const;
    void WatchJoins();
    void CloseLateJoiners();

    std::unique_ptr<plat::CKitTimer> m_joinTimer;
};
