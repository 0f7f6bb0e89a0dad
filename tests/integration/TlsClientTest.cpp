// The client's check of who it talks to over mervoxs://, with real clients and servers in this
// process and certificates of the test's own authority (trusted through SSL_CERT_FILE): a
// certificate of a trusted authority for the host joins silently; any other is asked about at
// the first contact and remembered when the user says so (owner-only, one line per host:port),
// is taken silently the next time, and is refused with a warning naming both fingerprints once
// it changes, also during an automatic reconnect, which then stops.
#include <sys/stat.h>

#include <cstdlib>
#include <memory>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "os/Format.h"
#include "session/Session.h"
#include "support/MessageRecorder.h"
#include "support/Pump.h"
#include "support/TestCertificates.h"
#include "support/TestHostRig.h"

namespace {

const char* kClientFile =
    "Session { sessID {0, 2, 1}; };\n"
    "Avatar { partyID {0, 100, 1}; nickName \"Alice\"; };\n";

class TlsClient : public testing::Test {
protected:
    TlsClient() : m_plainPort(CTestHome::FreePort()), m_tlsPort(CTestHome::FreePort()) {}

    void SetUp() override {
        m_trust.WriteFile("ca.pem", m_authority.CertPem());
        ::setenv("SSL_CERT_FILE", (m_trust.Path() + "/ca.pem").c_str(), 1);
        m_client = std::make_unique<CTestHostRig>(false, CTestHome::FreePort());
        m_client->AddSessionFile("client.mvl", kClientFile);
        ASSERT_TRUE(m_client->Start());
        m_client->m_host.SetQuestionHandler(
            [this](const std::string& text, const std::string& yes, const std::string& no) {
                m_questions.push_back(text);
                // Who the server is, or whether the password may go in the clear.
                const bool trust = yes == "Connect and remember" && no == "Cancel";
                const bool password = yes == "Send the password" && no == "Don't send it";
                EXPECT_TRUE(trust || password) << yes << " / " << no;
                return m_answer;
            });
    }
    void TearDown() override { ::unsetenv("SSL_CERT_FILE"); }

    // A server on the test's two ports with that certificate (none: the previous one goes).
    void ServeWith(const TestKeyPair& pair) {
        m_pump.reset();  // it names the server's host
        m_server.reset();
        m_server = std::make_unique<CTestHostRig>(
            true, m_plainPort,
            plat::Format("tls_port=%u\ntls_cert=cert.pem\ntls_key=key.pem\n",
                         static_cast<unsigned>(m_tlsPort)));
        m_server->AddSessionFile("default.mvl", "Session { sessID {0, 1, 1}; };\n");
        m_server->m_home.WriteFile("cert.pem", pair.certPem);
        m_server->m_home.WriteFile("key.pem", pair.keyPem);
        ASSERT_TRUE(m_server->Start());
        m_pump = std::make_unique<CPump>();
        m_pump->Add(&m_server->m_host);
        m_pump->Add(&m_client->m_host);
    }
    std::string Location(const std::string& host = "localhost") const {
        return plat::Format("mervoxs://%s:%u/default.mvl", host.c_str(),
                            static_cast<unsigned>(m_tlsPort));
    }
    std::string Key(const std::string& host = "localhost") const {
        return plat::Format("%s:%u", host.c_str(), static_cast<unsigned>(m_tlsPort));
    }
    CSession* Client() { return m_client->ClientSession(); }
    bool Joined() { return Client()->GetLink().GetState() == LinkState::kJoined; }
    // The link has come to rest: joined, or offline with no attempt planned.
    bool Settled() {
        return Joined() || (Client()->GetLink().GetState() == LinkState::kOffline &&
                            !Client()->GetLink().IsRetrying());
    }
    // Connects and waits for the link to settle; true when it joined.
    bool Join(const std::string& host = "localhost") {
        EXPECT_TRUE(Client()->ConnectTo(Location(host)));
        EXPECT_TRUE(m_pump->Until(
            [&] { return Settled() && Client()->GetLink().GetState() != LinkState::kConnecting; }));
        return Joined();
    }
    std::string KnownServers() const { return m_client->m_home.ReadFile("known_servers"); }

