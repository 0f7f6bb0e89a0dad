// CMySocket: one TCP connection between two programs of a session, and also the listening
// socket of a server session. Adds to CSocket a bounded send queue (a ring of packets), the
// framing of the received byte stream into packets, the identity of the peer's session, and the
// status lines and messages of a connection's life. Notifications only set m_readable and
// m_writable; the session's idle service calls ReceiveStep and SendStep, one recv or send each.
// A receive step reads what the socket holds, up to kReceiveBufferSize bytes, into the one receive
// buffer of the loop, behind the start of a packet that the connection kept from its step before,
// and hands over every whole packet it holds then; the connection keeps only the start of a packet
// whose rest has not come. A send step gives the socket the packet under way and the ones queued
// behind it in one call; what the packets of one receive step make the session queue on each
// connection goes out in one such call at the end of the step (CSendBatch). The send ring starts
// small and grows as it fills, up to its limit. Every connection has a
// process-wide unique serial number, and every packet it receives remembers that serial in memory
// (in the header's reserved word), so that relaying can skip the very connection a packet arrived
// on. Ownership: owned by its session; until it is added, by its maker. The connection reports to
// its session through m_owner (a CConnectionOwner), which it does not own. A connection is closed
// once (OnClose): its session then takes it out of its list and destroys it on a later idle pass,
// never inside a step or notification of its own, so a connection is still there when whatever
// its reports ran has returned. Queued packets hold one reference each.
// Threading: main thread only.
#pragma once

#include <cstdint>
#include <memory>
#include <string>

#include "net/ConnectionOwner.h"
#include "net/Packet.h"
#include "net/PacketRef.h"
#include "net/PartyID.h"
#include "net/Socket.h"

class CTlsChannel;
class CTlsContext;

class CMySocket : public CSocket {
public:
    // The slots a ring may grow to as packets are queued (one stays empty: 999 packets), and
    // the slots it has at first and goes back to once drained.
    static constexpr int kRingSize = 1000;
    static constexpr int kRingStartSize = 8;
    // The most a ring grows to for what must arrive whole (MakeRoom).
    static constexpr int kRingMaxSize = 1 << 16;
    // The most one receive step reads: the bound that keeps one connection from holding the
    // thread while others wait. A packet of any length fits whole.
    static constexpr int kReceiveBufferSize = 64 * 1024;

    CMySocket();
    ~CMySocket() override;

    // Gives the connection a ring that may grow to n slots (n - 1 packets); false for fewer than
    // two (the connection then queues nothing).
    bool InitRing(int n);
    void SetPeerID(const PartyID& id) { m_peerID = id; }
    // Queues a packet (taking a reference) unless the connection is not open, the packet
    // arrived on this connection, or the ring is full (the newest packet is dropped).
    void SendPacket(PacketHeader* packet);
    // Lets the ring grow, up to kRingMaxSize slots, so that count more packets fit: what must
    // arrive whole (a joiner's announcements) is not cut by the drop-newest rule. The ring goes
    // back to its usual limit once it has drained. False when the room cannot be made.
    bool MakeRoom(int count);
    // The oldest queued packet with the reference it held, or none.
    CPacketRef NextPacket();
    // At most one recv, of kReceiveBufferSize bytes at most; every whole packet it completed goes
    // to the session. A step entered again while it runs (from a packet's handler or a status
    // line) returns at once.
    void ReceiveStep();
    // At most one send: the packet under way and those queued behind it. A send that failed in
    // SendQueuedNow is reported here, and the connection closes.
    void SendStep();
    // The same send at once, when nothing is under way (no packet waits for room on the socket):
    // a packet relayed to every connection goes out in one pass over them, not a step each. A
    // failure is kept for the next SendStep, since the caller may be going through connections.
    // While a receive step hands over its packets (a CSendBatch is open), the send waits for the
    // end of the step, so that everything the step gives this connection goes in one call.
    void SendQueuedNow();
    // While one lives, SendQueuedNow only notes the connection; the last batch to go sends what
    // every noted connection has queued, once each. A receive step opens one around its packets.
    class CSendBatch {
    public:
        CSendBatch();
        ~CSendBatch();
        CSendBatch(const CSendBatch&) = delete;
        CSendBatch& operator=(const CSendBatch&) = delete;
    };
    // The slots of the send ring as it stands (it grows as packets are queued).
    int RingSlots() const { return m_ringSize; }
    // The bytes of a packet's start that the connection keeps until its rest comes.
    int HeldTailBytes() const { return m_rxTailSize; }

