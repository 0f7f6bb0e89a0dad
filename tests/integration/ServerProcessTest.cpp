// The built mervox-server as a process, on a home made here, driven over TCP by test peers that
// speak the packet format: admission and refusal, avatars, text, leaving, forged packets, and
// the event log it leaves behind after SIGTERM.
#include <QProcess>
#include <QStringList>
#include <chrono>
#include <regex>
#include <string>
#include <thread>
#include <vector>

#include <gtest/gtest.h>

#include "os/Format.h"
#include "support/TestHome.h"
#include "support/TestPeer.h"

namespace {

const PartyID kAnn = TestID(20, 1);
const PartyID kBob = TestID(20, 2);
const PartyID kCid = TestID(20, 3);
const PartyID kClientSession = TestID(5, 1);  // copies of one session file share it

class ServerProcess : public ::testing::Test {
protected:
    ServerProcess()
        : m_port(CTestHome::FreePort()),
          m_home(plat::Format("[Startup]\nport=%u\n", static_cast<unsigned>(m_port)),
                 "mervox-server") {
        m_home.WriteFile("sessions/default.mvl", "Session { sessID {0, 1, 1}; };\n");
        m_home.WriteFile("sessions/lobby.mvl", "Session { sessID {0, 1, 2}; ConnectMax 5; };\n");
        m_home.WriteFile("sessions/closed.mvl", "Session { sessID {0, 1, 3}; ConnectMax 0; };\n");
        m_home.WriteFile("sessions/pair.mvl", "Session { sessID {0, 1, 4}; ConnectMax 2; };\n");
    }

    void SetUp() override {
        m_server.setProgram(MERVOX_BINARY_DIR "/mervox-server");
        m_server.setArguments(QStringList{"--home", QString::fromStdString(m_home.Path())});
        m_server.start();
        ASSERT_TRUE(m_server.waitForStarted(5000));
        // Ready once it accepts a connection.
        bool up = false;
        for (int i = 0; i < 100 && !up; ++i) {
            CTestPeer probe;
            up = probe.Connect(m_port, "127.0.0.1", 200);
            if (!up) {
                std::this_thread::sleep_for(std::chrono::milliseconds(50));
            }
        }
        ASSERT_TRUE(up) << m_server.readAllStandardError().toStdString();
    }

    void TearDown() override {
        if (m_server.state() != QProcess::NotRunning) {
            m_server.kill();
            m_server.waitForFinished(5000);
        }
    }

    // Stops the server as an operator would, and returns its exit code.
    int Terminate() {
        m_server.terminate();  // SIGTERM
        EXPECT_TRUE(m_server.waitForFinished(10000));
        return m_server.exitCode();
    }

    // Connects and asks for the session; true with the first answer's type in answer.
    bool Request(CTestPeer& peer, const std::string& name, TestPacket& answer) {
        return peer.Connect(m_port) && peer.SendConnectRequest(name, kClientSession) &&
               peer.Receive(answer);
    }

    bool Admit(CTestPeer& peer, const std::string& name, const PartyID& avatar,
               const std::string& nick) {
        TestPacket answer;
        return Request(peer, name, answer) && answer.Type() == CTestPeer::kConnectAccepted &&
               peer.SendAvatar(kClientSession, avatar, nick);
    }

    std::vector<std::string> LogLines() const {
        std::vector<std::string> lines;
        const std::string text = m_home.ReadFile("LOGFILE.LOG");
        size_t start = 0;
        while (start < text.size()) {
            size_t end = text.find('\n', start);
            if (end == std::string::npos) {
                end = text.size();
            }
            lines.push_back(text.substr(start, end - start));
            start = end + 1;
        }
        return lines;
    }

    // Polls the event log until it holds every text, for at most timeoutMs.
    bool LogSoonHolds(const std::vector<std::string>& texts, int timeoutMs = 10000) const {
        const auto deadline =
            std::chrono::steady_clock::now() + std::chrono::milliseconds(timeoutMs);
        for (;;) {
            const std::string log = m_home.ReadFile("LOGFILE.LOG");
            bool all = true;
            for (const std::string& text : texts) {
                all = all && log.find(text) != std::string::npos;
            }
            if (all) {
                return true;
            }
            if (std::chrono::steady_clock::now() >= deadline) {
                return false;
            }
            std::this_thread::sleep_for(std::chrono::milliseconds(20));
        }
    }

