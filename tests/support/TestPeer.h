// CTestPeer: a stand-in for another program of a session, for tests. It speaks the packet format
// over a plain POSIX TCP socket, independently of the program's own packet and connection
// classes: it connects (or listens and accepts, to stand in for a server), sends connect requests,
// party announcements, deletions, text and data packets (honest or forged), and reads whole packets
// back with a time-out. Reading blocks in poll() for at most the time-out; when a pump is set (a
// test that runs the program in the same process), the peer polls in short slices and runs the pump
// between them, so the program's event loop keeps going while the peer waits. Ownership: owned by
// the test that makes it; closes its socket when destroyed. Threading: the test's main thread only.
#pragma once

#include <cstdint>
#include <functional>
#include <string>
#include <vector>

#include "net/PartyID.h"

struct ssl_st;
struct ssl_ctx_st;
struct bio_st;

// One packet as it came off the wire, with readers for the fields the tests look at.
struct TestPacket {
    std::vector<uint8_t> bytes;

    uint16_t Length() const { return U16(2); }
    uint16_t Type() const { return U16(4); }
    uint16_t Routing() const { return U16(6); }
    PartyID Source() const { return Id(8); }
    PartyID Dest() const { return Id(28); }
    uint16_t U16(size_t offset) const;
    PartyID Id(size_t offset) const;
    // The NUL-terminated text at the offset stored at 56 (types 1, 2, 11), cut at the packet end.
    std::string Text() const;
    // PKT_PARTY_ADDED: the kind code, the announced party's id and its nickname.
    uint16_t AddedKind() const { return U16(56); }
    PartyID AddedID() const;
    std::string AddedNick() const { return DescText(2); }
    // PKT_PARTY_DELETED: the id of the party that went away.
    PartyID DeletedID() const { return Id(56); }

private:
    std::string DescText(size_t field) const;
    std::string TextAt(size_t offset) const;
};

class CTestPeer {
public:
    enum : uint16_t {
        kConnectRequest = 1,
        kConnectFailed = 2,
        kConnectAccepted = 3,
        kPartyAdded = 4,
        kPartyDeleted = 5,
        kPartyText = 11,
        kPartyData = 12,
        kRouteDirect = 1,
        kRouteBroadcast = 2,
        kKindAvatar = 2,
    };

    CTestPeer();
    ~CTestPeer();
    CTestPeer(const CTestPeer&) = delete;
    CTestPeer& operator=(const CTestPeer&) = delete;

    // Connects to 127.0.0.1:port (or the given dotted address); false on failure or time-out.
    bool Connect(uint16_t port, const std::string& address = "127.0.0.1", int timeoutMs = 5000);
    void Close();
    // Closes abortively: the other end sees a reset instead of an orderly close.
    void Reset();
    // Ends the stream towards the program (an orderly half-close); reading goes on.
    bool FinishSending();
    bool IsOpen() const { return m_fd >= 0; }
    // The receive buffer Connect asks for (SO_RCVBUF), so that a peer that never reads fills
    // it soon; 0 leaves the system's.
    int m_receiveBuffer = 0;
    // The peer as a server: listens on 127.0.0.1:port, then takes the first connection that
    // comes in (the listening socket is closed once it has); false on failure or time-out.
    bool Listen(uint16_t port);
    bool Accept(int timeoutMs = 5000);

    // Run between poll slices while waiting (may be empty).
    std::function<void()> m_pump;
    // When set, Connect binds the socket to this local dotted address first (another address of
    // the loopback network, 127.0.0.2 say, stands for a second machine).
    std::string m_localAddress;
    // How long one poll slice waits, in milliseconds (0: the pump runs between polls that do
    // not wait, for a caller that wants answers at once and may spin meanwhile).
    int m_pumpSliceMs = 5;

    // Speaks TLS from here on, as a client of the connection made by Connect (OpenSSL directly,
    // over memory of its own; the server's certificate is taken as it is and its fingerprint
    // kept). False when the handshake fails or times out.
    bool StartTls(int timeoutMs = 5000);
    bool IsTls() const { return m_ssl != nullptr; }
    std::string m_tlsFingerprint;  // the server's certificate, as "AB:CD:..." (SHA-256)
    std::string m_tlsVersion;
    // Every byte as it crossed the wire, both ways, in order (with TLS: the records).
    std::string m_wire;

