// CJoinDesk: where the new connections of a server ask for a session. The listener hands it
// whatever such a connection sends: a connect request is answered by moving the connection into
// the session it names, which then announces its parties to it, or by a refusal ("Session not
// found.", "Connection Refused.") that leaves it where it is; any other packet is reported. A
// connection that has joined no session within the host's join_timeout is closed, so that peers
// which connect and say nothing go: the check runs every second while the listener holds
// connections.
// Ownership: a member of its session; owns its timer. Threading: main thread only.
#pragma once

#include <memory>

#include "kit/KitTimer.h"

class CMySocket;
class CSession;
struct PacketHeader;

class CJoinDesk {
public:
    explicit CJoinDesk(CSession& session);
    ~CJoinDesk();
    CJoinDesk(const CJoinDesk&) = delete;
    CJoinDesk& operator=(const CJoinDesk&) = delete;

    // The refusal of a password over the plain port when the server's plain_passwords is 0.
    static constexpr const char* kPlainPasswordRefused =
        "This server takes passwords only over TLS: use mervoxs://.";

    // A packet from a connection not admitted to a session; the caller keeps its reference.
    void OnPacket(PacketHeader* packet);
    // A connection came to the session: on a server's listener, the time-out check runs.
    void WatchJoins();
    // A connection the listener has just accepted: refused at once, and told why, when it is
    // over the server's caps on connections (in all, per address, per address and minute).
    void Greet(CMySocket* connection);

private:
    void HandleConnectRequest(PacketHeader* packet);
    bool IsServerListener() const;
    void CloseLateJoiners();

    CSession& m_session;
    std::unique_ptr<plat::CKitTimer> m_joinTimer;  // made when first needed
};