    uint16_t m_port;
    CTestHome m_home;
    QProcess m_server;
};

}  // namespace

TEST_F(ServerProcess, AdmitsByNameAndRefusesWithTheReason) {
    struct Case {
        const char* name;
        uint16_t type;
        const char* reason;
    };
    const Case cases[] = {
        {"lobby.mvl", CTestPeer::kConnectAccepted, ""},
        {"", CTestPeer::kConnectAccepted, ""},  // default.mvl
        {"nowhere.mvl", CTestPeer::kConnectFailed, "Session not found."},
        {"closed.mvl", CTestPeer::kConnectFailed, "Connection Refused."},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        CTestPeer peer;
        TestPacket answer;
        ASSERT_TRUE(Request(peer, c.name, answer));
        EXPECT_EQ(answer.Type(), c.type);
        if (c.type == CTestPeer::kConnectFailed) {
            EXPECT_EQ(answer.Text(), c.reason);
            EXPECT_EQ(answer.Length(), 64 + 8 * ((std::string(c.reason).size() + 1 + 7) / 8));
            // The refusal leaves the connection open: a second request on it is answered.
            ASSERT_TRUE(peer.SendConnectRequest("", kClientSession));
            ASSERT_TRUE(peer.Receive(answer));
            EXPECT_EQ(answer.Type(), CTestPeer::kConnectAccepted);
        } else {
            EXPECT_EQ(answer.Length(), 56);
            // The admitting session's id (its host address is filled in once known).
            EXPECT_EQ(answer.Source().serial, TestID(1, c.name[0] ? 2 : 1).serial);
        }
    }

    // Two in the pair, the third is refused.
    CTestPeer first, second, third;
    TestPacket answer;
    ASSERT_TRUE(Request(first, "pair.mvl", answer));
    EXPECT_EQ(answer.Type(), CTestPeer::kConnectAccepted);
    ASSERT_TRUE(Request(second, "pair.mvl", answer));
    EXPECT_EQ(answer.Type(), CTestPeer::kConnectAccepted);
    ASSERT_TRUE(Request(third, "pair.mvl", answer));
    EXPECT_EQ(answer.Type(), CTestPeer::kConnectFailed);
    EXPECT_EQ(answer.Text(), "Connection Refused.");
}

