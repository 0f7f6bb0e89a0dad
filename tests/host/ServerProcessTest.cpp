// The mervox-server program, started as a process.
#include <unistd.h>

#include <QDir>
#include <QFile>
#include <QProcess>
#include <QTemporaryDir>
#include <QThread>
#include <fstream>
#include <regex>
#include <sstream>

#include <gtest/gtest.h>

#include "HostTestSupport.h"
#include "support/TestHome.h"
#include "support/TestPeer.h"

namespace {

// Runs the built mervox-server program as a child process and judges it from outside, by its exit
// code, its standard output and error, and the LOGFILE.LOG it leaves in its home. Where an early
// exit is expected, a test waits for the process to end and then reads what it printed. Where a
// live server is needed, a session file and a configuration are written first, and output is
// gathered until the listening line appears. Log checks join kLogStamp with an event number and a
// quoted text, and must match the whole file.
TEST(ServerProcess, HomeWithoutSessionDirectoryFailsWithStatusOne) {
    QTemporaryDir home;
    QProcess server;
    server.start(MERVOX_BINARY_DIR "/mervox-server", {"--home", home.path()});
    ASSERT_TRUE(server.waitForFinished(20000));
    // An exit code means something only after a normal exit, so a crash is ruled out separately.
    EXPECT_EQ(server.exitStatus(), QProcess::NormalExit);
    EXPECT_EQ(server.exitCode(), 1);
    EXPECT_EQ(server.readAllStandardError().toStdString(),
              "Directory error: check .ini file...exiting.\n");
    // The socket library's status line is the only one before the failure.
    const std::string out = server.readAllStandardOutput().toStdString();
    // regex_match has to cover the whole output, so an extra line before or after would fail; only
    // the socket count may vary.
    EXPECT_TRUE(std::regex_match(out, std::regex("WinSock Version 0x101, [0-9]+ maximum sockets, "
                                                 "POSIX sockets on Linux\n")))
        << out;
    const std::string log = ReadFile(home.path().toStdString() + "/LOGFILE.LOG");
    // The host is destroyed after the failed start-up, so its shutdown is logged too.
    EXPECT_TRUE(std::regex_match(log, std::regex(kLogStamp + "1 \"SERVER STARTED\"\r\n" +
                                                 kLogStamp + "2 \"SERVER STOPPED\"\r\n")))
        << log;
}

TEST(ServerProcess, UnknownFlagFailsBeforeAnythingIsLogged) {
    QTemporaryDir home;
    QProcess server;
    server.start(MERVOX_BINARY_DIR "/mervox-server", {"--home", home.path(), "-s"});
    ASSERT_TRUE(server.waitForFinished(20000));
    EXPECT_EQ(server.exitCode(), 1);
    EXPECT_EQ(server.readAllStandardError().toStdString(), "Unknown flag 's'\n");
    // The home exists and could have taken a log, so its absence shows that the flag was refused
    // before the first log entry.
    EXPECT_FALSE(QFile::exists(home.path() + "/LOGFILE.LOG"));
}

TEST(ServerProcess, HelpAndVersionAnswerAndExitZero) {
    struct Case {
        const char* flag;
        const char* start;  // what standard output begins with
    };
    for (const Case& c : {Case{"--help", "usage: mervox-server [--home DIR] [--port N]\n"},
                          Case{"--version", "mervox-server 1.2\n"}}) {
        QProcess server;
        server.start(MERVOX_BINARY_DIR "/mervox-server", {c.flag});
        ASSERT_TRUE(server.waitForFinished(20000));
        EXPECT_EQ(server.exitCode(), 0) << c.flag;
        // rfind with position 0 tries only the very start: it gives 0 when the output begins with
        // the text and npos otherwise. Whatever follows the expected start is not checked.
        EXPECT_EQ(server.readAllStandardOutput().toStdString().rfind(c.start, 0), 0u) << c.flag;
        EXPECT_EQ(server.readAllStandardError().toStdString(), "") << c.flag;
    }
}

TEST(ServerProcess, BadOptionValuesFailBeforeAnythingIsLogged) {
    QTemporaryDir home;
    // Around the range 1 to 65535: just below, just above, negative, trailing letter, empty, too
    // large for 32 bits, leading blank. Zero is refused here although the configuration file
    // accepts port=0.
    const char* values[] = {"0", "65536", "-1", "80a", "", "999999999999", " 80"};
    for (const char* value : values) {
        QProcess server;
        server.start(MERVOX_BINARY_DIR "/mervox-server", {"--home", home.path(), "--port", value});
        ASSERT_TRUE(server.waitForFinished(20000));
        EXPECT_EQ(server.exitCode(), 1) << value;
        const std::string err = server.readAllStandardError().toStdString();
        // The value is echoed between quotes, so the empty one must give "invalid port ''". Only
        // the beginning of the message is fixed.
        EXPECT_EQ(err.rfind(std::string("mervox-server: invalid port '") + value + "'", 0), 0u)
            << err;
    }
    // Each flag stands last with no value after it, which brings up the usage text instead of the
    // invalid port message.
    for (const char* flag : {"--port", "--home"}) {
        QProcess server;
        server.start(MERVOX_BINARY_DIR "/mervox-server", {flag});
        ASSERT_TRUE(server.waitForFinished(20000));
        EXPECT_EQ(server.exitCode(), 1) << flag;
        EXPECT_NE(server.readAllStandardError().toStdString().find("usage: mervox-server"),
                  std::string::npos);
    }
    // A flag the server does not know is still the host's message.
    QProcess server;
    server.start(MERVOX_BINARY_DIR "/mervox-server", {"--home", home.path(), "--verbose"});
    ASSERT_TRUE(server.waitForFinished(20000));
    EXPECT_EQ(server.exitCode(), 1);
    // The character after the first dash is the one named: "--verbose" gives '-', just as "-s"
    // gives 's'.
    EXPECT_EQ(server.readAllStandardError().toStdString(), "Unknown flag '-'\n");
    // The runs with bad port values shared this home, so a log written by one of them would show
    // up here too.
    EXPECT_FALSE(QFile::exists(home.path() + "/LOGFILE.LOG"));
}

// A server on a home with the shipped session files and a free port, started and running.
class RunningServer : public ::testing::Test {
protected:
    void SetUp() override {
        ASSERT_TRUE(m_home.isValid());
        const QString sessions = m_home.path() + "/sessions";
        ASSERT_TRUE(QDir().mkpath(sessions));
        ASSERT_TRUE(QFile::copy(MERVOX_SOURCE_DIR "/resources/server-home/sessions/default.mvl",
                                sessions + "/default.mvl"));
        // The temporary stream is closed at the end of this statement, so the configuration is on
        // disk before the server starts.
        std::ofstream(m_home.path().toStdString() + "/mervox-server.INI") << "[Startup]\nport=0\n";
        m_server.start(MERVOX_BINARY_DIR "/mervox-server", {"--home", m_home.path()});
        // This only says that the process was launched; the port is opened later, which is why the
        // output is awaited below.
        ASSERT_TRUE(m_server.waitForStarted(5000));
        // Started once the listener reports; a failed start-up ends the process instead.
        while (!m_out.contains("listening for clients on port")) {
            // A server that has ended will never print the line, so without this check the loop
            // would not finish. Its standard error then tells why it ended.
            ASSERT_EQ(m_server.state(), QProcess::Running)
                << m_server.readAllStandardError().toStdString();
            // The result is ignored: after 200 ms without output the loop simply looks at the
            // state again.
            m_server.waitForReadyRead(200);
            // Output can arrive in pieces, so it is appended and the search runs over everything
            // gathered so far.
            m_out += m_server.readAllStandardOutput();
        }
    }
    // Also runs when SetUp gave up half-way, and after a test that has already ended the server;
    // hence the look at the state first.
    void TearDown() override {
        if (m_server.state() != QProcess::NotRunning) {
            m_server.kill();
            m_server.waitForFinished(5000);
        }
    }
    // User and system CPU time of the process so far, in clock ticks.
    long CpuTicks() {
        const std::string stat =
            ReadFile("/proc/" + std::to_string(m_server.processId()) + "/stat");
        // The fields after the command name, which is in parentheses and may hold blanks.
        std::istringstream fields(stat.substr(stat.rfind(')') + 2));
        std::string field;
        long utime = 0;
        long stime = 0;
        // Field 1 is the process id and field 2 the command name, so the first word read here is
        // field 3. From "42 (a b) S 1 ..." that is "S". User time is field 14 and system time
        // field 15.
        for (int i = 3; i <= 15 && fields >> field; ++i) {
            if (i == 14) {
                utime = std::stol(field);
            } else if (i == 15) {
                stime = std::stol(field);
            }
        }
        return utime + stime;
    }