    CTestAuthority m_authority;
    CTestHome m_trust{""};
    const uint16_t m_plainPort;
    const uint16_t m_tlsPort;
    std::unique_ptr<CTestHostRig> m_client;
    std::unique_ptr<CTestHostRig> m_server;
    std::unique_ptr<CPump> m_pump;
    CMessageRecorder m_boxes;
    std::vector<std::string> m_questions;
    bool m_answer = true;
};

TEST_F(TlsClient, WhoIsAskedAboutAtTheFirstContact) {
    struct Case {
        const char* name;
        TestKeyPair pair;
        std::string host;
        bool answer;
        bool asked;
        bool joined;
    };
    const std::vector<Case> cases = {
        {"authority's, for the host", m_authority.Issue("DNS:localhost,IP:127.0.0.1"), "localhost",
         false, false, true},
        {"authority's, for the address", m_authority.Issue("DNS:localhost,IP:127.0.0.1"),
         "127.0.0.1", false, false, true},
        {"authority's, for another host", m_authority.Issue("DNS:elsewhere.example"), "localhost",
         true, true, true},
        {"self-signed, remembered", CTestAuthority::SelfSigned("DNS:localhost"), "localhost", true,
         true, true},
        {"self-signed, cancelled", CTestAuthority::SelfSigned("DNS:localhost"), "localhost", false,
         true, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        ServeWith(c.pair);
        m_client->m_home.WriteFile("known_servers", "");
        m_questions.clear();
        m_boxes.m_messages.clear();
        m_answer = c.answer;
        EXPECT_EQ(Join(c.host), c.joined);
        EXPECT_TRUE(m_boxes.m_messages.empty()) << m_boxes.m_messages.front();
        const std::string fingerprint = CTestAuthority::Fingerprint(c.pair.certPem);
        ASSERT_EQ(m_questions.size(), c.asked ? 1u : 0u);
        if (c.asked) {
            EXPECT_NE(m_questions[0].find(Key(c.host)), std::string::npos) << m_questions[0];
            EXPECT_NE(m_questions[0].find(fingerprint), std::string::npos) << m_questions[0];
        }
        // Remembered only when the user said so; an authority's certificate needs no memory.
        const bool remembered = c.asked && c.answer;
        EXPECT_EQ(KnownServers().find(Key(c.host) + " " + fingerprint + "\n") != std::string::npos,
                  remembered)
            << KnownServers();
        if (c.joined) {
            EXPECT_TRUE(Client()->GetLink().IsEncrypted());
            EXPECT_EQ(Client()->GetLink().GetServerFingerprint(), fingerprint);
            EXPECT_EQ(Client()->GetLink().GetTlsVersion(), "TLSv1.3");
        } else {
            // The server heard nothing of the client: no one joined its session.
            EXPECT_EQ(m_server->m_host.FindSession("default.mvl")->GetConnections().Count(), 0);
        }
    }
}

TEST_F(TlsClient, ARememberedServerIsTakenSilentlyAndAChangedOneIsRefused) {
    const TestKeyPair first = CTestAuthority::SelfSigned("DNS:localhost");
    const TestKeyPair second = CTestAuthority::SelfSigned("DNS:localhost");
    ServeWith(first);
    ASSERT_TRUE(Join());
    ASSERT_EQ(m_questions.size(), 1u);
    struct stat file {};
    ASSERT_EQ(::stat((m_client->m_home.Path() + "/known_servers").c_str(), &file), 0);
    EXPECT_EQ(file.st_mode & 0777, 0600u);

    // The same server again: no question.
    ASSERT_TRUE(Join());
    EXPECT_EQ(m_questions.size(), 1u);
    EXPECT_TRUE(m_boxes.m_messages.empty());

    // Another certificate on the same host and port.
    ServeWith(second);
    EXPECT_FALSE(Join());
    EXPECT_EQ(m_questions.size(), 1u);  // refused, not asked
    ASSERT_EQ(m_boxes.m_messages.size(), 1u);
    const std::string& warning = m_boxes.m_messages[0];
    EXPECT_NE(warning.find(Key()), std::string::npos) << warning;
    EXPECT_NE(warning.find(CTestAuthority::Fingerprint(first.certPem)), std::string::npos);
    EXPECT_NE(warning.find(CTestAuthority::Fingerprint(second.certPem)), std::string::npos);
    EXPECT_NE(warning.find("Remembered servers"), std::string::npos) << warning;
    EXPECT_EQ(m_server->m_host.FindSession("default.mvl")->GetConnections().Count(), 0);
    // What was remembered stays until the user forgets it.
    EXPECT_NE(KnownServers().find(CTestAuthority::Fingerprint(first.certPem)), std::string::npos);
}

TEST_F(TlsClient, AReconnectThatMeetsAChangedCertificateStops) {
    ServeWith(CTestAuthority::SelfSigned("DNS:localhost"));
    Client()->GetLink().SetReconnect(true);
    ASSERT_TRUE(Join());
    // The server goes, and comes back on the same ports with another certificate.
    m_server.reset();
    m_pump = std::make_unique<CPump>();  // the server's host has gone
    m_pump->Add(&m_client->m_host);
    ASSERT_TRUE(m_pump->Until([&] { return Client()->GetLink().IsRetrying(); }));
    ServeWith(CTestAuthority::SelfSigned("DNS:localhost"));
    ASSERT_TRUE(m_pump->Until([&] { return !m_boxes.m_messages.empty(); }, 10000));
    EXPECT_NE(m_boxes.m_messages[0].find("not the one remembered"), std::string::npos);
    EXPECT_FALSE(Client()->GetLink().IsRetrying());
    EXPECT_EQ(Client()->GetLink().GetState(), LinkState::kOffline);
    EXPECT_EQ(m_questions.size(), 1u);  // the first contact's, never one on the reconnect
    EXPECT_EQ(m_server->m_host.FindSession("default.mvl")->GetConnections().Count(), 0);
}

TEST_F(TlsClient, APasswordGoesOverPlainTcpOnlyOnceTheUserAgreedForTheLocation) {
    ServeWith(CTestAuthority::SelfSigned("DNS:localhost"));
    ASSERT_TRUE(m_server->m_host.GetAccess().GetPasswords().Set("default.mvl", "opensesame"));
    // Remembered for the plain location (a location the user opens goes with its password).
    ASSERT_TRUE(m_client->m_host.GetRememberedPasswords().Remember("localhost", m_plainPort,
                                                                   "default.mvl", "opensesame"));
    ASSERT_TRUE(m_client->m_host.GetRememberedPasswords().Remember("localhost", m_tlsPort,
                                                                   "default.mvl", "opensesame"));
    const std::string plain =
        plat::Format("mervox://localhost:%u/default.mvl", static_cast<unsigned>(m_plainPort));
    auto joinPlain = [&] {
        EXPECT_TRUE(Client()->ConnectTo(plain));
        EXPECT_TRUE(m_pump->Until(
            [&] { return Settled() && Client()->GetLink().GetState() != LinkState::kConnecting; }));
        return Joined();
    };

    // Said no: the request goes without it, and the server wants it.
    m_answer = false;
    EXPECT_FALSE(joinPlain());
    ASSERT_EQ(m_questions.size(), 1u);
    EXPECT_EQ(m_questions[0], "This connection is not encrypted: send the password anyway?");
    ASSERT_EQ(m_boxes.m_messages.size(), 1u);
    EXPECT_EQ(m_boxes.m_messages[0], "Connection failed: Password required.");
    // Said yes: it goes, and is not asked about again for this location.
    m_answer = true;
    EXPECT_TRUE(joinPlain());
    EXPECT_EQ(m_questions.size(), 2u);
    EXPECT_TRUE(joinPlain());
    EXPECT_EQ(m_questions.size(), 2u);
    // Over TLS there is nothing to ask about the password (only who the server is, once).
    EXPECT_TRUE(Join());
    ASSERT_EQ(m_questions.size(), 3u);
    EXPECT_NE(m_questions[2].find("fingerprint"), std::string::npos);
    EXPECT_TRUE(Join());
    EXPECT_EQ(m_questions.size(), 3u);
}

}  // namespace
