#include "net/MySocket.h"

#include <arpa/inet.h>
#include <sys/uio.h>

#include <algorithm>
#include <cstddef>
#include <cstring>
#include <utility>
#include <vector>

#include "net/Packet.h"
#include "net/TlsChannel.h"
#include "os/Clock.h"
#include "os/Format.h"
#include "os/MessageBox.h"
#include "sockets/SocketCalls.h"
#include "sockets/SocketErrors.h"

static_assert(sizeof(PacketHeader) == kPacketHeaderSize, "headers are framed whole");

namespace {

uint32_t g_lastSerial = 0;

// The receive buffer of the loop: room for one step's read behind the start of a packet that a
// connection kept. Made by the first receive step. While a step hands over its packets the buffer
// is theirs; a step of another connection run meanwhile (from inside a packet's handler) reads
// into a buffer of its own.
constexpr size_t kRxBufferBytes = CMySocket::kReceiveBufferSize + kPacketMaxLength;
std::unique_ptr<unsigned char[]> g_rxBuffer;
bool g_rxBufferBusy = false;

// The open send batches, and the connections whose sends wait for the last of them to close.
int g_sendBatches = 0;
std::vector<CMySocket*> g_sendsNoted;

constexpr int64_t kAcceptReportIntervalMs = 1000;

// An encrypted connection's records are received here, a recv at a time, and handed to its
// channel at once; its plain bytes are gathered here to be encrypted in one call. One thread:
// one buffer of each for every connection.
constexpr int kTlsReceiveSize = 16 * 1024 + 512;  // a whole record with its overhead
unsigned char g_tlsReceive[kTlsReceiveSize];
std::vector<unsigned char>& TlsPlainBuffer() {
    static std::vector<unsigned char> buffer;
    return buffer;
}
// The most plain bytes one send step encrypts: what then waits for the socket in the channel,
// at the most, besides the ring.
constexpr size_t kTlsBatchBytes = 64 * 1024;
// The error a step hands on for a failure it has already reported in its own words.
constexpr int kFailureReported = -1;
// A drained ring of more slots than this goes back to its first size: a member that had a burst
// once does not keep the room for it.
constexpr int kRingKeepSize = 64;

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

// Sets a flag for as long as it lives, and gives it back its old value when it goes.
class CFlagScope {
public:
    CFlagScope(bool& flag, bool value) : m_flag(flag), m_old(flag) { m_flag = value; }
    ~CFlagScope() { m_flag = m_old; }
    CFlagScope(const CFlagScope&) = delete;
    CFlagScope& operator=(const CFlagScope&) = delete;

private:
    bool& m_flag;
    const bool m_old;
};

}  // namespace

CMySocket::CMySocket()
    : m_peerID(NullPartyID()), m_serial(NextSerial()), m_createdMs(plat::MonotonicMs()) {}

CMySocket::~CMySocket() {
    if (m_sendNoted) {
        std::erase(g_sendsNoted, this);
    }
}

CMySocket::CSendBatch::CSendBatch() {
    ++g_sendBatches;
}

CMySocket::CSendBatch::~CSendBatch() {
    if (--g_sendBatches > 0) {
        return;
    }
    // A send may note nothing more here (no batch is open), and fails only into m_sendError.
    std::vector<CMySocket*> noted;
    noted.swap(g_sendsNoted);
    for (CMySocket* connection : noted) {
        connection->m_sendNoted = false;
        connection->SendQueuedNow();
    }
    if (g_sendsNoted.empty()) {
        noted.clear();
        g_sendsNoted.swap(noted);  // keeps its room for the next batch
    }
}

bool CMySocket::InitRing(int n) {
    m_ring.reset();
    m_ringSize = 0;
    m_ringLimit = 0;
    m_ringUsualLimit = 0;
    m_ringWrite = 0;
    m_ringRead = 0;
    if (n <= 1) {
        return false;
    }
    m_ringSize = std::min(n, kRingStartSize);
    m_ring = std::make_unique<CPacketRef[]>(static_cast<size_t>(m_ringSize));
    m_ringLimit = n;
    m_ringUsualLimit = n;
    return true;
}

