// The operator's commands, each driving the built mervox-server as a process: `passwd` keeps only
// a hash and closes a session, which refuses a request without the password or with a wrong one;
// too many wrong passwords refuse their address for a while; `ctl` asks the running server who is
// there, kicks, bans (kept across a restart), unbans, lists the bans and reloads the passwords.
#include <sys/stat.h>
#include <QProcess>
#include <QStringList>

#include <memory>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "os/Format.h"
#include "support/ServerProcess.h"
#include "support/TestCertificates.h"
#include "support/TestPeer.h"

namespace {

// Runs the server program as a child process, in one role to change or query a home directory and
// in another as the server that test peers connect to. The two sides meet only through that home:
// its password file, its control socket and its log. Each test therefore follows an order: what
// must be known at start is written first, and the server is stopped before its log is read. Peers
// bind different 127.0.0.x addresses so that one machine can play several clients.
const PartyID kSessionID = TestID(5, 1);

// The code stays -1 when the program did not start, ran out of time or crashed, so it cannot be
// mistaken for an exit code of 0 or 1 that a test expects.
struct Finished {
    int code = -1;
    std::string out;
    std::string err;
};

// mervox-server with the arguments, standard input given.
Finished Server(const std::vector<std::string>& args, const std::string& input = "") {
    QProcess process;
    QStringList list;
    for (const std::string& arg : args) {
        list << QString::fromStdString(arg);
    }
    process.start(MERVOX_BINARY_DIR "/mervox-server", list);
    Finished run;
    if (!process.waitForStarted(5000)) {
        return run;
    }
    process.write(input.data(), static_cast<qint64>(input.size()));
    // Closing standard input after the queued bytes gives the program an end of file, so a command
    // that reads on cannot wait for more until the time runs out.
    process.closeWriteChannel();
    if (!process.waitForFinished(20000)) {
        // A program that hangs is killed and waited for, so that no running child is left when the
        // QProcess is destroyed. Its output is dropped and the code remains -1.
        process.kill();
        process.waitForFinished(5000);
        return run;
    }
    run.code = process.exitStatus() == QProcess::NormalExit ? process.exitCode() : -1;
    run.out = process.readAllStandardOutput().toStdString();
    run.err = process.readAllStandardError().toStdString();
    return run;
}

// The closing zero byte is added as a one-character string, because appending the literal "\0"
// would add nothing. The password goes in as given, so the caller must percent-encode it: a space
// is written %20.
std::string PasswordBlock(const std::string& password) {
    return "password=" + password + std::string(1, '\0');
}

// Gives the permission bits alone, or 0 when the path cannot be read, so a missing file fails a
// comparison with 0600.
mode_t ModeOf(const std::string& path) {
    struct stat status {};
    return ::stat(path.c_str(), &status) == 0 ? (status.st_mode & 0777) : 0;
}

class Operator : public testing::Test {
protected:
    // Only writes the session file; each test starts the server itself, since some need to run a
    // command before it is up. The fixture is built anew for each test, so bans and counts of
    // wrong passwords do not carry over.
    Operator() {
        m_server.Home().WriteFile("sessions/lobby.mvl", "Session { sessID {0, 1, 2}; };\n");
    }

    Finished Ctl(const std::vector<std::string>& args) {
        std::vector<std::string> all{"ctl", "--home", m_server.Home().Path()};
        all.insert(all.end(), args.begin(), args.end());
        return Server(all);
    }
    // The input holds the password and its repetition, one per line. Two empty lines take the
    // password away.
    Finished Passwd(const std::string& session, const std::string& input) {
        return Server({"passwd", "--home", m_server.Home().Path(), session}, input);
    }
    // A peer's answer to its request for session: the refusal's text, or "accepted".
    std::string Ask(const std::string& session, const std::string& block,
                    const std::string& address = "127.0.0.1") {
        // The peer lives only for this call, so every question is a fresh connection that ends on
        // return and leaves no member behind.
        CTestPeer peer;
        peer.m_localAddress = address;
        if (!peer.Connect(m_server.Port()) ||
            !peer.SendConnectRequest(session, kSessionID, block)) {
            return "<no connection>";
        }
        TestPacket answer;
        // Takes the very first packet, whatever its type, so an unexpected one shows up in the
        // comparison instead of being skipped.
        if (!peer.Receive(answer)) {
            return "<no answer>";
        }
        return answer.Type() == CTestPeer::kConnectAccepted ? "accepted" : answer.Text();
    }
    // A member of default.mvl from address, with its avatar.
    std::unique_ptr<CTestPeer> Member(const std::string& address, const PartyID& id,
                                      const std::string& nick) {
        auto peer = std::make_unique<CTestPeer>();
        peer->m_localAddress = address;
        TestPacket accepted;
        // The steps must run in this order, and the first failure ends in null. Success means only
        // that the avatar was sent, not that the server has handled it; a test that depends on it
        // has to wait for a visible effect.
        if (!peer->Connect(m_server.Port()) ||
            !peer->SendConnectRequest("default.mvl", kSessionID) ||
            !peer->ReceiveType(CTestPeer::kConnectAccepted, accepted) ||
            !peer->SendAvatar(kSessionID, id, nick)) {
            return nullptr;
        }
        return peer;
    }

