#include "net/MySocket.h"

#include <arpa/inet.h>

#include <cstddef>
#include <cstring>
#include <new>

#include "host/Host.h"
#include "net/Packet.h"
#include "platform/Format.h"
#include "platform/MessageBox.h"
#include "platform/MonotonicClock.h"
#include "platform/SocketCalls.h"
#include "platform/WinSockErrors.h"
#include "session/Session.h"

static_assert(sizeof(PacketHeader) == kPacketHeaderSize, "headers are framed whole");

namespace {

uint32_t g_lastSerial = 0;

constexpr int64_t kAcceptReportIntervalMs = 1000;

uint32_t NextSerial() {
    ++g_lastSerial;
    if (g_lastSerial == 0) {
        ++g_lastSerial;
    }
    return g_lastSerial;
}

// The connection a packet arrived on, kept in memory in the header's reserved word (no receiver
// reads it, and the next receiver overwrites it). Locally built packets are zeroed: 0 is no
// connection.
uint32_t ArrivalSerial(const PacketHeader* packet) {
    uint32_t serial;
    std::memcpy(&serial, packet->reserved, sizeof(serial));
    return serial;
}

void SetArrivalSerial(PacketHeader* packet, uint32_t serial) {
    std::memcpy(packet->reserved, &serial, sizeof(serial));
}

}  // namespace

CMySocket::CMySocket()
    : m_peerID(NullPartyID()), m_serial(NextSerial()), m_createdMs(plat::MonotonicMs()) {}

CMySocket::~CMySocket() {
    if (m_rxPacket) {
        // Never shared: this connection holds its only reference.
        m_rxPacket->refCount = 1;
        Release(m_rxPacket);
        m_rxPacket = nullptr;
    }
    Release(m_txPacket);
    m_txPacket = nullptr;
    while (PacketHeader* packet = NextPacket()) {
        Release(packet);
    }
    m_ring.reset();
}

bool CMySocket::InitRing(int n) {
    m_ring.reset();
    m_ringSize = 0;
    m_ringWrite = 0;
    m_ringRead = 0;
    if (n <= 1) {
        return false;
    }
    m_ring.reset(new (std::nothrow) PacketHeader*[n]());
    if (!m_ring) {
        return false;
    }
    m_ringSize = n;
    return true;
}

bool CMySocket::ArrivedOn(const PacketHeader* packet) const {
    return packet && ArrivalSerial(packet) == m_serial;
}

int CMySocket::QueuedCount() const {
    if (m_ringSize == 0) {
        return 0;
    }
    return (m_ringWrite - m_ringRead + m_ringSize) % m_ringSize;
}

int64_t CMySocket::AgeMs() const {
    return plat::MonotonicMs() - m_createdMs;
}

void CMySocket::SendPacket(PacketHeader* packet) {
    if (m_closing) {
        return;
    }
    if (m_state != STATE_OPEN && m_state != STATE_CONNECTED) {
        return;
    }
    if (!m_ring) {
        return;  // a connection without its ring queues nothing
    }
    // Never back where it came from: the connection it arrived on, not every connection to that
    // address (two users behind one address must still hear each other).
    if (ArrivedOn(packet)) {
        return;
    }
    AddRef(packet);
    m_ring[m_ringWrite] = packet;
    int next = m_ringWrite + 1;
    if (next == m_ringSize) {
        next = 0;
    }
    if (next == m_ringRead) {
        // Full: the newest packet is dropped, the queued ones stay.
        m_ring[m_ringWrite] = nullptr;
        Release(packet);
    } else {
        m_ringWrite = next;
    }
    OnSend(0);
}

void CMySocket::CloseAfterSending(PacketHeader* last) {
    if (m_closing) {
        return;
    }
    while (PacketHeader* queued = NextPacket()) {
        Release(queued);
    }
    SendPacket(last);
    m_closing = true;
    m_writable = true;  // the send step closes the connection once the queue is empty
}

PacketHeader* CMySocket::NextPacket() {
    if (!m_ring || m_ringRead == m_ringWrite) {
        return nullptr;
    }
    PacketHeader* packet = m_ring[m_ringRead];
    m_ring[m_ringRead] = nullptr;
    ++m_ringRead;
    if (m_ringRead == m_ringSize) {
        m_ringRead = 0;
    }
    return packet;
}

