// The TLS channel over memory: two ends made over the program's contexts talk through their
// outputs alone, with no socket. Also what the server's context refuses: old protocols,
// renegotiation, bytes that are not TLS, a key that is not the certificate's.
#include <gtest/gtest.h>
#include <openssl/err.h>
#include <openssl/ssl.h>

#include <memory>
#include <string>
#include <vector>

#include "net/TlsChannel.h"
#include "net/TlsContext.h"
#include "support/TestCertificates.h"
#include "support/TestHome.h"

namespace {

// Drives two TLS ends by hand in one thread. An end's output sits in its own buffer until a helper
// feeds it to the other end and consumes it, and a handshake advances only when called, so every
// test alternates moving bytes with handshake or read calls. SetUp gives each test a fresh
// self-signed certificate on disk and one context per side. Where a test needs an old protocol
// version or a renegotiation, a RawEnd built directly on OpenSSL takes the place of one channel.
class TlsChannelTest : public ::testing::Test {
protected:
    void SetUp() override {
        m_pair = CTestAuthority::SelfSigned("DNS:localhost");
        m_home.WriteFile("cert.pem", m_pair.certPem);
        m_home.WriteFile("key.pem", m_pair.keyPem);
        std::string problem;
        m_serverContext = CTlsContext::ForServer(Path("cert.pem"), Path("key.pem"), problem);
        ASSERT_TRUE(m_serverContext) << problem;
        m_clientContext = CTlsContext::ForClient(problem);
        ASSERT_TRUE(m_clientContext) << problem;
    }
    std::string Path(const std::string& name) const { return m_home.Path() + "/" + name; }

    // Hands each end's output to the other until neither has anything more to say.
    static void Shuttle(CTlsChannel& a, CTlsChannel& b) {
        // The limit stops two ends that keep answering each other. Running out of rounds is not
        // reported here, so callers check the resulting state themselves.
        for (int round = 0; round < 20; ++round) {
            bool moved = false;
            for (auto [from, to] : {std::pair{&a, &b}, std::pair{&b, &a}}) {
                if (from->OutputSize() > 0) {
                    // A failed assertion returns from Shuttle only; the calling test goes on.
                    ASSERT_TRUE(to->Feed(from->OutputData(), from->OutputSize()));
                    // Without this the same bytes would be fed again in the next round, and moved
                    // would never become false.
                    from->Consume(from->OutputSize());
                    moved = true;
                }
                to->Handshake();
            }
            if (!moved) {
                return;
            }
        }
    }
    // Everything that end can read now.
    static std::string ReadAll(CTlsChannel& channel) {
        std::string got;
        char buffer[8192];
        int n = 0;
        // Zero and the negative results all end the loop, so a caller that must tell a close from
        // a failure has to call Read itself.
        while ((n = channel.Read(buffer, sizeof buffer)) > 0) {
            got.append(buffer, static_cast<size_t>(n));
        }
        return got;
    }

