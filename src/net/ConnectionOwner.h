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

class CConnectionOwner {
public:
    // A whole packet received on one of the owner's connections; the owner holds the reference
    // for as long as it keeps the packet.
    virtual void OnPacket(CPacketRef packet) = 0;
    // A status line about one of the owner's connections.
    virtual void Status(const std::string& text) = 0;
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
