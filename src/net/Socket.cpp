/*
 * Takes one IPv4 socket from host look-up through connecting, listening or accepting to closing,
 * driven by events. Resolve leaves a look-up handle in m_task; OnHostResolved stores the answer,
 * which Connect then uses as its target. m_state follows the progress, and closing an open handle
 * returns it to idle. Steps that close a socket on failure save the error code first and set it
 * again afterwards, so the caller can still read the cause. Connect and Listen do not call
 * Register; that is a separate step.
 */
#include "net/Socket.h"

#include "net/SocketRouter.h"
#include "sockets/SocketCalls.h"
#include "sockets/SocketErrors.h"
#include "sockets/SocketEvents.h"

namespace {

constexpr long kConnectionEvents = plat::kSocketRead | plat::kSocketWrite | plat::kSocketClose;

}  // namespace

CSocket::CSocket() {
    m_addr.sin_family = AF_INET;
}

CSocket::~CSocket() {
    // Qualified, so this class's Close runs whatever a derived class overrides.
    CSocket::Close();
    CSocketRouter::Remove(this);
}

// Can be called repeatedly: a second call finds neither look-up nor handle and does nothing. Name,
// address and port are kept.
void CSocket::CloseWithLinger(bool abortive) {
    if (m_task != 0) {
        // Nobody would take the answer any more.
        plat::CancelLookup(m_task);
    }
    m_task = 0;
    if (m_socket == -1) {
        return;
    }
    // Lingering with a timeout of zero resets the connection and drops unsent data; with lingering
    // off, the system still tries to deliver what is queued.
    plat::SetLinger(m_socket, abortive, 0);
    plat::CloseSocket(m_socket);
    m_socket = -1;
    m_state = STATE_IDLE;
}

void CSocket::Close() {
    CloseWithLinger(true);
}

void CSocket::CloseGraceful() {
    CloseWithLinger(false);
}

bool CSocket::OnServiceResolved(int error, int length) {
    (void)length;
    // The look-up is over, so its handle must be forgotten, or a later close would cancel a
    // finished task.
    m_task = 0;
    if (error != 0) {
        plat::SetSocketError(error);
        return false;
    }
    // No operation of this system starts a service look-up, so there is no port to take.
    return true;
}

bool CSocket::OnHostResolved(int error, int length) {
    (void)length;
    m_task = 0;
    if (error != 0) {
        plat::SetSocketError(error);
        return false;
    }
    m_name = m_lookupBuf.name;
    // Only an idle socket takes the address as its next target. On one already in use, as after
    // ResolvePeer, just the name changes and the peer address stays.
    if (m_state == STATE_IDLE) {
        m_addr = sockaddr_in{};
        m_addr.sin_family = AF_INET;
        // Copied without conversion, so m_port must already be in network order; Listen relies on
        // the same.
        m_addr.sin_port = m_port;
        m_addr.sin_addr.s_addr = m_lookupBuf.addr;
    }
    return true;
}

bool CSocket::OnConnect(int error) {
    if (error == 0) {
        // Replaces the connect-only selection made in Connect. If that fails, its error code takes
        // the place of the 0 and falls through to the closing path.
        if (plat::SelectSocketEvents(m_socket, kConnectionEvents) == 0) {
            m_state = STATE_CONNECTED;
            return true;
        }
        error = plat::GetSocketError();
    }
    Close();
    plat::SetSocketError(error);
    return false;
}