    CServerProcess m_server;
};

TEST_F(Operator, PasswdClosesASessionWithAHashAloneAndTheServerAsksForThePassword) {
    // The name is given in another case and without its extension, and must still end up as
    // lobby.mvl.
    Finished run = Passwd("Lobby", "open sesame\nopen sesame\n");
    ASSERT_EQ(run.code, 0) << run.err;
    EXPECT_NE(run.out.find("password set for lobby.mvl"), std::string::npos) << run.out;
    const std::string stored = m_server.Home().ReadFile("passwords");
    // Searching for the second word alone finds the password both with a plain space and with %20.
    EXPECT_EQ(stored.find("sesame"), std::string::npos);
    EXPECT_NE(stored.find("lobby.mvl $argon2id$"), std::string::npos) << stored;
    EXPECT_EQ(ModeOf(m_server.Home().Path() + "/passwords"), 0600u);
    // Two that differ change nothing.
    run = Passwd("lobby.mvl", "one\ntwo\n");
    EXPECT_EQ(run.code, 1);
    EXPECT_NE(run.err.find("differ"), std::string::npos) << run.err;
    EXPECT_EQ(m_server.Home().ReadFile("passwords"), stored);

    ASSERT_TRUE(m_server.Start()) << m_server.Output();
    EXPECT_EQ(Ask("lobby.mvl", ""), "Password required.");
    // The first word of the password is not enough: the whole of it has to match.
    EXPECT_EQ(Ask("lobby.mvl", PasswordBlock("open")), "Wrong password.");
    // The server decodes %20 to a space before it checks, so this equals the text typed to passwd.
    EXPECT_EQ(Ask("lobby.mvl", PasswordBlock("open%20sesame")), "accepted");
    EXPECT_EQ(Ask("default.mvl", ""), "accepted");

    // An empty password opens it again, once the running server reloads.
    ASSERT_EQ(Passwd("lobby", "\n\n").code, 0);
    // The file has already changed, but the running server keeps asking until it is told to
    // reload.
    EXPECT_EQ(Ask("lobby.mvl", ""), "Password required.");
    run = Ctl({"reload"});
    EXPECT_EQ(run.code, 0) << run.err;
    EXPECT_EQ(Ask("lobby.mvl", ""), "accepted");

    m_server.Stop();
    const std::string log = m_server.Home().ReadFile("LOGFILE.LOG");
    // The peer is named by its address, or by its name once the look-up has found it.
    EXPECT_NE(log.find(" for lobby.mvl: Password required.\""), std::string::npos) << log;
    EXPECT_NE(log.find(" for lobby.mvl: Wrong password.\""), std::string::npos) << log;
    EXPECT_NE(log.find("12 \"REFUSED "), std::string::npos) << log;
    for (const std::string& capture : {log, m_server.Output()}) {
        EXPECT_EQ(capture.find("sesame"), std::string::npos);
    }
}

TEST_F(Operator, MoreThanFiveWrongPasswordsInAMinuteRefuseThatAddressEvenWithTheRightOne) {
    ASSERT_EQ(Passwd("lobby", "right\nright\n").code, 0);
    ASSERT_TRUE(m_server.Start()) << m_server.Output();
    for (int i = 0; i < 5; ++i) {
        EXPECT_EQ(Ask("lobby.mvl", PasswordBlock("wrong"), "127.0.0.2"), "Wrong password.");
    }
    // Five wrong ones are still within the limit, so the right password works here. It does not
    // clear the count: the next wrong one is the sixth, is still answered as wrong, and holds the
    // address back from then on.
    EXPECT_EQ(Ask("lobby.mvl", PasswordBlock("right"), "127.0.0.2"), "accepted");
    EXPECT_EQ(Ask("lobby.mvl", PasswordBlock("wrong"), "127.0.0.2"), "Wrong password.");
    EXPECT_EQ(Ask("lobby.mvl", PasswordBlock("right"), "127.0.0.2"),
              "Too many wrong passwords: try again later.");
    // Without the limit this would be "Password required.", so the address is judged before the
    // password is looked for.
    EXPECT_EQ(Ask("lobby.mvl", "", "127.0.0.2"), "Too many wrong passwords: try again later.");
    // Another address, and an open session, are not held back.
    EXPECT_EQ(Ask("lobby.mvl", PasswordBlock("right"), "127.0.0.3"), "accepted");
    EXPECT_EQ(Ask("default.mvl", "", "127.0.0.2"), "accepted");
}

TEST_F(Operator, CtlListsKicksBansAndUnbansMembersOfTheRunningServer) {
    Finished run = Ctl({"who"});
    EXPECT_EQ(run.code, 1);
    EXPECT_NE(run.err.find("no server is running"), std::string::npos) << run.err;

    ASSERT_TRUE(m_server.Start()) << m_server.Output();
    EXPECT_EQ(ModeOf(m_server.Home().Path() + "/ctl.sock") & 0777, 0600u);
    std::unique_ptr<CTestPeer> ann = Member("127.0.0.2", TestID(20, 1), "Ann");
    std::unique_ptr<CTestPeer> bob = Member("127.0.0.3", TestID(20, 2), "Bob");
    ASSERT_TRUE(ann && bob);
    // Both announcements have reached the server once Bob hears Ann's line.
    ASSERT_TRUE(ann->SendText(TestID(20, 1), "hi"));
    TestPacket line;
    ASSERT_TRUE(bob->ReceiveType(CTestPeer::kPartyText, line));

    run = Ctl({"who"});
    ASSERT_EQ(run.code, 0) << run.err;
    // A row is tab-separated: session, nickname, id, address and a last column of which only the
    // beginning is checked. TestID(20, 1) is printed as 20.1.
    EXPECT_NE(run.out.find("default.mvl\tAnn\t20.1\t127.0.0.2\t20"), std::string::npos) << run.out;
    EXPECT_NE(run.out.find("default.mvl\tBob\t20.2\t127.0.0.3\t20"), std::string::npos) << run.out;

    run = Ctl({"kick", "nobody"});
    EXPECT_EQ(run.code, 1);
    EXPECT_NE(run.err.find("unknown user: nobody"), std::string::npos) << run.err;
    // The nickname matches without regard to case, and the words after it are joined with spaces
    // into the reason, which the client gets on a second line.
    run = Ctl({"kick", "ann", "too", "loud"});
    ASSERT_EQ(run.code, 0) << run.err;
    TestPacket told;
    ASSERT_TRUE(ann->ReceiveType(CTestPeer::kConnectFailed, told));
    EXPECT_EQ(told.Text(), "Removed by the server's operator.\ntoo loud");
    EXPECT_TRUE(ann->WaitClosed());

    // The number is in minutes, as the log lines below confirm. A ban also removes members already
    // connected from that address, not just later arrivals.
    run = Ctl({"ban", "127.0.0.3", "60"});
    ASSERT_EQ(run.code, 0) << run.err;
    ASSERT_TRUE(bob->ReceiveType(CTestPeer::kConnectFailed, told));
    EXPECT_EQ(told.Text(), "You are banned from this server.");
    EXPECT_TRUE(bob->WaitClosed());
    EXPECT_EQ(Ask("default.mvl", "", "127.0.0.3"), "You are banned from this server.");
    EXPECT_EQ(Ask("default.mvl", "", "127.0.0.4"), "accepted");
    // A whole network can be banned, and without a number of minutes the ban has no end. This
    // range is reserved for documentation, so it touches none of the peers here.
    ASSERT_EQ(Ctl({"ban", "2001:db8::/32"}).code, 0);
    // 300 does not fit in one part of an IPv4 address, so the command fails.
    EXPECT_EQ(Ctl({"ban", "127.0.0.300"}).code, 1);
    run = Ctl({"bans"});
    ASSERT_EQ(run.code, 0);
    EXPECT_NE(run.out.find("127.0.0.3 until 20"), std::string::npos) << run.out;
    EXPECT_NE(run.out.find("2001:db8::/32 for ever"), std::string::npos) << run.out;

    // Kept across a restart.
    m_server.Stop();
    ASSERT_TRUE(m_server.Start()) << m_server.Output();
    EXPECT_EQ(Ask("default.mvl", "", "127.0.0.3"), "You are banned from this server.");
    // A /32 covers exactly one IPv4 address, so it names the same ban as the plain form. The
    // second unban then finds nothing to lift.
    ASSERT_EQ(Ctl({"unban", "127.0.0.3/32"}).code, 0);
    EXPECT_EQ(Ask("default.mvl", "", "127.0.0.3"), "accepted");
    run = Ctl({"unban", "127.0.0.3"});
    EXPECT_EQ(run.code, 1);
    EXPECT_NE(run.err.find("no ban of 127.0.0.3"), std::string::npos) << run.err;
    EXPECT_EQ(Ctl({"frobnicate"}).code, 1);

    m_server.Stop();
    const std::string log = m_server.Home().ReadFile("LOGFILE.LOG");
    EXPECT_NE(log.find("10 \"KICKED Ann (20.1) at 127.0.0.2 from default.mvl: too loud\""),
              std::string::npos)
        << log;
    EXPECT_NE(log.find("11 \"BANNED 127.0.0.3 for 60 minutes\""), std::string::npos);
    // The ban leaves two entries: its own, and a kick of the member it removed with "banned" as
    // the reason.
    EXPECT_NE(log.find("10 \"KICKED Bob (20.2) at 127.0.0.3 from default.mvl: banned\""),
              std::string::npos);
    EXPECT_NE(log.find("11 \"UNBANNED 127.0.0.3\""), std::string::npos);
}

TEST_F(Operator, CtlFromAnotherUserIsRefused) {
    ASSERT_TRUE(m_server.Start()) << m_server.Output();
    // Open the way for the other user, so that only the server's own check stands.
    ::chmod(m_server.Home().Path().c_str(), 0755);
    ::chmod((m_server.Home().Path() + "/ctl.sock").c_str(), 0777);
    QProcess process;
    // setpriv replaces itself with the program it runs, so the exit code and error text read below
    // are those of ctl once the user has been changed.
    process.start("setpriv", QStringList{"--reuid=65534", "--regid=65534", "--clear-groups",
                                         MERVOX_BINARY_DIR "/mervox-server", "ctl", "--home",
                                         QString::fromStdString(m_server.Home().Path()), "who"});
    if (!process.waitForStarted(5000)) {
        GTEST_SKIP() << "setpriv cannot run here";
    }
    ASSERT_TRUE(process.waitForFinished(20000));
    const std::string err = process.readAllStandardError().toStdString();
    // Messages with this prefix come from setpriv itself: ctl never ran, so there is nothing to
    // judge.
    if (err.find("setpriv:") != std::string::npos) {
        GTEST_SKIP() << "setpriv cannot change the user here: " << err;
    }
    EXPECT_EQ(process.exitCode(), 1);
    EXPECT_NE(err.find("refused: not the server's user"), std::string::npos) << err;
}

TEST(OperatorTls, CtlWhoBeginsWithTheFingerprintOfTheServersCertificate) {
    // The server needs a configuration key of its own, so this test builds one instead of using
    // the fixture.
    CServerProcess server(
        plat::Format("tls_port=%u\n", static_cast<unsigned>(CTestHome::FreePort())));
    ASSERT_TRUE(server.Start()) << server.Output();
    const Finished run = Server({"ctl", "--home", server.Home().Path(), "who"});
    ASSERT_EQ(run.code, 0) << run.err;
    const std::string fingerprint =
        CTestAuthority::Fingerprint(server.Home().ReadFile("tls_cert.pem"));
    // With an empty fingerprint the search in the server's output would be satisfied by the label
    // alone.
    ASSERT_FALSE(fingerprint.empty());
    // rfind from position 0 can match only at the very start, so nothing may come before the
    // fingerprint line, and the table's heading must follow directly.
    EXPECT_EQ(run.out.rfind("TLS certificate fingerprint (SHA-256): " + fingerprint +
                                "\n"
                                "session\tnickname",
                            0),
              0u)
        << run.out;
    server.Stop();  // what it wrote is all read then
    EXPECT_NE(server.Output().find("TLS certificate fingerprint (SHA-256): " + fingerprint),
              std::string::npos)
        << server.Output();
}

}  // namespace