bool CMySocket::ResizeRing(int size) {
    const int queued = QueuedCount();
    if (size <= queued) {
        return false;
    }
    auto ring = std::make_unique<CPacketRef[]>(static_cast<size_t>(size));
    for (int i = 0; i < queued; ++i) {
        ring[i] = NextPacket();
    }
    m_ring = std::move(ring);
    m_ringSize = size;
    m_ringRead = 0;
    m_ringWrite = queued;
    return true;
}

bool CMySocket::MakeRoom(int count) {
    if (!m_ring || count < 0) {
        return false;
    }
    // One slot always stays empty.
    const long needed = static_cast<long>(QueuedCount()) + count + 1;
    if (needed <= m_ringLimit) {
        return true;
    }
    if (needed > kRingMaxSize) {
        return false;
    }
    m_ringLimit = static_cast<int>(needed);  // the ring grows to it as the packets come
    return true;
}

bool CMySocket::ArrivedOn(const PacketHeader* packet) const {
    return packet && ArrivalSerial(packet) == m_serial;
}

uint32_t CMySocket::ArrivalOf(const PacketHeader* packet) {
    return packet ? ArrivalSerial(packet) : 0;
}

void CMySocket::Prefetch() const {
    constexpr size_t kLine = 64;
    const char* self = reinterpret_cast<const char*>(this);
    for (size_t at = 0; at < sizeof(CMySocket); at += kLine) {
        __builtin_prefetch(self + at);
    }
}

void CMySocket::PrefetchRingSlot() const {
    if (m_ring) {
        __builtin_prefetch(&m_ring[m_ringWrite], 1);
    }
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
    int next = m_ringWrite + 1;
    if (next == m_ringSize) {
        next = 0;
    }
    if (next == m_ringRead && m_ringSize < m_ringLimit) {
        // Full as it stands: twice the slots, up to the limit.
        if (ResizeRing(static_cast<int>(std::min<long>(2L * m_ringSize, m_ringLimit)))) {
            next = m_ringWrite + 1;
        }
    }
    if (next != m_ringRead) {
        m_ring[m_ringWrite] = CPacketRef::Share(packet);
        m_ringWrite = next;
    }  // else full: the newest packet is dropped, the queued ones stay
    OnSend(0);
}

void CMySocket::CloseAfterSending(PacketHeader* last) {
    if (m_closing) {
        return;
    }
    while (NextPacket()) {
    }
    SendPacket(last);
    m_closing = true;
    m_writable = true;  // the send step closes the connection once the queue is empty
}

