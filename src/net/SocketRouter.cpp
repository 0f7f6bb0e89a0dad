/*
 * Carries platform notifications from a stateless sink to the virtual handlers of the registered
 * sockets. A socket event is matched by descriptor, through a cache in front of a linear scan; a
 * look-up completion is matched by task handle, by scanning alone. Add and Remove keep the list,
 * the cache and the life of the instance in step, so a socket has to be removed before its memory
 * goes.
 */
#include "net/SocketRouter.h"

#include <algorithm>

#include "net/Socket.h"

namespace {

// What the platform calls with every notification and look-up completion; it lives as long as
// the program and holds nothing.
class CRouterSink : public plat::CSocketEventSink, public plat::CHostLookupSink {
public:
    void OnSocketEvent(int socket, long event, int error) override {
        CSocketRouter::RouteSocketEvent(socket, event, error);
    }
    void OnHostLookup(uint32_t handle, int error, int length,
                      const plat::HostEntry& entry) override {
        CSocketRouter::RouteHostLookup(handle, error, length, entry);
    }
};

CRouterSink g_sink;

}  // namespace

std::unique_ptr<CSocketRouter> CSocketRouter::s_instance;

CSocketRouter::CSocketRouter() {
    plat::SetSocketEventSink(&g_sink);
    plat::SetHostLookupSink(&g_sink);
}

CSocketRouter::~CSocketRouter() {
    plat::SetSocketEventSink(nullptr);
    plat::SetHostLookupSink(nullptr);
}

bool CSocketRouter::Add(CSocket* socket) {
    if (!s_instance) {
        s_instance.reset(new CSocketRouter());  // the constructor is the class's own
    }
    // Duplicates are not filtered: a socket added twice is listed twice, and one Remove takes out
    // both entries.
    s_instance->m_sockets.push_back(socket);
    return true;
}

void CSocketRouter::Remove(CSocket* socket) {
    if (!s_instance) {
        return;
    }
    std::vector<CSocket*>& sockets = s_instance->m_sockets;
    sockets.erase(std::remove(sockets.begin(), sockets.end(), socket), sockets.end());
    // Erased by pointer, not by descriptor: the socket may have closed already and no longer
    // report the number it was cached under.
    std::erase_if(s_instance->m_bySocket,
                  [socket](const auto& entry) { return entry.second == socket; });
    if (sockets.empty()) {
        // This frees the vector that the local reference names, so nothing may use it afterwards.
        s_instance.reset();
    }
}

CSocket* CSocketRouter::FindBySocket(int socket) {
    auto known = m_bySocket.find(socket);
    // A cached entry can be stale. If one socket was cached under 7 and no longer reports 7, the
    // check fails, and the scan finds the present holder and overwrites the entry.
    if (known != m_bySocket.end() && known->second->GetSocket() == socket) {
        return known->second;
    }
    for (CSocket* target : m_sockets) {
        if (target->GetSocket() == socket) {
            m_bySocket[socket] = target;
            return target;
        }
    }
    return nullptr;
}

void CSocketRouter::RouteSocketEvent(int socket, long event, int error) {
    // The first match only: the handler may close its socket, and the handle may then be
    // another socket's.
    CSocket* target = s_instance ? s_instance->FindBySocket(socket) : nullptr;
    if (target != nullptr) {
        // The event has to equal exactly one of these values; anything else is dropped.
        switch (event) {
            case plat::kSocketRead:
                target->OnReceive(error);
                break;
            case plat::kSocketWrite:
                target->OnSend(error);
                break;
            case plat::kSocketAccept:
                target->OnAccept(error, nullptr);
                break;
            case plat::kSocketConnect:
                target->OnConnect(error);
                break;
            case plat::kSocketClose:
                target->OnPeerClosed(error);
                break;
            default:
                break;
        }
    }
}

void CSocketRouter::RouteHostLookup(uint32_t handle, int error, int length,
                                    const plat::HostEntry& entry) {
    if (!s_instance) {
        return;
    }
    for (CSocket* target : s_instance->m_sockets) {
        if (target->GetTaskHandle() != handle) {
            continue;
        }
        target->TakeLookupResult(entry);
        target->OnHostResolved(error, length);  // may remove the last socket: nothing follows
        // Returning also keeps the loop from advancing an iterator that the handler invalidated by
        // adding or removing sockets.
        return;
    }
}