    CTestHome m_home{""};
    TestKeyPair m_pair;
    std::unique_ptr<CTlsContext> m_serverContext;
    std::unique_ptr<CTlsContext> m_clientContext;
};

TEST_F(TlsChannelTest, HandshakeThenBytesBothWaysAndTheServersFingerprint) {
    auto server = CTlsChannel::ForServer(*m_serverContext);
    auto client = CTlsChannel::ForClient(*m_clientContext, "localhost");
    ASSERT_TRUE(server && client);
    // The client has to speak first. Shuttle stops after a round that moved nothing, so its
    // opening message must already be waiting in the output.
    EXPECT_EQ(client->Handshake(), CTlsChannel::Progress::kMore);
    Shuttle(*client, *server);
    ASSERT_TRUE(client->IsEstablished());
    ASSERT_TRUE(server->IsEstablished());
    EXPECT_EQ(client->GetVersion(), "TLSv1.3");
    EXPECT_EQ(client->GetPeerFingerprint(), CTestAuthority::Fingerprint(m_pair.certPem));
    EXPECT_EQ(m_serverContext->GetFingerprint(), client->GetPeerFingerprint());
    EXPECT_FALSE(client->IsPeerVerified());  // it signed itself: no authority vouches for it

    // More than several records each way, read in pieces smaller than a record.
    std::string up(100000, '\0');
    std::string down(70000, '\0');
    // Both multipliers are odd, so each run of 256 bytes holds every byte value, zero included.
    // The two directions differ from the start: 1, 8, 15 against 5, 18, 31. A TLS record carries
    // at most 16384 bytes, so 100000 bytes need at least seven.
    for (size_t i = 0; i < up.size(); ++i) {
        up[i] = static_cast<char>(i * 7 + 1);
    }
    for (size_t i = 0; i < down.size(); ++i) {
        down[i] = static_cast<char>(i * 13 + 5);
    }
    ASSERT_TRUE(client->Write(up.data(), static_cast<int>(up.size())));
    ASSERT_TRUE(server->Write(down.data(), static_cast<int>(down.size())));
    // Looks for the plain text in what would go on the wire. It must come before Shuttle, which
    // empties the output.
    EXPECT_EQ(std::string(reinterpret_cast<const char*>(client->OutputData()),
                          static_cast<size_t>(client->OutputSize()))
                  .find(up.substr(0, 64)),
              std::string::npos);
    Shuttle(*client, *server);
    EXPECT_EQ(ReadAll(*server), up);
    EXPECT_EQ(ReadAll(*client), down);
    EXPECT_FALSE(server->HasInput());

    // The closing notice is only output like any other until Shuttle delivers it; after that the
    // server reads a close, not just an absence of data.
    client->Shutdown();
    Shuttle(*client, *server);
    char byte;
    EXPECT_EQ(server->Read(&byte, 1), CTlsChannel::kClosed);
}

TEST_F(TlsChannelTest, BytesThatAreNotTlsEndTheHandshake) {
    auto server = CTlsChannel::ForServer(*m_serverContext);
    ASSERT_TRUE(server);
    // What a client of the plain protocol sends first: a packet header.
    std::vector<unsigned char> request(64, 0);
    // The first three bytes stay zero, where a TLS record has its type and version. Feed still
    // accepts them; the refusal comes from the handshake.
    request[3] = 64;
    request[5] = 1;
    ASSERT_TRUE(server->Feed(request.data(), static_cast<int>(request.size())));
    EXPECT_EQ(server->Handshake(), CTlsChannel::Progress::kFailed);
    EXPECT_NE(server->GetProblem().find("wrong version number"), std::string::npos)
        << server->GetProblem();
    char byte;
    EXPECT_EQ(server->Read(&byte, 1), CTlsChannel::kFailed);
}

// An end of OpenSSL's own, set as a test needs it, over memory like the channel.
struct RawEnd {
    // A certificate path makes this end a server, an empty one a client. The minimum version 0
    // lifts the lower limit, leaving maxVersion as the cap.
    RawEnd(int maxVersion, const std::string& certPath = "", const std::string& keyPath = "") {
        const bool server = !certPath.empty();
        ctx = SSL_CTX_new(server ? TLS_server_method() : TLS_client_method());
        // With a stricter level this end could itself decline an old version, and the test would
        // say nothing about the channel.
        SSL_CTX_set_security_level(ctx, 0);
        SSL_CTX_set_min_proto_version(ctx, 0);
        SSL_CTX_set_max_proto_version(ctx, maxVersion);
        SSL_CTX_set_cipher_list(ctx, "DEFAULT:@SECLEVEL=0");
        if (server) {
            SSL_CTX_use_certificate_file(ctx, certPath.c_str(), SSL_FILETYPE_PEM);
            SSL_CTX_use_PrivateKey_file(ctx, keyPath.c_str(), SSL_FILETYPE_PEM);
        }
        ssl = SSL_new(ctx);
        in = BIO_new(BIO_s_mem());
        out = BIO_new(BIO_s_mem());
        // An empty input then means "try again later" and not end of file, so a handshake can
        // pause between exchanges.
        BIO_set_mem_eof_return(in, -1);
        // Ownership of both BIOs passes to ssl, which is why the destructor does not free them.
        SSL_set_bio(ssl, in, out);
        if (server) {
            SSL_set_accept_state(ssl);
        } else {
            SSL_set_connect_state(ssl);
        }
    }
    ~RawEnd() {
        SSL_free(ssl);
        SSL_CTX_free(ctx);
        // OpenSSL's error queue belongs to the thread, so errors left by a refused handshake would
        // otherwise reach the next test.
        ERR_clear_error();
    }
    // One exchange with the channel: what this end wrote goes there, its answer back.
    void Exchange(CTlsChannel& channel) {
        char buffer[65536];
        int n = 0;
        while ((n = BIO_read(out, buffer, sizeof buffer)) > 0) {
            channel.Feed(buffer, n);
        }
        // After the handshake, Read is what makes the channel process incoming messages, a request
        // to renegotiate among them. Any plain text is thrown away.
        if (channel.IsEstablished()) {
            char plain[1024];
            channel.Read(plain, sizeof plain);
        } else {
            channel.Handshake();
        }
        BIO_write(in, channel.OutputData(), channel.OutputSize());
        channel.Consume(channel.OutputSize());
    }
    SSL_CTX* ctx;
    SSL* ssl;
    BIO* in;
    BIO* out;
};

TEST_F(TlsChannelTest, OlderProtocolsThanTls12AreRefused) {
    // Whatever the system's policy would allow.
    SSL_CTX_set_security_level(m_serverContext->Get(), 0);
    for (int version : {TLS1_VERSION, TLS1_1_VERSION}) {
        auto server = CTlsChannel::ForServer(*m_serverContext);
        RawEnd client(version);
        for (int i = 0; i < 5 && !server->IsEstablished(); ++i) {
            SSL_do_handshake(client.ssl);
            client.Exchange(*server);
        }
        EXPECT_FALSE(server->IsEstablished()) << version;
        // Tells a refusal from a handshake that merely stalled, which would report kMore.
        EXPECT_EQ(server->Handshake(), CTlsChannel::Progress::kFailed) << version;
    }
}

TEST_F(TlsChannelTest, AServerCannotRenegotiate) {
    auto client = CTlsChannel::ForClient(*m_clientContext, "localhost");
    // Capped at TLS 1.2 because TLS 1.3 has no renegotiation.
    RawEnd server(TLS1_2_VERSION, Path("cert.pem"), Path("key.pem"));
    client->Handshake();
    for (int i = 0; i < 5 && !client->IsEstablished(); ++i) {
        server.Exchange(*client);
        SSL_do_handshake(server.ssl);
    }
    server.Exchange(*client);
    ASSERT_TRUE(client->IsEstablished());
    ASSERT_EQ(SSL_do_handshake(server.ssl), 1);
    EXPECT_EQ(client->GetVersion(), "TLSv1.2");
    // This only schedules the renegotiation; the SSL_do_handshake calls below send the request.
    ASSERT_EQ(SSL_renegotiate(server.ssl), 1);
    for (int i = 0; i < 5; ++i) {
        SSL_do_handshake(server.ssl);
        server.Exchange(*client);
        char plain[16];
        size_t got = 0;
        // Lets the server take in whatever the client answered, so a client that did agree could
        // move the renegotiation forward.
        SSL_read_ex(server.ssl, plain, sizeof plain, &got);
    }
    // A renegotiation that went through is no longer pending; the client never took part.
    EXPECT_EQ(SSL_renegotiate_pending(server.ssl), 1);
}

TEST_F(TlsChannelTest, AServerContextNeedsItsCertificateAndItsOwnKey) {
    // Same name but a different key: both files are well formed, and only the pairing is wrong.
    const TestKeyPair other = CTestAuthority::SelfSigned("DNS:localhost");
    m_home.WriteFile("other-key.pem", other.keyPem);
    std::string problem;
    EXPECT_FALSE(CTlsContext::ForServer(Path("cert.pem"), Path("other-key.pem"), problem));
    EXPECT_NE(problem.find("other-key.pem"), std::string::npos) << problem;
    EXPECT_NE(problem.find("mismatch"), std::string::npos) << problem;
    problem.clear();
    EXPECT_FALSE(CTlsContext::ForServer(Path("missing.pem"), Path("key.pem"), problem));
    EXPECT_NE(problem.find("missing.pem"), std::string::npos) << problem;
}

}  // namespace