CPacketRef CMySocket::NextPacket() {
    if (!m_ring || m_ringRead == m_ringWrite) {
        return CPacketRef();
    }
    CPacketRef packet = std::move(m_ring[m_ringRead]);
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
    const CFlagScope busy(m_inReceive, true);
    if (m_tls && !m_tls->IsEstablished()) {
        HandshakeStep();
        return;
    }
    std::unique_ptr<unsigned char[]> own;
    unsigned char* buffer = nullptr;
    if (!g_rxBufferBusy) {
        if (!g_rxBuffer) {
            g_rxBuffer = std::make_unique_for_overwrite<unsigned char[]>(kRxBufferBytes);
        }
        buffer = g_rxBuffer.get();
    } else {
        own = std::make_unique_for_overwrite<unsigned char[]>(kRxBufferBytes);
        buffer = own.get();
    }
    const CFlagScope inUse(g_rxBufferBusy, true);

    // The start of a packet kept from the step before goes first; the read comes behind it.
    const bool hadStart = m_rxTailSize > 0;
    int end = m_rxTailSize;
    if (end > 0) {
        std::memcpy(buffer, m_rxTail.get(), static_cast<size_t>(end));
    }
    const int room = kReceiveBufferSize;
    int error = 0;
    const int n = ReadStream(buffer + end, room, error);
    if (n == plat::kSocketFailed) {
        // A TLS record not yet whole, with more of it on the socket: the step goes on.
        m_readable = m_moreOnSocket;
        if (error == plat::kSockErrWouldBlock) {
            if (m_peerClosed) {
                m_readable = false;
                OnClose(0);  // what the channel held was no packet: the peer's close stands
                return;
            }
            if (!m_moreOnSocket) {
                ++m_emptyReads;
            }
            return;  // the kept start stays kept
        }
        m_readable = false;
        if (error != kFailureReported) {
            ReportPeerStatus(
                PeerLine::kLife,
                plat::WithErrorWords(plat::Format("read error on %s: %d", m_name.c_str(), error),
                                     error));
        }
        OnClose(0);
        return;
    }
    if (n == 0) {
        m_readable = false;
        OnClose(0);
        return;
    }
    m_rxTail.reset();
    m_rxTailSize = 0;
    end += n;
    m_readable = m_moreOnSocket;  // ReadStream said whether more waits

    // Every whole packet goes to the session; what they make it queue on each connection leaves
    // in one send there, once the last of them has been handled.
    const CSendBatch batch;
    int start = 0;
    while (end - start >= kPacketHeaderSize) {
        uint16_t lengthNet;
        std::memcpy(&lengthNet, buffer + start + offsetof(PacketHeader, length), sizeof(lengthNet));
        const int length = ntohs(lengthNet);
        if (length < kPacketMinLength || length > kPacketMaxLength) {
            ReportPeerStatus(PeerLine::kGarbled,
                             plat::Format("garbled header from %s", m_name.c_str()));
            OnClose(0);
            return;
        }
        if (end - start < length) {
            break;
        }
        CPacketRef packet = AllocPacket(static_cast<size_t>(length));
        if (!packet) {
            ReportPeerStatus(PeerLine::kLife, plat::Format("no memory for %d bytes from %s", length,
                                                           m_name.c_str()));
            OnClose(0);
            return;
        }
        std::memcpy(packet.Get(), buffer + start, static_cast<size_t>(length));
        start += length;
        StampArrival(packet.Get(), m_addr.sin_addr.s_addr);
        SetArrivalSerial(packet.Get(), m_serial);
        if (m_closing) {
            continue;  // a connection on its way out is heard no more
        }
        // The session may close the connection while it handles the packet: nothing more is
        // done then.
        DeliverPacket(std::move(packet));
        if (m_closed || m_socket == -1) {
            return;
        }
    }
    if (start < end) {
        // Less than one packet: the connection keeps it until the rest comes. It has been under
        // way since its first bytes came, this step's unless it was kept from before.
        if (start > 0 || !hadStart || m_partialSinceMs < 0) {
            m_partialSinceMs = plat::MonotonicMs();
        }
        m_rxTailSize = end - start;
        m_rxTail =
            std::make_unique_for_overwrite<unsigned char[]>(static_cast<size_t>(m_rxTailSize));
        std::memcpy(m_rxTail.get(), buffer + start, static_cast<size_t>(m_rxTailSize));
    }
    if (m_peerClosed) {
        // The peer's close came while the packets were handed over.
        m_readable = false;
        OnClose(0);
        return;
    }
    if (!m_moreOnSocket) {
        ++m_emptyReads;  // everything that had arrived has been handed over
    }
}

int64_t CMySocket::PartialPacketAgeMs() const {
    if (m_rxTailSize == 0 || m_partialSinceMs < 0) {
        return 0;
    }
    return plat::MonotonicMs() - m_partialSinceMs;
}

void CMySocket::SendStep() {
    if (m_inSend) {
        return;
    }
    const CFlagScope busy(m_inSend, true);
    int error = m_sendError;
    m_sendError = 0;
    if (error == 0 && !m_txPacket && QueuedCount() == 0 && !HasTlsOutput()) {
        m_writable = false;
    } else if (error == 0) {
        error = Transmit();
    }
    if (error != 0) {
        m_writable = false;
        if (error == kFailureReported) {
            ReportPeerStatus(PeerLine::kLife,
                             plat::Format("TLS error on %s: %s", m_name.c_str(),
                                          m_tls ? m_tls->GetProblem().c_str() : "unknown"));
        } else {
            ReportPeerStatus(
                PeerLine::kLife,
                plat::WithErrorWords(plat::Format("write error on %s: %d", m_name.c_str(), error),
                                     error));
        }
        OnClose(0);
        return;
    }
    if (m_closing && !m_txPacket && QueuedCount() == 0 && !HasTlsOutput()) {
        // The last packet is with the system: a graceful close lets it reach the peer.
        m_writable = false;
        if (m_tls) {
            // The peer's TLS reads the end as an end, not as a cut; if the socket has no room
            // for the alert, the close says it as well.
            m_tls->Shutdown();
            FlushTls();
        }
        CloseGraceful();
        OnClose(0);
    }
}

