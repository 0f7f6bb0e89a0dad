// CConnectionOwner: what a connection tells the object that owns it (a session) about its life:
// the packets it received, its status lines, that it opened or closed, a connection that its
// listening socket accepted, and a connection from which this program's own address can be
// learnt. A connection knows its owner only through these operations, so the connection layer
// needs nothing of the session or the host. Ownership: the owner owns its connections; a
// connection never owns or destroys its owner. Threading: main thread only.
#pragma once

#include <memory>
#include <string>

#include "net/PacketRef.h"

class CMySocket;

// What a status line about a peer's connection says, for a server that bounds how many of them
// its peers can cause (the lines of one kind and connection are said once, then at most once
// in ten seconds; see CServerAdmission::ReportPeer).
enum class PeerLine {
    kLife,       // accepted, its name, read or write error, disconnected: once each by nature
    kForged,     // a packet that speaks for another connection's party, or a misdirected one
    kUnknown,    // a packet type or message kind the program does not know
    kGarbled,    // a header with a length no packet has
    kOverLimit,  // a packet, line or party over the connection's limits
    kRefused,    // a connection refused at the door (full, too many from its address)
};

class CConnectionOwner {
public:
    // A whole packet received on one of the owner's connections; the owner holds the reference
    // for as long as it keeps the packet.
    virtual void OnPacket(CPacketRef packet) = 0;
    // A status line about one of the owner's connections.
    virtual void Status(const std::string& text) = 0;
    // A status line that the peer of the connection caused; an owner that does not bound them
    // shows it as any other.
    virtual void PeerStatus(CMySocket* connection, PeerLine kind, const std::string& text) {
        (void)connection;
        (void)kind;
        Status(text);
    }
    // A connection the owner made has been established.
    virtual void OnConnectionOpened(CMySocket* connection) = 0;
    // A connection has closed; the owner decides what becomes of it.
    virtual void OnConnectionClosed(CMySocket* connection) = 0;
    // A connection accepted by the owner's listening socket, handed over to the owner.
    virtual void AddConnection(std::unique_ptr<CMySocket> connection) = 0;
    // A connection whose local address is this program's address, once it can be had.
    virtual void LearnLocalAddress(CMySocket* connection) = 0;

protected:
    ~CConnectionOwner() = default;
};