    // The connection's serial number: unique in the process, never 0.
    uint32_t GetSerial() const { return m_serial; }
    // True when packet was received on this connection.
    bool ArrivedOn(const PacketHeader* packet) const;
    // The serial of the connection packet was received on; 0 for a packet built here.
    static uint32_t ArrivalOf(const PacketHeader* packet);
    // Asks the processor for what a relayed packet touches here, ahead of SendPacket and
    // SendQueuedNow: the connection (Prefetch) and, once that has come, its ring's next slot
    // (PrefetchRingSlot). A pass over every connection of a session mostly finds them out of
    // the cache, and a send gives the fetch the time it needs. Changes nothing.
    void Prefetch() const;
    void PrefetchRingSlot() const;
    // The number of packets in the send ring.
    int QueuedCount() const;
    // Ends the connection with one last packet (a refusal): what is queued is dropped, last is
    // queued, and once it has been written the connection closes gracefully, so the peer reads
    // it before the end. Meanwhile nothing more is queued and what arrives is read and dropped.
    void CloseAfterSending(PacketHeader* last);
    bool IsClosing() const { return m_closing; }
    // True once OnClose has run: the connection has ended and waits to be destroyed.
    bool IsClosed() const { return m_closed; }
    // Milliseconds since the connection object was made (for an accepted one: since the accept).
    int64_t AgeMs() const;
    // Milliseconds for which the receive buffer has held the start of a packet whose rest has
    // not come (since its first bytes, or since the last whole packet); 0 when none is under way.
    int64_t PartialPacketAgeMs() const;
    // How many times a receive step found nothing waiting: it changes once the bytes that had
    // arrived are all read.
    uint32_t GetEmptyReads() const { return m_emptyReads; }

    bool OnHostResolved(int error, int length) override;
    bool OnConnect(int error) override;
    bool OnAccept(int error, CSocket* newSocket) override;
    // Ends the connection: "disconnected from" and the session's ReportClosed, once; a second
    // call does nothing.
    void OnClose(int error) override;
    // The peer closed. During a receive step (from a nested loop under a packet's handler), the
    // step first hands over the packets it holds, then closes.
    void OnPeerClosed(int error) override;
    void OnReceive(int error) override;
    void OnSend(int error) override;

    // The owner that hears of the connection's packets and life (its session); not owned.
    CConnectionOwner* GetOwner() const { return m_owner; }
    void SetOwner(CConnectionOwner* owner) { m_owner = owner; }
    // The session id of the program at the other end, once its handshake has said it.
    const PartyID& GetPeerID() const { return m_peerID; }
    // The session name that a client's connection asks for once it is open.
    const std::string& GetRequestName() const { return m_requestName; }
    void SetRequestName(const std::string& name) { m_requestName = name; }
    // What the notifications have reported and the steps not yet used up: a receive step or a
    // send step has something to do.
    bool IsReadable() const { return m_readable; }
    bool IsWritable() const { return m_writable; }
    // Set on a connection that the session makes by itself (an automatic reconnect): a failed
    // look-up or connect is then a status line, not a message box the user must answer.
    bool IsQuiet() const { return m_quiet; }
    // On a server: the proof of identity the connection's request carried (empty: none), and
    // when it was admitted to its session (seconds since 1970; 0 before).
    const std::string& GetIdentityProof() const { return m_identityProof; }
    void SetIdentityProof(std::string proof) { m_identityProof = std::move(proof); }
    int64_t GetAdmittedAt() const { return m_admittedAt; }
    void SetAdmittedAt(int64_t seconds) { m_admittedAt = seconds; }
    void SetQuiet(bool quiet) { m_quiet = quiet; }

