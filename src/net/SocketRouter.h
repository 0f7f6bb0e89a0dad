// CSocketRouter: the one receiver of socket notifications and host look-up completions of the
// process. It exists while at least one socket is registered: the first registration makes it,
// the last socket to leave destroys it. Each notification goes to the first registered socket
// whose socket handle (or pending look-up handle) matches, and the walk stops there, because the
// handler may close its socket; notifications that match no socket are dropped. The socket a
// handle was last matched to is remembered, so that a notification costs the same however many
// sockets are registered.
// The notifications come in through a receiver that is not the instance (RouteSocketEvent and
// RouteHostLookup are static), so the handler of one may remove the last socket and with it the
// instance: no code of the instance is running then.
// Ownership: the instance is held by the class's own static unique_ptr, made by the first Add
// and reset by the Remove that leaves no socket; it lists (does not own) the sockets.
// Threading: main thread only.
#pragma once

#include <cstdint>
#include <memory>
#include <unordered_map>
#include <vector>

#include "sockets/HostLookup.h"
#include "sockets/SocketEvents.h"

class CSocket;

class CSocketRouter {
public:
    ~CSocketRouter();
    // The one instance, or null while no socket is registered.
    static CSocketRouter* Instance() { return s_instance.get(); }
    // Registers a socket, making the instance first if needed; false when it cannot be made.
    static bool Add(CSocket* socket);
    // Removes every entry of the socket; destroys the instance when none is left.
    static void Remove(CSocket* socket);

    // A notification or a look-up completion, passed to its socket; dropped while no socket is
    // registered.
    static void RouteSocketEvent(int socket, long event, int error);
    static void RouteHostLookup(uint32_t handle, int error, int length,
                                const plat::HostEntry& entry);

    const std::vector<CSocket*>& GetSockets() const { return m_sockets; }

private:
    CSocketRouter();
    CSocketRouter(const CSocketRouter&) = delete;
    CSocketRouter& operator=(const CSocketRouter&) = delete;

    // The first registered socket with that handle; checked against the handle before use.
    CSocket* FindBySocket(int socket);

    std::vector<CSocket*> m_sockets;               // registration order, not owned
    std::unordered_map<int, CSocket*> m_bySocket;  // registered sockets only
    static std::unique_ptr<CSocketRouter> s_instance;
};
