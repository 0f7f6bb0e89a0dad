// The server's TLS port, in this process over real loopback sockets, with test peers that speak
// TLS through OpenSSL of their own: the certificate made at the first start (key owner-only) and
// its fingerprint shown; members over TLS talk while nothing they say crosses the wire in the
// clear; a plain peer on the TLS port and a TLS peer on the plain port are refused without harm;
// a handshake that never finishes counts against the join time-out.
#include <sys/stat.h>

#include <algorithm>
#include <memory>
#include <string>

#include <gtest/gtest.h>

#include "os/Format.h"
#include "support/Pump.h"
#include "support/TestCertificates.h"
#include "support/TestHostRig.h"
#include "support/TestPeer.h"

namespace {

const PartyID kSessionID = TestID(5, 1);

class TlsServer : public testing::Test {
protected:
    explicit TlsServer(const std::string& keys = "")
        : m_tlsPort(CTestHome::FreePort()),
          m_server(true, CTestHome::FreePort(),
                   plat::Format("tls_port=%u\n", static_cast<unsigned>(m_tlsPort)) + keys) {
        m_server.AddSessionFile("default.mvl", "Session { sessID {0, 1, 1}; };\n");
    }
    void SetUp() override {
        ASSERT_TRUE(m_server.Start());
        m_pump.Add(&m_server.m_host);
    }
    // A peer joined to default.mvl over the TLS port (or the plain one), with its avatar
    // announced; null when it could not join.
    std::unique_ptr<CTestPeer> Join(const PartyID& id, const std::string& nick, bool tls = true) {
        auto peer = std::make_unique<CTestPeer>();
        peer->m_pump = m_pump.AsCallback();
        if (!peer->Connect(tls ? m_tlsPort : m_server.m_port) || (tls && !peer->StartTls()) ||
            !peer->SendConnectRequest("default.mvl", kSessionID)) {
            return nullptr;
        }
        TestPacket accepted;
        if (!peer->ReceiveType(CTestPeer::kConnectAccepted, accepted) ||
            !peer->SendAvatar(kSessionID, id, nick)) {
            return nullptr;
        }
        return peer;
    }
    std::string ShownFingerprint() const {
        const std::string prefix = "TLS certificate fingerprint (SHA-256): ";
        for (const std::string& line : m_server.m_frame.GetStatusLines()) {
            if (line.rfind(prefix, 0) == 0) {
                return line.substr(prefix.size());
            }
        }
        return "";
    }