void CMySocket::SendQueuedNow() {
    if (m_inSend || m_closing || m_closed || m_txPacket || m_sendError != 0 || QueuedCount() == 0 ||
        HasTlsOutput() || !IsEstablished()) {
        return;
    }
    if (g_sendBatches > 0) {
        if (!m_sendNoted) {
            m_sendNoted = true;
            g_sendsNoted.push_back(this);
        }
        return;
    }
    const CFlagScope busy(m_inSend, true);
    const int error = Transmit();
    if (error != 0) {
        // Reported, and the connection closed, by the next send step: the caller may be going
        // through the session's connections.
        m_sendError = error;
        m_writable = true;
    }
}

int CMySocket::Transmit() {
    if (m_tls) {
        // Records made before go first; plain bytes are encrypted only once they are gone, so
        // that what waits for the socket is one batch at the most, and the ring stays the bound.
        const int error = FlushTls();
        if (error != 0) {
            return error;
        }
        if (HasTlsOutput() || !m_tls->IsEstablished()) {
            m_writable = false;  // until the socket has room, or the handshake is done
            return 0;
        }
    }
    if (!m_txPacket) {
        m_txPacket = NextPacket();
        if (!m_txPacket) {
            return 0;
        }
        m_txPtr = reinterpret_cast<const unsigned char*>(m_txPacket.Get());
        m_txLeft = GetLength(m_txPacket.Get());
    }
    // The packet under way and, behind it, the queued ones, as far as one call takes them.
    constexpr int kBatchPackets = 128;
    constexpr size_t kBatchBytes = 256 * 1024;
    iovec parts[kBatchPackets];
    parts[0].iov_base = const_cast<unsigned char*>(m_txPtr);
    parts[0].iov_len = static_cast<size_t>(m_txLeft);
    int count = 1;
    size_t total = parts[0].iov_len;
    const size_t batchBytes = m_tls ? kTlsBatchBytes : kBatchBytes;
    for (int slot = m_ringRead; slot != m_ringWrite && count < kBatchPackets && total < batchBytes;
         slot = slot + 1 == m_ringSize ? 0 : slot + 1) {
        parts[count].iov_base = m_ring[slot].Get();
        parts[count].iov_len = GetLength(m_ring[slot].Get());
        total += parts[count].iov_len;
        ++count;
    }
    if (m_tls) {
        // The batch becomes records in one call; all of it is taken, then sent as far as the
        // socket takes it.
        std::vector<unsigned char>& plain = TlsPlainBuffer();
        plain.resize(total);
        size_t at = 0;
        for (int i = 0; i < count; ++i) {
            std::memcpy(plain.data() + at, parts[i].iov_base, parts[i].iov_len);
            at += parts[i].iov_len;
        }
        if (!m_tls->Write(plain.data(), static_cast<int>(total))) {
            return kFailureReported;
        }
        ReleaseSent(static_cast<int>(total));
        const int error = FlushTls();
        if (error != 0) {
            return error;
        }
        if (HasTlsOutput()) {
            m_writable = false;  // the write notification comes when the socket has room
        } else if (QueuedCount() == 0) {
            Drained();
        }
        return 0;
    }
    const int n =
        count == 1 ? plat::Send(m_socket, m_txPtr, m_txLeft) : plat::Send(m_socket, parts, count);
    if (n == plat::kSocketFailed) {
        const int error = plat::GetSocketError();
        if (error == plat::kSockErrWouldBlock) {
            m_writable = false;  // until the socket reports room again
            return 0;
        }
        return error;
    }
    ReleaseSent(n);
    if (!m_txPacket && QueuedCount() == 0) {
        Drained();
    }
    return 0;
}

void CMySocket::Drained() {
    // Everything has gone: nothing to write until the next packet is queued.
    m_writable = false;
    // A ring grown for a burst or a join goes back to its first size and usual limit.
    m_ringLimit = m_ringUsualLimit;
    if (m_ringSize > kRingKeepSize) {
        ResizeRing(kRingStartSize);
    }
}

