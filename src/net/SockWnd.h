// SockWnd: the one receiver of socket notifications and host look-up completions of the
// process. It exists while at least one socket is registered: the first registration makes it,
// the last socket to leave destroys it. Each notification goes to the first registered socket
// whose socket handle (or pending look-up handle) matches, and the walk stops there, because the
// handler may close its socket; notifications that match no socket are dropped. The socket a
// handle was last matched to is remembered, so that a notification costs the same however many
// sockets are registered.
// Ownership: owns itself through the process-wide pointer; lists (does not own) the sockets.
// Threading: main thread only.
#pragma once

#include <cstdint>
#include <unordered_map>
#include <vector>

#include "platform/HostLookup.h"
#include "platform/SocketEvents.h"

class CSocket;

class SockWnd : public plat::CSocketEventSink, public plat::CHostLookupSink {
public:
    // The one instance, or null while no socket is registered.
    static SockWnd* Instance() { return s_instance; }
    // Registers a socket, making the instance first if needed; false when it cannot be made.
    static bool Add(CSocket* socket);
    // Removes every entry of the socket; destroys the instance when none is left.
    static void Remove(CSocket* socket);

    void OnSocketEvent(int socket, long event, int error) override;
    void OnHostLookup(uint32_t handle, int error, int length,
                      const plat::HostEntry& entry) override;

    const std::vector<CSocket*>& GetSockets() const { return m_sockets; }

private:
    SockWnd();
    ~SockWnd() override;
    SockWnd(const SockWnd&) = delete;
    SockWnd& operator=(const SockWnd&) = delete;

    // The first registered socket with that handle; checked against the handle before use.
    CSocket* FindBySocket(int socket);

    std::vector<CSocket*> m_sockets;               // registration order, not owned
    std::unordered_map<int, CSocket*> m_bySocket;  // registered sockets only
    static SockWnd* s_instance;
};