    QTemporaryDir m_home;
    // Declared after m_home and so destroyed before it: the process is gone by the time its
    // directory is deleted.
    QProcess m_server;
    QByteArray m_out;
};

TEST_F(RunningServer, IdleServerUsesNoCpuWorthMeasuring) {
    const long before = CpuTicks();
    // The measurement needs a stretch of idle time: nothing is awaited here.
    QThread::msleep(3000);
    ASSERT_EQ(m_server.state(), QProcess::Running);
    const double seconds =
        static_cast<double>(CpuTicks() - before) / static_cast<double>(sysconf(_SC_CLK_TCK));
    // A server that polled without pause would use about 3 seconds of CPU time in this stretch. At
    // 100 ticks a second the limit is 10 ticks: 9 give 0.09 and pass, 10 give 0.1 and fail.
    EXPECT_LT(seconds, 0.1);
}

// --port stands in place of the configuration file's port (here 0, any free one).
TEST(ServerProcess, PortOptionOverridesTheConfiguredPort) {
    QTemporaryDir home;
    const QString sessions = home.path() + "/sessions";
    ASSERT_TRUE(QDir().mkpath(sessions));
    ASSERT_TRUE(QFile::copy(MERVOX_SOURCE_DIR "/resources/server-home/sessions/default.mvl",
                            sessions + "/default.mvl"));
    std::ofstream(home.path().toStdString() + "/mervox-server.INI") << "[Startup]\nport=0\n";
    const uint16_t port = CTestHome::FreePort();
    QProcess server;
    server.start(MERVOX_BINARY_DIR "/mervox-server",
                 {"--port", QString::number(port), "--home", home.path()});
    ASSERT_TRUE(server.waitForStarted(5000));
    // The full stop belongs to the search text: without it, port 4000 would also be found in a
    // line about port 40001.
    const std::string listening = "listening for clients on port " + std::to_string(port) + ".";
    QByteArray out;
    // At most 100 waits of 200 ms, so a silent server is given up after about 20 seconds.
    for (int i = 0; i < 100 && !out.contains(listening.c_str()); ++i) {
        ASSERT_EQ(server.state(), QProcess::Running) << out.toStdString();
        server.waitForReadyRead(200);
        out += server.readAllStandardOutput();
    }
    EXPECT_TRUE(out.contains(listening.c_str())) << out.toStdString();
    CTestPeer peer;
    // The printed line is only the server's word; a real connection shows that the port given on
    // the command line is open.
    EXPECT_TRUE(peer.Connect(port));
    // Orderly shutdown is not the subject here, so the process is killed, then awaited so that it
    // has ended before its home is removed.
    server.kill();
    server.waitForFinished(5000);
}

// terminate() sends SIGTERM. Dying from the signal would count as a crash exit, so a normal exit
// with code 0 shows that the server handles it and leaves by its own path.
TEST_F(RunningServer, TermShutsDownInOrder) {
    m_server.terminate();
    ASSERT_TRUE(m_server.waitForFinished(10000));
    EXPECT_EQ(m_server.exitStatus(), QProcess::NormalExit);
    EXPECT_EQ(m_server.exitCode(), 0);
    const std::string log = ReadFile(m_home.path().toStdString() + "/LOGFILE.LOG");
    // The session's start and stop lie between those of the server: events 1, 3, 4, 2. As the
    // whole log must match, no other event may appear.
    EXPECT_TRUE(
        std::regex_match(log, std::regex(kLogStamp + "1 \"SERVER STARTED\"\r\n" + kLogStamp +
                                         "3 \"SESSION default\\.mvl STARTED\"\r\n" + kLogStamp +
                                         "4 \"SESSION default\\.mvl STOPPED\"\r\n" + kLogStamp +
                                         "2 \"SERVER STOPPED\"\r\n")))
        << log;
}

}  // namespace