// An error event closes the listening socket, whereas a failed accept leaves it open for the next
// one. The caller keeps newSocket in either case.
bool CSocket::OnAccept(int error, CSocket* newSocket) {
    if (error != 0) {
        Close();
        plat::SetSocketError(error);
        return false;
    }
    sockaddr_in peer{};
    const int accepted = plat::Accept(m_socket, &peer);
    if (accepted == plat::kNoSocket) {
        return false;
    }
    if (!newSocket) {
        // No object to take the connection: reset it at once.
        plat::SetLinger(accepted, true, 0);
        plat::CloseSocket(accepted);
        plat::SetSocketError(plat::kSockErrNoBuffers);
        return false;
    }
    // Registered before its events are selected, so that a first notification can find the object.
    newSocket->Register();
    newSocket->m_state = STATE_OPEN;
    newSocket->m_port = m_port;
    newSocket->m_socket = accepted;
    newSocket->m_addr = peer;
    // The dotted address serves as the name until ResolvePeer obtains a real one.
    newSocket->m_name = plat::InetNtoa(peer.sin_addr.s_addr);
    if (plat::SelectSocketEvents(accepted, kConnectionEvents) != 0) {
        const int failure = plat::GetSocketError();
        // Closes just the new connection; the listener goes on.
        newSocket->Close();
        plat::SetSocketError(failure);
        return false;
    }
    return true;
}

void CSocket::OnClose(int error) {
    (void)error;
    Close();
}

void CSocket::OnPeerClosed(int error) {
    OnClose(error);
}

void CSocket::OnReceive(int error) {
    (void)error;
}

void CSocket::OnSend(int error) {
    (void)error;
}

bool CSocket::Register() {
    return CSocketRouter::Add(this);
}

bool CSocket::Resolve(const std::string& name) {
    m_name = name;
    const uint32_t addr = plat::InetAddr(name);
    // Text that is no dotted address is looked up by name; a dotted address is looked up in
    // reverse for its host name. True means only that the look-up has started.
    if (addr == plat::INADDR_NONE_NET) {
        m_task = plat::StartNameLookup(name);
    } else {
        m_task = plat::StartAddressLookup(addr);
    }
    return m_task != 0;
}

bool CSocket::ResolvePeer() {
    m_task = plat::StartAddressLookup(m_addr.sin_addr.s_addr);
    return m_task != 0;
}

bool CSocket::Connect(bool stream) {
    m_socket = plat::Socket(stream);
    if (m_socket == plat::kNoSocket) {
        return false;
    }
    // Selected before connecting, so the completion cannot slip by unannounced.
    if (plat::SelectSocketEvents(m_socket, plat::kSocketConnect) != 0) {
        const int error = plat::GetSocketError();
        Close();
        plat::SetSocketError(error);
        return false;
    }
    if (plat::Connect(m_socket, m_addr) == 0) {
        m_state = STATE_CONNECTING;
        // An immediate connection takes the same path as one announced later by an event.
        OnConnect(0);
        return true;
    }
    const int error = plat::GetSocketError();
    // Would-block means the attempt is under way, and its outcome arrives in OnConnect.
    if (error != plat::kSockErrWouldBlock) {
        Close();
        plat::SetSocketError(error);
        return false;
    }
    m_state = STATE_CONNECTING;
    return true;
}

bool CSocket::Listen(bool stream, int backlog) {
    m_socket = plat::Socket(stream);
    if (m_socket == plat::kNoSocket) {
        return false;
    }
    sockaddr_in local{};
    local.sin_family = AF_INET;
    local.sin_port = m_port;
    // Address 0 binds to all local interfaces.
    local.sin_addr.s_addr = 0;
    bool ok = plat::Bind(m_socket, local) == 0;
    if (ok && stream) {
        // Stops at the first failing call, so the error read below belongs to it.
        ok = plat::Listen(m_socket, backlog) == 0 &&
             plat::SelectSocketEvents(m_socket, plat::kSocketAccept) == 0;
        if (ok) {
            m_state = STATE_LISTENING;
        }
    } else if (ok) {
        // A datagram socket has no connection to wait for, so it is open at once and backlog is
        // unused.
        ok = plat::SelectSocketEvents(m_socket, kConnectionEvents) == 0;
        if (ok) {
            m_name = "<UDP>";
            m_state = STATE_OPEN;
        }
    }
    if (!ok) {
        const int error = plat::GetSocketError();
        Close();
        plat::SetSocketError(error);
        return false;
    }
    return true;
}