void CMySocket::ReceiveStep() {
    if (m_inReceive) {
        return;
    }
    m_inReceive = true;
    if (!m_rxPtr) {
        m_rxPtr = m_header;
        m_rxLeft = kPacketHeaderSize;
    }
    const int n = plat::Recv(m_socket, m_rxPtr, m_rxLeft);
    if (n == plat::SOCKET_ERROR) {
        m_readable = false;
        const int error = plat::WSAGetLastError();
        if (error == plat::WSAEWOULDBLOCK) {
            m_inReceive = false;
            return;
        }
        ReportStatus(plat::Format("read error on %s: %d", m_name.c_str(), error));
        m_inReceive = false;
        OnClose(0);
        return;
    }
    if (n == 0) {
        m_readable = false;
        m_inReceive = false;
        OnClose(0);
        return;
    }
    m_rxPtr += n;
    m_rxLeft -= n;
    if (m_rxLeft > 0) {
        m_inReceive = false;
        return;
    }
    if (!m_rxPacket) {
        uint16_t lengthNet;
        std::memcpy(&lengthNet, m_header + offsetof(PacketHeader, length), sizeof(lengthNet));
        const int length = ntohs(lengthNet);
        if (length < kPacketMinLength || length > kPacketMaxLength) {
            ReportStatus(plat::Format("garbled header from %s", m_name.c_str()));
            m_rxPtr = nullptr;  // whatever follows is not read as the rest of this header
            m_inReceive = false;
            OnClose(0);
            return;
        }
        PacketHeader* packet = AllocPacket(static_cast<size_t>(length));
        if (!packet) {
            ReportStatus(plat::Format("no memory for %d bytes from %s", length, m_name.c_str()));
            m_rxPtr = nullptr;
            m_inReceive = false;
            OnClose(0);
            return;
        }
        std::memcpy(packet, m_header, kPacketHeaderSize);
        m_rxPacket = packet;
        m_rxPtr = reinterpret_cast<unsigned char*>(packet) + kPacketHeaderSize;
        m_rxLeft = length - kPacketHeaderSize;
    }
    if (m_rxLeft == 0) {
        PacketHeader* packet = m_rxPacket;
        m_rxPacket = nullptr;
        m_rxPtr = nullptr;
        StampArrival(packet, m_addr.sin_addr.s_addr);
        SetArrivalSerial(packet, m_serial);
        m_inReceive = false;
        if (m_closing) {
            Release(packet);  // a connection on its way out is heard no more
            return;
        }
        DeliverPacket(packet);
        return;
    }
    m_inReceive = false;
}

void CMySocket::SendStep() {
    if (m_inSend) {
        return;
    }
    m_inSend = true;
    if (!m_txPacket) {
        m_txPacket = NextPacket();
        if (!m_txPacket) {
            m_writable = false;
            m_inSend = false;
            if (m_closing) {
                // The last packet is with the system: a graceful close lets it reach the peer.
                CloseGraceful();
                OnClose(0);  // the session drops and destroys the connection
            }
            return;
        }
        m_txPtr = reinterpret_cast<const unsigned char*>(m_txPacket);
        m_txLeft = GetLength(m_txPacket);
    }
    const int n = plat::Send(m_socket, m_txPtr, m_txLeft);
    if (n == plat::SOCKET_ERROR) {
        m_writable = false;
        const int error = plat::WSAGetLastError();
        if (error == plat::WSAEWOULDBLOCK) {
            m_inSend = false;
            return;
        }
        ReportStatus(plat::Format("write error on %s: %d", m_name.c_str(), error));
        m_inSend = false;
        OnClose(0);
        return;
    }
    m_txPtr += n;
    m_txLeft -= n;
    if (m_txLeft <= 0) {
        Release(m_txPacket);
        m_txPacket = nullptr;
        m_txPtr = nullptr;
        m_txLeft = 0;
    }
    m_inSend = false;
}