void CMySocket::ReleaseSent(int count) {
    // Let go of every packet that went out whole; the first one that did not is under way.
    int sent = count;
    while (m_txPacket && sent >= m_txLeft) {
        sent -= m_txLeft;
        m_txPacket.Reset();
        m_txPtr = nullptr;
        m_txLeft = 0;
        if (sent > 0) {
            m_txPacket = NextPacket();  // the next part of the same call
            if (!m_txPacket) {
                break;
            }
            m_txPtr = reinterpret_cast<const unsigned char*>(m_txPacket.Get());
            m_txLeft = GetLength(m_txPacket.Get());
        }
    }
    if (m_txPacket) {
        m_txPtr += sent;
        m_txLeft -= sent;
    }
}

void CMySocket::UseTls(std::unique_ptr<CTlsChannel> channel) {
    m_tls = std::move(channel);
}

bool CMySocket::IsEstablished() const {
    return !m_tls || m_tls->IsEstablished();
}

bool CMySocket::HasTlsOutput() const {
    return m_tls && m_tls->OutputSize() > 0;
}

int CMySocket::FlushTls() {
    while (m_tls && m_tls->OutputSize() > 0) {
        const int n = plat::Send(m_socket, m_tls->OutputData(), m_tls->OutputSize());
        if (n == plat::kSocketFailed) {
            const int error = plat::GetSocketError();
            // A full socket: the send armed the write notification, and the rest waits for it.
            return error == plat::kSockErrWouldBlock ? 0 : error;
        }
        m_tls->Consume(n);
    }
    return 0;
}

int CMySocket::ReadStream(unsigned char* into, int room, int& error) {
    if (!m_tls) {
        const int n = plat::Recv(m_socket, into, room);
        if (n == plat::kSocketFailed) {
            error = plat::GetSocketError();
            m_moreOnSocket = false;
            return n;
        }
        // A stream gives what it holds: a short read leaves it empty, and the next data brings a
        // new read notification.
        m_moreOnSocket = n == room;
        return n;
    }
    // Records are received only when the channel has worked through what it holds, so that what
    // waits in it stays one receive's worth.
    if (!m_tls->HasInput()) {
        const int n = plat::Recv(m_socket, g_tlsReceive, kTlsReceiveSize);
        if (n == plat::kSocketFailed) {
            error = plat::GetSocketError();
            m_moreOnSocket = false;
            return n;
        }
        if (n == 0) {
            return 0;
        }
        if (!m_tls->Feed(g_tlsReceive, n)) {
            ReportPeerStatus(PeerLine::kLife,
                             plat::Format("no memory for %d bytes from %s", n, m_name.c_str()));
            error = kFailureReported;
            return plat::kSocketFailed;
        }
        m_moreOnSocket = n == kTlsReceiveSize;
    }
    // Every record that is whole now, as far as the room goes.
    int got = 0;
    int last = CTlsChannel::kNeedMore;
    while (got < room && (last = m_tls->Read(into + got, room - got)) > 0) {
        got += last;
    }
    if (HasTlsOutput()) {
        m_writable = true;  // reading made something for the peer: the send step takes it
    }
    if (got > 0 || last == CTlsChannel::kNeedMore) {
        // What the channel still holds is read by the next step, with no notification to wait
        // for.
        m_moreOnSocket = m_moreOnSocket || m_tls->HasInput();
        if (got > 0) {
            return got;
        }
        error = plat::kSockErrWouldBlock;
        return plat::kSocketFailed;
    }
    if (last == CTlsChannel::kClosed) {
        return 0;  // the peer's TLS said it ends: as a close of the stream
    }
    ReportPeerStatus(PeerLine::kLife, plat::Format("TLS error on %s: %s", m_name.c_str(),
                                                   m_tls->GetProblem().c_str()));
    error = kFailureReported;
    return plat::kSocketFailed;
}

