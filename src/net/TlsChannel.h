// CTlsChannel: one end of a TLS session over memory: the connection feeds it the bytes it
// received (Feed) and sends what it gives out (Output, Consume); no socket is touched here, so
// the channel never blocks and never waits for anything but its caller. The handshake runs
// first (Handshake, called again with each feed until it is done); after it, Read gives the
// peer's plain bytes and Write turns plain bytes into records. Whatever a call makes for the
// peer (handshake messages, alerts, records) waits in the output until it is consumed. Input is
// bounded by its caller: it feeds only while HasInput is false.
// Ownership: owned by its connection; the context it was made over must outlive it.
// Threading: main thread only.
#pragma once

#include <memory>
#include <string>
#include <vector>

#include "net/TlsContext.h"

struct ssl_st;
struct bio_st;

class CTlsChannel {
public:
    ~CTlsChannel();
    CTlsChannel(const CTlsChannel&) = delete;
    CTlsChannel& operator=(const CTlsChannel&) = delete;

    // The server's end of a new connection; null when OpenSSL cannot make one.
    static std::unique_ptr<CTlsChannel> ForServer(const CTlsContext& context);
    // The client's end, which asks for host (sent as the server name unless it is an address)
    // and checks the certificate against it.
    static std::unique_ptr<CTlsChannel> ForClient(const CTlsContext& context,
                                                  const std::string& host);

    enum class Progress { kDone, kMore, kFailed };
    // Takes bytes received from the peer; false when no memory is left for them.
    bool Feed(const void* bytes, int length);
    // True when the channel holds received bytes it has not worked through: a Read (or a
    // Handshake) may then make progress without another Feed.
    bool HasInput() const;
    // Moves the handshake on with what was fed; kDone once it has finished (at once afterwards).
    Progress Handshake();
    bool IsEstablished() const { return m_established; }
    // Plain bytes into buffer: their number; kNeedMore when the input holds no whole record (or
    // nothing), kClosed when the peer ended the session, kFailed on anything else (a record that
    // does not decrypt, a protocol violation).
    static constexpr int kNeedMore = 0;
    static constexpr int kClosed = -1;
    static constexpr int kFailed = -2;
    int Read(void* buffer, int room);
    // Encrypts all of bytes into the output; false on failure (GetProblem).
    bool Write(const void* bytes, int length);
    // Puts the closing alert into the output.
    void Shutdown();

    // What waits to be sent to the peer, and taking the first count bytes of it as sent.
    const unsigned char* OutputData() const { return m_output.data() + m_outputStart; }
    int OutputSize() const { return static_cast<int>(m_output.size() - m_outputStart); }
    void Consume(int count);

    // After the handshake: the protocol ("TLSv1.3"), the SHA-256 fingerprint of the peer's
    // certificate (empty when it showed none), and whether that certificate chains to a trusted
    // authority and names the host asked for (a client's).
    std::string GetVersion() const;
    const std::string& GetPeerFingerprint() const { return m_peerFingerprint; }
    bool IsPeerVerified() const { return m_peerVerified; }
    // Why the last call failed, in OpenSSL's words.
    const std::string& GetProblem() const { return m_problem; }

private:
    CTlsChannel(ssl_st* ssl, bio_st* input, bio_st* output);
    // Moves what OpenSSL wrote into the output.
    void TakeOutput();
    // The error of the last call, kNeedMore or kClosed or kFailed.
    int Classify(int result);
    void LearnPeer();

    ssl_st* m_ssl;
    bio_st* m_input;      // owned by m_ssl
    bio_st* m_outputBio;  // owned by m_ssl
    bool m_established = false;
    bool m_failed = false;
    bool m_client = false;
    std::vector<unsigned char> m_output;
    size_t m_outputStart = 0;
    std::string m_peerFingerprint;
    bool m_peerVerified = false;
    std::string m_problem;
};