    // Raw bytes, for malformed input (with TLS: encrypted first).
    bool SendRaw(const void* data, size_t size);
    // With TLS: each packet a record of its own, all of them in one write to the socket.
    bool SendRecords(const std::vector<std::vector<uint8_t>>& packets);
    bool SendPacket(const std::vector<uint8_t>& packet) {
        return SendRaw(packet.data(), packet.size());
    }

    // Builders, written from the packet format. Every length is a multiple of 8.
    static std::vector<uint8_t> Header(size_t length, uint16_t type, uint16_t routing,
                                       const PartyID& source, const PartyID& dest);
    static std::vector<uint8_t> TextPacket(uint16_t type, uint16_t routing, const PartyID& source,
                                           const PartyID& dest, const std::string& text);
    // An avatar announcement: party description with nickname and fragment, then the trailer.
    static std::vector<uint8_t> AvatarAdded(const PartyID& sessionID, const PartyID& partyID,
                                            const std::string& nick,
                                            const std::string& fragment = "");
    static std::vector<uint8_t> PartyDeleted(const PartyID& sessionID, const PartyID& partyID);
    static std::vector<uint8_t> DataPacket(const PartyID& partyID, uint16_t format,
                                           const std::vector<uint8_t>& data);

    // Conveniences for the usual steps.
    bool SendConnectRequest(const std::string& sessionName, const PartyID& sessionID);
    // The same request with block written after the session name's NUL (the key=value entries
    // a client tells the server alone: "proof=...", "password=...", each ended by a NUL).
    bool SendConnectRequest(const std::string& sessionName, const PartyID& sessionID,
                            const std::string& block);
    bool SendAvatar(const PartyID& sessionID, const PartyID& partyID, const std::string& nick) {
        return SendPacket(AvatarAdded(sessionID, partyID, nick));
    }
    bool SendPartyDeleted(const PartyID& sessionID, const PartyID& partyID) {
        return SendPacket(PartyDeleted(sessionID, partyID));
    }
    // A text line as a party sends it: source and dest both the party's id.
    bool SendText(const PartyID& partyID, const std::string& text) {
        return SendPacket(TextPacket(kPartyText, kRouteBroadcast, partyID, partyID, text));
    }

    // Reads one whole packet; false on time-out, close or a malformed header.
    bool Receive(TestPacket& packet, int timeoutMs = 5000);
    // Reads packets until one of the type arrives (others are kept in m_skipped).
    bool ReceiveType(uint16_t type, TestPacket& packet, int timeoutMs = 5000);
    // True when no packet arrives within the time (the connection may stay open).
    bool ReceivesNothing(int timeoutMs);
    // True when the other end closes the connection within the time.
    bool WaitClosed(int timeoutMs = 5000);

    std::vector<TestPacket> m_skipped;
    // Every byte received, in order, for a search of everything the peer was sent.
    std::string m_capture;

private:
    // Waits until the socket is readable; false on time-out.
    bool WaitReadable(int64_t deadlineMs);
    // Reads exactly size bytes before the deadline; false on time-out or close.
    bool ReadExactly(uint8_t* data, size_t size, int64_t deadlineMs);

    // Sends bytes as they are, all of them; false when the connection fails.
    bool SendWire(const void* data, size_t size);
    // With TLS: sends what OpenSSL wrote; reads one recv's worth of records into it.
    bool FlushTls();
    bool ReceiveTls(int64_t deadlineMs);
    void EndTls();

    int m_fd = -1;
    int m_listenFd = -1;
    bool m_peerClosed = false;
    ssl_ctx_st* m_sslCtx = nullptr;
    ssl_st* m_ssl = nullptr;
    bio_st* m_tlsIn = nullptr;   // owned by m_ssl
    bio_st* m_tlsOut = nullptr;  // owned by m_ssl
};

// A session or party id of the session-file form: unknown host address, stamp and serial.
PartyID TestID(uint32_t stamp, uint32_t serial);
// An id with all five words set (a host address, a stamp, the serial and both spare words), so
// that a copy or comparison which leaves out any word shows.
PartyID WholeTestID(uint32_t serial);