void CMySocket::HandshakeStep() {
    if (!m_tls->HasInput()) {
        const int n = plat::Recv(m_socket, g_tlsReceive, kTlsReceiveSize);
        if (n == plat::kSocketFailed) {
            const int error = plat::GetSocketError();
            m_readable = false;
            m_moreOnSocket = false;
            if (error == plat::kSockErrWouldBlock) {
                return;
            }
            ReportPeerStatus(
                PeerLine::kLife,
                plat::WithErrorWords(plat::Format("read error on %s: %d", m_name.c_str(), error),
                                     error));
            OnClose(0);
            return;
        }
        if (n == 0) {
            m_readable = false;
            ReportPeerStatus(
                PeerLine::kLife,
                plat::Format("TLS handshake with %s failed: closed by the peer", m_name.c_str()));
            OnClose(0);
            return;
        }
        if (!m_tls->Feed(g_tlsReceive, n)) {
            m_readable = false;
            ReportPeerStatus(PeerLine::kLife,
                             plat::Format("no memory for %d bytes from %s", n, m_name.c_str()));
            OnClose(0);
            return;
        }
        m_moreOnSocket = n == kTlsReceiveSize;
    }
    const CTlsChannel::Progress progress = m_tls->Handshake();
    if (HasTlsOutput()) {
        m_writable = true;
    }
    if (progress == CTlsChannel::Progress::kFailed) {
        m_readable = false;
        ReportPeerStatus(PeerLine::kLife,
                         plat::Format("TLS handshake with %s failed: %s", m_name.c_str(),
                                      m_tls->GetProblem().c_str()));
        if (m_closed) {
            return;
        }
        FlushTls();  // the alert that says why, as far as the socket takes it
        OnClose(0);
        return;
    }
    m_readable = m_moreOnSocket || m_tls->HasInput();
    if (progress == CTlsChannel::Progress::kMore) {
        return;
    }
    ReportPeerStatus(PeerLine::kLife, plat::Format("encrypted connection with %s (%s)",
                                                   m_name.c_str(), m_tls->GetVersion().c_str()));
    if (m_closed) {
        return;
    }
    if (m_state == STATE_CONNECTED) {
        ReportOpened();  // a client's connection is open now: its request may go
    }
}

bool CMySocket::OnHostResolved(int error, int length) {
    if (m_state == STATE_IDLE) {
        // An outgoing connection: the look-up of the host it connects to.
        if (!CSocket::OnHostResolved(error, length)) {
            const int failure = plat::GetSocketError();
            FailStart(plat::WithErrorWords(
                plat::Format("Couldn't find %s: %d", m_name.c_str(), failure), failure));
            return false;
        }
        // A stream connect here always finishes later, by notification (the system reports it
        // as in progress even on loopback), so OnConnect has not run when Connect returns true.
        if (!Connect(true)) {
            const int failure = plat::GetSocketError();
            FailStart(plat::WithErrorWords(
                plat::Format("Couldn't request connection to %s: %d", m_name.c_str(), failure),
                failure));
            return false;
        }
        ReportStatus("waiting to connect.");
        return true;
    }
    if (m_state == STATE_OPEN) {
        // The reverse look-up of an accepted peer: only its name changes.
        if (CSocket::OnHostResolved(error, length)) {
            ReportPeerStatus(PeerLine::kLife, plat::Format("remote is %s", m_name.c_str()));
        }
        return true;
    }
    // Any other state: the look-up is over, and its answer concerns nothing here.
    m_task = 0;
    return true;
}

bool CMySocket::OnConnect(int error) {
    if (CSocket::OnConnect(error)) {
        // Whoever hears of a step may close the connection there; a closed one goes no further.
        ReportStatus(plat::Format("connected to %s", m_name.c_str()));
        if (m_closed) {
            return true;
        }
        LearnLocalAddress(this);
        if (m_closed) {
            return true;
        }
        if (m_tls) {
            // The client speaks first: its hello goes with the next send step, and the
            // connection opens once the handshake is done.
            if (m_tls->Handshake() == CTlsChannel::Progress::kFailed) {
                ReportPeerStatus(PeerLine::kLife,
                                 plat::Format("TLS handshake with %s failed: %s", m_name.c_str(),
                                              m_tls->GetProblem().c_str()));
                OnClose(0);
                return true;
            }
            m_writable = true;
            return true;
        }
        ReportOpened();
        return true;
    }
    const int failure = plat::GetSocketError();
    FailStart(plat::WithErrorWords(
        plat::Format("Couldn't connect to %s: %d", m_name.c_str(), failure), failure));
    return false;
}