    const uint16_t m_tlsPort;
    CTestHostRig m_server;
    CPump m_pump;
};

TEST_F(TlsServer, MakesItsCertificateAtTheFirstStartAndShowsItsFingerprint) {
    const std::string cert = m_server.m_home.ReadFile("tls_cert.pem");
    ASSERT_NE(cert.find("BEGIN CERTIFICATE"), std::string::npos);
    struct stat key {};
    ASSERT_EQ(::stat((m_server.m_home.Path() + "/tls_key.pem").c_str(), &key), 0);
    EXPECT_EQ(key.st_mode & 0777, 0600u);
    EXPECT_EQ(ShownFingerprint(), CTestAuthority::Fingerprint(cert));
    EXPECT_EQ(m_server.m_host.GetTlsFingerprint(), ShownFingerprint());

    CTestPeer peer;
    peer.m_pump = m_pump.AsCallback();
    ASSERT_TRUE(peer.Connect(m_tlsPort));
    ASSERT_TRUE(peer.StartTls());
    EXPECT_EQ(peer.m_tlsFingerprint, ShownFingerprint());
    EXPECT_EQ(peer.m_tlsVersion, "TLSv1.3");
}

TEST_F(TlsServer, MembersTalkAndNothingTheySayCrossesTheWireInTheClear) {
    auto alice = Join(TestID(100, 1), "AliceSecretNick");
    ASSERT_TRUE(alice);
    auto bob = Join(TestID(200, 1), "BobSecretNick");
    ASSERT_TRUE(bob);
    // And one of the plain port, in the same session: TLS members are like any other.
    auto carol = Join(TestID(300, 1), "CarolPlain", false);
    ASSERT_TRUE(carol);

    TestPacket packet;
    ASSERT_TRUE(bob->ReceiveType(CTestPeer::kPartyAdded, packet));
    EXPECT_EQ(packet.AddedNick(), "AliceSecretNick");
    ASSERT_TRUE(alice->SendText(TestID(100, 1), "the words nobody else hears"));
    ASSERT_TRUE(bob->ReceiveType(CTestPeer::kPartyText, packet));
    EXPECT_EQ(packet.Text(), "the words nobody else hears");
    ASSERT_TRUE(carol->ReceiveType(CTestPeer::kPartyText, packet));
    EXPECT_EQ(packet.Text(), "the words nobody else hears");
    ASSERT_TRUE(carol->SendText(TestID(300, 1), "plain words"));
    ASSERT_TRUE(alice->ReceiveType(CTestPeer::kPartyText, packet));
    EXPECT_EQ(packet.Text(), "plain words");
    // A speech packet of a few frames, as a talker sends.
    ASSERT_TRUE(alice->SendPacket(
        CTestPeer::DataPacket(TestID(100, 1), 2, std::vector<uint8_t>(33 * 24, 0xD5))));
    ASSERT_TRUE(bob->ReceiveType(CTestPeer::kPartyData, packet));
    EXPECT_EQ(packet.Length(),
              CTestPeer::DataPacket(TestID(100, 1), 2, std::vector<uint8_t>(33 * 24, 0xD5)).size());

    // The plain member's wire carries what it was sent as it is; the TLS members' do not.
    ASSERT_NE(carol->m_wire.find("the words nobody else hears"), std::string::npos);
    for (CTestPeer* peer : {alice.get(), bob.get()}) {
        EXPECT_NE(peer->m_capture.find("SecretNick"), std::string::npos);
        for (const char* secret : {"the words nobody", "AliceSecretNick", "BobSecretNick",
                                   "plain words", "default.mvl"}) {
            EXPECT_EQ(peer->m_wire.find(secret), std::string::npos) << secret;
        }
    }
}

// No packet limit here: the bursts are far over it.
class TlsServerUnlimited : public TlsServer {
protected:
    TlsServerUnlimited() : TlsServer("packet_rate=0\n") {}
};

TEST_F(TlsServerUnlimited, BurstsComeThroughWholeWithNothingLeftInTheChannel) {
    auto alice = Join(TestID(100, 1), "Alice");
    ASSERT_TRUE(alice);
    auto bob = Join(TestID(200, 1), "Bob");
    ASSERT_TRUE(bob);
    TestPacket packet;
    ASSERT_TRUE(bob->ReceiveType(CTestPeer::kPartyAdded, packet));
    // Bursts far larger than a record and than a connection's receive buffer, each in one write:
    // in records of the largest size, and in one small record per packet (so that a receive
    // brings many whole records). Every packet comes through, none is left waiting inside the
    // server's TLS with no notification to come: the line at the burst's end is the marker
    // that all of it was read.
    auto burst = [](int round) {
        std::vector<std::vector<uint8_t>> packets;
        for (int i = 0; i < 200; ++i) {
            packets.push_back(CTestPeer::DataPacket(
                TestID(100, 1), 2, std::vector<uint8_t>(33 * 24, uint8_t(i + round))));
        }
        packets.push_back(CTestPeer::TextPacket(CTestPeer::kPartyText, CTestPeer::kRouteBroadcast,
                                                TestID(100, 1), TestID(100, 1), "after the burst"));
        return packets;
    };
    for (int round = 0; round < 2; ++round) {
        SCOPED_TRACE(round == 0 ? "large records" : "a record per packet");
        const std::vector<std::vector<uint8_t>> packets = burst(round);
        if (round == 0) {
            std::vector<uint8_t> all;
            for (const std::vector<uint8_t>& one : packets) {
                all.insert(all.end(), one.begin(), one.end());
            }
            ASSERT_TRUE(alice->SendRaw(all.data(), all.size()));
        } else {
            ASSERT_TRUE(alice->SendRecords(packets));
        }
        int data = 0;
        for (;;) {
            ASSERT_TRUE(bob->Receive(packet)) << data;
            if (packet.Type() == CTestPeer::kPartyText) {
                break;
            }
            ASSERT_EQ(packet.Type(), CTestPeer::kPartyData);
            EXPECT_EQ(packet.bytes[200], uint8_t(data + round)) << data;
            ++data;
        }
        EXPECT_EQ(packet.Text(), "after the burst");
        EXPECT_EQ(data, 200);
    }
}

TEST_F(TlsServer, APlainPeerOnTheTlsPortAndATlsPeerOnThePlainPortAreRefused) {
    CTestPeer plainOnTls;
    plainOnTls.m_pump = m_pump.AsCallback();
    ASSERT_TRUE(plainOnTls.Connect(m_tlsPort));
    ASSERT_TRUE(plainOnTls.SendConnectRequest("default.mvl", kSessionID));
    EXPECT_TRUE(plainOnTls.WaitClosed());
    // Named by its address, or by the name its look-up found meanwhile.
    EXPECT_TRUE(std::any_of(m_server.m_frame.GetStatusLines().begin(),
                            m_server.m_frame.GetStatusLines().end(), [](const std::string& line) {
                                return line.rfind("TLS handshake with ", 0) == 0 &&
                                       line.find(" failed: ") != std::string::npos;
                            }));

    CTestPeer tlsOnPlain;
    tlsOnPlain.m_pump = m_pump.AsCallback();
    ASSERT_TRUE(tlsOnPlain.Connect(m_server.m_port));
    EXPECT_FALSE(tlsOnPlain.StartTls());

    // The server goes on: a member joins over TLS and is heard by one that joined before.
    auto alice = Join(TestID(100, 1), "Alice");
    ASSERT_TRUE(alice);
    auto bob = Join(TestID(200, 1), "Bob");
    ASSERT_TRUE(bob);
    ASSERT_TRUE(bob->SendText(TestID(200, 1), "still here"));
    TestPacket packet;
    ASSERT_TRUE(alice->ReceiveType(CTestPeer::kPartyText, packet));
    EXPECT_EQ(packet.Text(), "still here");
}

class TlsServerJoinTimeout : public TlsServer {
protected:
    TlsServerJoinTimeout() : TlsServer("join_timeout=1\n") {}
};

TEST_F(TlsServerJoinTimeout, AHandshakeThatNeverFinishesCountsAgainstIt) {
    CTestPeer silent;
    silent.m_pump = m_pump.AsCallback();
    ASSERT_TRUE(silent.Connect(m_tlsPort));
    // Half of a client's hello, and then nothing.
    const unsigned char partial[] = {0x16, 0x03, 0x01, 0x02, 0x00, 0x01, 0x00};
    ASSERT_TRUE(silent.SendRaw(partial, sizeof partial));
    EXPECT_TRUE(silent.WaitClosed(8000));
    EXPECT_TRUE(m_server.SawStatus("joined no session within 1 s"));
}

class TlsServerGivenCertificate : public TlsServer {
protected:
    TlsServerGivenCertificate() : TlsServer("tls_cert=given/cert.pem\ntls_key=given/key.pem\n") {
        m_pair = CTestAuthority::SelfSigned("DNS:localhost");
        m_server.m_home.WriteFile("given/cert.pem", m_pair.certPem);
        m_server.m_home.WriteFile("given/key.pem", m_pair.keyPem);
    }
    TestKeyPair m_pair;
};

TEST_F(TlsServerGivenCertificate, UsesItAndMakesNone) {
    EXPECT_EQ(ShownFingerprint(), CTestAuthority::Fingerprint(m_pair.certPem));
    EXPECT_EQ(m_server.m_home.ReadFile("tls_cert.pem"), "");
    CTestPeer peer;
    peer.m_pump = m_pump.AsCallback();
    ASSERT_TRUE(peer.Connect(m_tlsPort));
    ASSERT_TRUE(peer.StartTls());
    EXPECT_EQ(peer.m_tlsFingerprint, CTestAuthority::Fingerprint(m_pair.certPem));
}

class TlsServerNoPlainPasswords : public TlsServer {
protected:
    TlsServerNoPlainPasswords() : TlsServer("plain_passwords=0\n") {}
    void SetUp() override {
        TlsServer::SetUp();
        ASSERT_TRUE(m_server.m_host.GetAccess().GetPasswords().Set("default.mvl", "opensesame"));
    }
    // The answer to a request with the password: the refusal's text, or "accepted".
    std::string Ask(bool tls) {
        CTestPeer peer;
        peer.m_pump = m_pump.AsCallback();
        if (!peer.Connect(tls ? m_tlsPort : m_server.m_port) || (tls && !peer.StartTls()) ||
            !peer.SendConnectRequest("default.mvl", kSessionID,
                                     std::string("password=opensesame") + '\0')) {
            return "<no request>";
        }
        TestPacket answer;
        if (!peer.Receive(answer)) {
            return "<no answer>";
        }
        return answer.Type() == CTestPeer::kConnectAccepted ? "accepted" : answer.Text();
    }
};

TEST_F(TlsServerNoPlainPasswords, APasswordIsTakenOverTlsOnly) {
    EXPECT_EQ(Ask(false), "This server takes passwords only over TLS: use mervoxs://.");
    EXPECT_EQ(Ask(true), "accepted");
}

}  // namespace
