// CSocket: the program's own asynchronous TCP socket. It resolves host names, connects, listens
// and accepts without blocking the one thread: each operation that would wait is started and
// completed later by a notification, which the socket router (CSocketRouter) passes to the
// virtual operations below. No framing, no queue: CMySocket derives from it and overrides them.
// Ownership: whoever creates a socket owns it; the socket router only lists it while it lives.
// Threading: main thread only.
#pragma once

#include <netinet/in.h>

#include <cstdint>
#include <string>

#include "sockets/HostLookup.h"

class CSocket {
public:
    enum : uint16_t {
        STATE_IDLE = 0,        // no socket open (also after any close)
        STATE_LISTENING = 1,   // bound and listening
        STATE_OPEN = 2,        // an accepted connection (or a bound datagram socket)
        STATE_CONNECTING = 3,  // an outgoing connect is under way
        STATE_CONNECTED = 4,   // an outgoing connection is established
    };

    CSocket();
    virtual ~CSocket();  // abortive close, then leaves the socket router
    CSocket(const CSocket&) = delete;
    CSocket& operator=(const CSocket&) = delete;

    // Abortive close: the connection is reset and unsent data dropped.
    virtual void Close();
    // The same with lingering off: queued data still goes out.
    virtual void CloseGraceful();
    virtual bool OnServiceResolved(int error, int length);
    virtual bool OnHostResolved(int error, int length);
    virtual bool OnConnect(int error);
    virtual bool OnAccept(int error, CSocket* newSocket);
    virtual void OnClose(int error);  // base: Close
    // The close notification of the peer (kSocketClose); base: OnClose. A socket that still holds
    // received data of its own hands that over first.
    virtual void OnPeerClosed(int error);
    virtual void OnReceive(int error);
    virtual void OnSend(int error);

    // Attaches the socket to the socket router, creating the router on first use.
    bool Register();
    // Starts the look-up of a host name or dotted address; true when it was started.
    bool Resolve(const std::string& name);
    // Starts the reverse look-up of m_addr's address; true when it was started.
    bool ResolvePeer();
    // Opens a socket and starts connecting to m_addr.
    bool Connect(bool stream);
    // Opens a socket bound to m_port on all local addresses and listens.
    bool Listen(bool stream, int backlog);

    uint16_t GetState() const { return m_state; }
    uint32_t GetTaskHandle() const { return m_task; }
    uint16_t GetPort() const { return m_port; }  // network order
    void SetPort(uint16_t portNet) { m_port = portNet; }
    int GetSocket() const { return m_socket; }
    std::string GetName() const { return m_name; }
    // The peer's IPv4 address, network order.
    uint32_t GetPeerAddr() const { return m_addr.sin_addr.s_addr; }
    const sockaddr_in& GetPeerSockAddr() const { return m_addr; }

    // The result of the socket's host look-up: the socket router hands it over before
    // it calls OnHostResolved.
    void TakeLookupResult(const plat::HostEntry& entry) { m_lookupBuf = entry; }
    const plat::HostEntry& GetLookupResult() const { return m_lookupBuf; }

protected:
    void CloseWithLinger(bool abortive);

    uint16_t m_state = STATE_IDLE;
    uint32_t m_task = 0;
    uint16_t m_port = 0;
    int m_socket = -1;
    std::string m_name;
    sockaddr_in m_addr{};

private:
    // The socket router copies a look-up's result here before it calls OnHostResolved.
    plat::HostEntry m_lookupBuf;
};