    // TLS. A client's connection is given its channel before it connects; a listening socket the
    // context that each connection it accepts makes its channel over (not owned). Until the
    // handshake has finished nothing but the handshake is read or written, and a client's
    // connection opens (ReportOpened) only then; afterwards the steps read and write through the
    // channel, and the connection is like any other: the same framing, ring and limits.
    void UseTls(std::unique_ptr<CTlsChannel> channel);
    void AcceptTls(const CTlsContext* context) { m_tlsAccept = context; }
    // The channel of an encrypted connection; null for a plain one.
    const CTlsChannel* GetTls() const { return m_tls.get(); }
    bool IsEncrypted() const { return m_tls != nullptr; }
    // True once an encrypted connection's handshake has finished (a plain one: always).
    bool IsEstablished() const;

protected:
    // What the connection tells its owner. Each default calls the owner, when there is one; a
    // test subclass overrides them to watch the connection alone.
    virtual void DeliverPacket(CPacketRef packet);       // m_owner->OnPacket
    virtual void ReportStatus(const std::string& text);  // m_owner->Status
    // A line that the peer caused (its doing, or the life of its connection).
    virtual void ReportPeerStatus(PeerLine kind, const std::string& text);  // m_owner->PeerStatus
    virtual void ReportClosed();  // m_owner->OnConnectionClosed
    virtual void ReportOpened();  // m_owner->OnConnectionOpened
    virtual void ReportAccepted(std::unique_ptr<CMySocket> connection);  // m_owner->AddConnection
    virtual void LearnLocalAddress(CMySocket* connection);  // m_owner->LearnLocalAddress
    // Makes the object for an incoming connection, or none (the accept is then refused).
    virtual std::unique_ptr<CMySocket> NewConnection();

private:
    CConnectionOwner* m_owner = nullptr;
    PartyID m_peerID;
    std::string m_requestName;
    bool m_readable = false;
    bool m_writable = false;
    bool m_quiet = false;
    std::string m_identityProof;
    int64_t m_admittedAt = 0;

    // One send of the packet under way and those queued behind it; 0, or the error of a send
    // that failed for another reason than a full socket.
    int Transmit();
    // Moves the queued packets into a ring of size slots (at least one more than they need).
    bool ResizeRing(int size);
    // A look-up or connect that failed: closes the connection and shows text in a message box,
    // or as a status line when the connection is quiet.
    void FailStart(std::string text);
    // What a receive step reads: plain bytes from the socket, or from the TLS channel after at
    // most one recv of records into it. As plat::Recv, with the error in error; sets
    // m_moreOnSocket when the step may go on without a new notification.
    int ReadStream(unsigned char* into, int room, int& error);
    // A receive step while a TLS handshake is under way.
    void HandshakeStep();
    // Sends what the TLS channel has for the peer, until it is all gone or the socket is full;
    // 0, or the error of a send that failed for another reason.
    int FlushTls();
    bool HasTlsOutput() const;
    // Lets go of the packets that count bytes of the packet under way and those behind it
    // covered, as a send of them that took count bytes.
    void ReleaseSent(int count);
    // Nothing is left to send: the ring goes back to its first size and usual limit.
    void Drained();

    std::unique_ptr<CPacketRef[]> m_ring;
    int m_ringSize = 0;        // the slots it has
    int m_ringLimit = 0;       // the slots it may grow to
    int m_ringUsualLimit = 0;  // the limit InitRing gave, which a drained ring goes back to
    int m_ringWrite = 0;
    int m_ringRead = 0;
    bool m_inReceive = false;
    // The start of a packet whose rest has not come yet (less than one packet), or none.
    std::unique_ptr<unsigned char[]> m_rxTail;
    int m_rxTailSize = 0;
    bool m_moreOnSocket = false;  // reported readable, or the last recv took all it could
    bool m_peerClosed = false;    // closed by the peer during a receive step
    bool m_sendNoted = false;     // noted by an open CSendBatch
    uint32_t m_emptyReads = 0;
    int64_t m_partialSinceMs = -1;  // when the bytes now buffered began to arrive; -1: none
    bool m_inSend = false;
    int m_sendError = 0;  // of a send SendQueuedNow made, for the next SendStep to report
    bool m_closing = false;
    bool m_closed = false;  // OnClose has run
    CPacketRef m_txPacket;
    const unsigned char* m_txPtr = nullptr;
    int m_txLeft = 0;
    uint32_t m_serial;
    int64_t m_createdMs;
    // The listening socket's reports of failed accepts: at most one status line a second, which
    // counts the failures it did not show.
    int64_t m_lastAcceptReportMs = 0;
    bool m_acceptReported = false;
    int m_acceptFailuresUnreported = 0;
    std::unique_ptr<CTlsChannel> m_tls;
    const CTlsContext* m_tlsAccept = nullptr;
};