TEST_F(ServerProcess, ThreeClientsSeeEachOtherTalkLeaveAndTheLogTellsIt) {
    CTestPeer ann, bob, cid;
    ASSERT_TRUE(Admit(ann, "", kAnn, "ann"));
    ASSERT_TRUE(Admit(bob, "", kBob, "bob"));
    TestPacket packet;
    ASSERT_TRUE(bob.ReceiveType(CTestPeer::kPartyAdded, packet));
    EXPECT_EQ(packet.AddedNick(), "ann");
    ASSERT_TRUE(ann.ReceiveType(CTestPeer::kPartyAdded, packet));
    EXPECT_EQ(packet.AddedNick(), "bob");

    // The third client receives the first two from the server.
    ASSERT_TRUE(Admit(cid, "", kCid, "cid"));
    std::vector<std::string> seen;
    for (int i = 0; i < 2 && cid.ReceiveType(CTestPeer::kPartyAdded, packet); ++i) {
        seen.push_back(packet.AddedNick());
        EXPECT_EQ(packet.Source().serial, TestID(1, 1).serial);  // announced by the server session
    }
    EXPECT_EQ(seen, (std::vector<std::string>{"ann", "bob"}));
    ASSERT_TRUE(ann.ReceiveType(CTestPeer::kPartyAdded, packet));
    ASSERT_TRUE(bob.ReceiveType(CTestPeer::kPartyAdded, packet));

    // Text goes to the others and not back.
    ASSERT_TRUE(bob.SendText(kBob, "hi from bob"));
    ASSERT_TRUE(ann.ReceiveType(CTestPeer::kPartyText, packet));
    EXPECT_EQ(packet.Text(), "hi from bob");
    ASSERT_TRUE(cid.ReceiveType(CTestPeer::kPartyText, packet));
    EXPECT_TRUE(SameID(packet.Source(), kBob));
    // Nothing came back to bob before cid's answer.
    ASSERT_TRUE(cid.SendText(kCid, "hi bob"));
    ASSERT_TRUE(bob.Receive(packet));
    EXPECT_EQ(packet.Type(), CTestPeer::kPartyText);
    EXPECT_EQ(packet.Text(), "hi bob");
    ASSERT_TRUE(ann.ReceiveType(CTestPeer::kPartyText, packet));

    // Forgeries by ann, speaking for bob, reach nobody. (A claim of bob's id is not a forgery
    // but a claim, which the server refuses or, from bob's own address, grants.)
    ASSERT_TRUE(ann.SendText(kBob, "I am bob"));
    ASSERT_TRUE(ann.SendPartyDeleted(kClientSession, kBob));
    ASSERT_TRUE(ann.SendPacket(CTestPeer::DataPacket(kBob, 1, {9, 9})));
    // Ann's honest line after them is the first the others hear.
    ASSERT_TRUE(ann.SendText(kAnn, "honest"));
    for (CTestPeer* peer : {&cid, &bob}) {
        ASSERT_TRUE(peer->Receive(packet));
        EXPECT_EQ(packet.Type(), CTestPeer::kPartyText);
        EXPECT_EQ(packet.Text(), "honest");
        EXPECT_TRUE(SameID(packet.Source(), kAnn));
    }
    // Bob is still there: a line from him still travels.
    ASSERT_TRUE(bob.SendText(kBob, "still here"));
    ASSERT_TRUE(cid.ReceiveType(CTestPeer::kPartyText, packet));
    EXPECT_EQ(packet.Text(), "still here");

    // Ann leaves: the others drop her avatar.
    ann.Close();
    ASSERT_TRUE(bob.ReceiveType(CTestPeer::kPartyDeleted, packet));
    EXPECT_TRUE(SameID(packet.DeletedID(), kAnn));
    ASSERT_TRUE(cid.ReceiveType(CTestPeer::kPartyDeleted, packet));
    EXPECT_TRUE(SameID(packet.DeletedID(), kAnn));

    bob.Close();
    cid.Close();
    // The server has seen both go once their parties' deletions are in the log (it writes each
    // line at once); a session shut down later would drop them without a line.
    EXPECT_TRUE(LogSoonHolds({"PARTY bob DELETED", "PARTY cid DELETED"}));
    EXPECT_EQ(Terminate(), 0);

    const std::string stamp = R"(^[A-Z][a-z]{2} \d\d \d\d:\d\d:\d\d \d\d )";
    const std::string peer = R"([^ ]+)";
    const std::vector<std::string> expected = {
        R"(1 "SERVER STARTED")",
        R"(3 "SESSION closed\.mvl STARTED")",
        R"(3 "SESSION default\.mvl STARTED")",
        "7 \"Connect from " + peer + R"( to default\.mvl\.")",
        R"(5 "PARTY ann ADDED to default\.mvl")",
        R"(5 "PARTY bob ADDED to default\.mvl")",
        R"(5 "PARTY cid ADDED to default\.mvl")",
        "8 \"Disconnect of " + peer + R"( from default\.mvl")",
        R"(5 "PARTY ann DELETED from default\.mvl")",
        R"(4 "SESSION default\.mvl STOPPED")",
        R"(2 "SERVER STOPPED")",
    };
    const std::vector<std::string> lines = LogLines();
    // Each expected line occurs, in this order, every line in the logged form with CR LF.
    size_t at = 0;
    for (const std::string& want : expected) {
        const std::regex pattern(stamp + want + "\r$");
        while (at < lines.size() && !std::regex_search(lines[at], pattern)) {
            ++at;
        }
        EXPECT_LT(at, lines.size()) << "no line " << want;
        if (at == lines.size()) {
            break;
        }
        ++at;
    }
    for (const std::string& line : lines) {
        EXPECT_TRUE(std::regex_search(line, std::regex(stamp + R"(\d "[^"]*"\r$)"))) << line;
    }
    // No forged announcement or deletion reached the log: bob came and went once.
    auto count = [&lines](const std::string& text) {
        size_t n = 0;
        for (const std::string& line : lines) {
            n += line.find(text) != std::string::npos;
        }
        return n;
    };
    EXPECT_EQ(count("fake bob"), 0u);
    EXPECT_EQ(count("PARTY bob ADDED"), 1u);
    EXPECT_EQ(count("PARTY bob DELETED"), 1u);
}
