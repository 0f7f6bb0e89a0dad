/*
 * Routes each socket event and finished look-up to one registered CSocket. The first Add creates
 * the instance, whose constructor installs it as sink for both kinds of notification; the Remove
 * that empties the list deletes it and clears the sinks. Both dispatchers match on the handle a
 * socket holds at that moment, so a closed socket, whose handle is -1, no longer matches.
 */
#include "net/SockWnd.h"

#include <algorithm>
#include <new>

#include "net/Socket.h"

SockWnd* SockWnd::s_instance = nullptr;

SockWnd::SockWnd() {
    plat::SetSocketEventSink(this);
    plat::SetHostLookupSink(this);
}

SockWnd::~SockWnd() {
    plat::SetSocketEventSink(nullptr);
    plat::SetHostLookupSink(nullptr);
}

bool SockWnd::Add(CSocket* socket) {
    if (!s_instance) {
        s_instance = new (std::nothrow) SockWnd();
        if (!s_instance) {
            return false;
        }
    }
    s_instance->m_sockets.push_back(socket);
    return true;
}

void SockWnd::Remove(CSocket* socket) {
    if (!s_instance) {
        return;
    }
    std::vector<CSocket*>& sockets = s_instance->m_sockets;
    sockets.erase(std::remove(sockets.begin(), sockets.end(), socket), sockets.end());
    // Cached entries go with the socket, so m_bySocket never keeps a pointer to one that has left.
    std::erase_if(s_instance->m_bySocket,
                  [socket](const auto& entry) { return entry.second == socket; });
    if (sockets.empty()) {
        delete s_instance;
        s_instance = nullptr;
    }
}

CSocket* SockWnd::FindBySocket(int socket) {
    auto known = m_bySocket.find(socket);
    // A cached socket may since have closed or opened another handle, so the entry counts only
    // while its handle still matches; otherwise the list is searched.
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

void SockWnd::OnSocketEvent(int socket, long event, int error) {
    // The first match only: the handler may close its socket, and the handle may then be
    // another socket's.
    if (CSocket* target = FindBySocket(socket)) {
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

void SockWnd::OnHostLookup(uint32_t handle, int error, int length, const plat::HostEntry& entry) {
    for (CSocket* target : m_sockets) {
        if (target->GetTaskHandle() != handle) {
            continue;
        }
        target->TakeLookupResult(entry);
        target->OnHostResolved(error, length);
        // Return at once: the handler may have changed m_sockets, or deleted this object by
        // removing the last socket.
        return;
    }
}