bool CMySocket::OnHostResolved(int error, int length) {
    if (m_state == STATE_IDLE) {
        // An outgoing connection: the look-up of the host it connects to.
        if (!CSocket::OnHostResolved(error, length)) {
            const int failure = plat::WSAGetLastError();
            const std::string name = m_name;
            OnClose(0);
            plat::MessageBox(plat::Format("Couldn't find %s: %d", name.c_str(), failure));
            return false;
        }
        // A stream connect here always finishes later, by notification (the system reports it
        // as in progress even on loopback), so OnConnect, whose handlers may destroy this
        // connection, has not run when Connect returns true and the status line below is safe.
        if (!Connect(true)) {
            const int failure = plat::WSAGetLastError();
            const std::string name = m_name;
            OnClose(0);
            plat::MessageBox(
                plat::Format("Couldn't request connection to %s: %d", name.c_str(), failure));
            return false;
        }
        ReportStatus("waiting to connect.");
        return true;
    }
    if (m_state == STATE_OPEN) {
        // The reverse look-up of an accepted peer: only its name changes.
        if (CSocket::OnHostResolved(error, length)) {
            ReportStatus(plat::Format("remote is %s", m_name.c_str()));
        }
        return true;
    }
    // Any other state: the look-up is over, and its answer concerns nothing here.
    m_task = 0;
    return true;
}

bool CMySocket::OnConnect(int error) {
    if (CSocket::OnConnect(error)) {
        ReportStatus(plat::Format("connected to %s", m_name.c_str()));
        LearnLocalAddress(this);
        ReportOpened();
        return true;
    }
    const int failure = plat::WSAGetLastError();
    const std::string name = m_name;
    OnClose(0);
    plat::MessageBox(plat::Format("Couldn't connect to %s: %d", name.c_str(), failure));
    return false;
}

bool CMySocket::OnAccept(int error, CSocket* newSocket) {
    (void)newSocket;  // the listening connection makes its own
    CMySocket* connection = NewConnection();
    if (!connection) {
        ReportStatus("out of memory for CMySocket");
        CSocket::OnAccept(error, nullptr);
        return false;
    }
    connection->m_session = m_session;
    connection->InitRing(kRingSize);
    if (!CSocket::OnAccept(error, connection)) {
        const int failure = plat::WSAGetLastError();
        delete connection;
        // Out of descriptors, accepts fail in a row (the listener waits between them): one line a
        // second says so, with the number of failures left out since the line before.
        const int64_t now = plat::MonotonicMs();
        if (m_acceptReported && now - m_lastAcceptReportMs < kAcceptReportIntervalMs) {
            ++m_acceptFailuresUnreported;
            return false;
        }
        std::string line = plat::Format("Couldn't accept a connection: %d", failure);
        if (m_acceptFailuresUnreported > 0) {
            line += plat::Format(" (%d more not shown)", m_acceptFailuresUnreported);
        }
        m_acceptReported = true;
        m_lastAcceptReportMs = now;
        m_acceptFailuresUnreported = 0;
        ReportStatus(line);
        return false;
    }
    ReportStatus(plat::Format("accepted connection from %s", connection->m_name.c_str()));
    connection->ResolvePeer();
    LearnLocalAddress(connection);
    ReportAccepted(connection);
    return true;
}

void CMySocket::OnClose(int error) {
    (void)error;  // not shown: every close reads the same
    ReportStatus(plat::Format("disconnected from %s", m_name.c_str()));
    ReportClosed();
}

void CMySocket::OnReceive(int error) {
    if (error != 0) {
        ReportStatus(plat::Format("read error on %s: %d", m_name.c_str(), error));
        OnClose(0);
        return;
    }
    m_readable = true;
}

void CMySocket::OnSend(int error) {
    if (error != 0) {
        ReportStatus(plat::Format("write error on %s: %d", m_name.c_str(), error));
        OnClose(0);
        return;
    }
    m_writable = true;
}

void CMySocket::DeliverPacket(PacketHeader* packet) {
    if (m_session) {
        m_session->OnPacket(packet);
    } else {
        Release(packet);
    }
}

void CMySocket::ReportStatus(const std::string& text) {
    if (m_session) {
        m_session->Status(text);
    }
}

void CMySocket::ReportClosed() {
    if (m_session) {
        m_session->OnConnectionClosed(this);
    }
}

void CMySocket::ReportOpened() {
    if (m_session) {
        m_session->OnConnectionOpened(this);
    }
}

void CMySocket::ReportAccepted(CMySocket* connection) {
    if (m_session) {
        m_session->AddConnection(connection);
    }
}

void CMySocket::LearnLocalAddress(CMySocket* connection) {
    if (m_session && m_session->m_host) {
        m_session->m_host->LearnLocalAddress(connection);
    }
}

CMySocket* CMySocket::NewConnection() {
    return new (std::nothrow) CMySocket();
}