bool CMySocket::OnAccept(int error, CSocket* newSocket) {
    (void)newSocket;  // the listening connection makes its own
    std::unique_ptr<CMySocket> connection = NewConnection();
    if (!connection) {
        ReportStatus("out of memory for CMySocket");
        CSocket::OnAccept(error, nullptr);
        return false;
    }
    connection->m_owner = m_owner;
    connection->InitRing(kRingSize);
    if (m_tlsAccept != nullptr) {
        connection->m_tls = CTlsChannel::ForServer(*m_tlsAccept);
        if (!connection->m_tls) {
            ReportStatus("out of memory for a TLS connection");
            connection.reset();
            CSocket::OnAccept(error, nullptr);
            return false;
        }
    }
    if (!CSocket::OnAccept(error, connection.get())) {
        const int failure = plat::GetSocketError();
        connection.reset();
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
        ReportStatus(plat::WithErrorWords(line, failure));
        return false;
    }
    connection->ReportPeerStatus(
        PeerLine::kLife, plat::Format("accepted connection from %s", connection->m_name.c_str()));
    connection->ResolvePeer();
    LearnLocalAddress(connection.get());
    ReportAccepted(std::move(connection));  // the owner's from here on
    return true;
}

void CMySocket::OnClose(int error) {
    (void)error;  // not shown: every close reads the same
    if (m_closed) {
        return;  // closed once only, also when closed again while its close is reported
    }
    m_closed = true;
    ReportPeerStatus(PeerLine::kLife, plat::Format("disconnected from %s", m_name.c_str()));
    ReportClosed();
}

void CMySocket::OnPeerClosed(int error) {
    if (error == 0 && m_inReceive && (m_state == STATE_OPEN || m_state == STATE_CONNECTED)) {
        m_peerClosed = true;
        return;
    }
    if (error == 0 && m_tls && IsEstablished() && m_tls->HasInput() &&
        (m_state == STATE_OPEN || m_state == STATE_CONNECTED)) {
        // What the channel still holds goes to the session first; that step then closes.
        m_peerClosed = true;
        m_readable = true;
        return;
    }
    OnClose(error);
}

void CMySocket::OnReceive(int error) {
    if (error != 0) {
        ReportPeerStatus(PeerLine::kLife,
                         plat::WithErrorWords(
                             plat::Format("read error on %s: %d", m_name.c_str(), error), error));
        OnClose(0);
        return;
    }
    m_moreOnSocket = true;  // whatever the buffer holds, the socket has more
    m_readable = true;
}

void CMySocket::OnSend(int error) {
    if (error != 0) {
        ReportPeerStatus(PeerLine::kLife,
                         plat::WithErrorWords(
                             plat::Format("write error on %s: %d", m_name.c_str(), error), error));
        OnClose(0);
        return;
    }
    m_writable = true;
}

void CMySocket::DeliverPacket(CPacketRef packet) {
    if (m_owner) {
        m_owner->OnPacket(std::move(packet));
    }
}

void CMySocket::ReportStatus(const std::string& text) {
    if (m_owner) {
        m_owner->Status(text);
    }
}

void CMySocket::ReportPeerStatus(PeerLine kind, const std::string& text) {
    if (m_owner) {
        m_owner->PeerStatus(this, kind, text);
    }
}

void CMySocket::FailStart(std::string text) {
    if (m_quiet) {
        // No box to answer: the line is shown while the connection still stands, then it closes.
        ReportStatus(text);
        OnClose(0);
        return;
    }
    // The box comes after the close, so that its nested loop never meets a half-failed
    // connection.
    OnClose(0);
    plat::MessageBox(text);
}

void CMySocket::ReportClosed() {
    if (m_owner) {
        m_owner->OnConnectionClosed(this);
    }
}

void CMySocket::ReportOpened() {
    if (m_owner) {
        m_owner->OnConnectionOpened(this);
    }
}

void CMySocket::ReportAccepted(std::unique_ptr<CMySocket> connection) {
    if (m_owner) {
        m_owner->AddConnection(std::move(connection));
    }
}

void CMySocket::LearnLocalAddress(CMySocket* connection) {
    if (m_owner) {
        m_owner->LearnLocalAddress(connection);
    }
}

std::unique_ptr<CMySocket> CMySocket::NewConnection() {
    return std::make_unique<CMySocket>();
}
