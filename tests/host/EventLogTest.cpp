// The event log and the status line.
#include <unistd.h>

#include <clocale>
#include <regex>

#include "HostTestSupport.h"
#include "net/MySocket.h"
#include "session/Host.h"
#include "support/ForeignLocale.h"
#include "support/MessageRecorder.h"

namespace {

// Checks when and how a CHost writes its event log, and which status lines get through to the main
// window's frame. The EventLog fixture points a host in server mode at a log in a temporary home;
// its tests send text through LogEvent and then look at the files on disk. The HostLog tests call
// InitHost on a host of their own: a server writes its start line there and its stop line on
// destruction. The StatusLine tests need no home, only a recording window and frame that outlive
// the host.
class EventLog : public HostHomeTest {
protected:
    void SetUp() override {
        HostHomeTest::SetUp();
        m_log = m_home + "/LOGFILE.LOG";
        m_host.SetServerMode(true);
        m_host.OpenEventLog(m_log);
    }
    std::string m_log;
    // Destroyed before the base class's temporary directory, so the host still has its home on
    // disk while it shuts down.
    CHost m_host;
};

TEST_F(EventLog, LineIsStampBlankTextAndCrLf) {
    EXPECT_TRUE(m_host.LogEvent("3 \"SESSION lobby.mvl STARTED\""));
    EXPECT_TRUE(std::regex_match(ReadFile(m_log),
                                 std::regex(kLogStamp + "3 \"SESSION lobby\\.mvl STARTED\"\r\n")))
        << ReadFile(m_log);
}

TEST_F(EventLog, StampIsEnglishWhateverTheLocale) {
    {
        CForeignLocale french;
        ASSERT_TRUE(french.IsActive()) << "no French locale and no locale sources to make one";
        // kLogStamp accepts English month names only, so a stamp made with the French ones would
        // fail the match below.
        m_host.LogEvent("1 \"SERVER STARTED\"");
    }
    EXPECT_TRUE(
        std::regex_match(ReadFile(m_log), std::regex(kLogStamp + "1 \"SERVER STARTED\"\r\n")));
}

TEST_F(EventLog, AppendsToAnEarlierRunAndRecreatesADeletedFile) {
    WriteFile("LOGFILE.LOG", "earlier line\r\n");
    m_host.LogEvent("1 \"SERVER STARTED\"");
    m_host.LogEvent("2 \"SERVER STOPPED\"");
    EXPECT_TRUE(std::regex_match(
        ReadFile(m_log), std::regex("earlier line\r\n" + kLogStamp + "1 \"SERVER STARTED\"\r\n" +
                                    kLogStamp + "2 \"SERVER STOPPED\"\r\n")));
    // The log must be created again at its path by the next event. The match below covers the
    // whole file, so none of the first three lines may come back.
    ASSERT_EQ(unlink(m_log.c_str()), 0);
    m_host.LogEvent("7 \"Connect from a to b.\"");
    EXPECT_TRUE(std::regex_match(ReadFile(m_log),
                                 std::regex(kLogStamp + "7 \"Connect from a to b\\.\"\r\n")));
}

TEST_F(EventLog, ControlCharactersFromPeersBecomeBlanks) {
    // Each control character becomes one blank: CR and LF give two, the tab one, and 0x7f and 0x01
    // join the real blank to make three. A peer's name therefore cannot start a log line of its
    // own.
    m_host.LogEvent(std::string("5 \"PARTY ev\r\nil\tname\x7f\x01 ADDED to lobby.mvl\""));
    EXPECT_TRUE(std::regex_match(
        ReadFile(m_log),
        std::regex(kLogStamp + "5 \"PARTY ev  il name   ADDED to lobby\\.mvl\"\r\n")))
        << ReadFile(m_log);
}

TEST_F(EventLog, RotationKeepsLogKeepOldFilesAndZeroMeansNoLimit) {
    const std::string line(200, 'x');  // with the stamp, its blank and the line end, 221 bytes
    m_host.ChangeSettings().log_max_kb = 1;
    WriteFile("LOGFILE.LOG.1", "an older file\r\n");
    for (int i = 0; i < 5; ++i) {
        m_host.LogEvent(line);
    }
    // The fifth line would have passed 1024 bytes: it began a new file, the four went to .1 and
    // the older file moved on to .2.
    EXPECT_EQ(ReadFile(m_log).size(), 221u);
    EXPECT_EQ(ReadFile(m_log + ".1").size(), 4 * 221u);
    EXPECT_EQ(ReadFile(m_log + ".2"), "an older file\r\n");

    // Two kept: the oldest goes.
    m_host.ChangeSettings().log_keep = 2;
    // The log already holds one line, so three more bring it to 884 bytes and the fourth, which
    // would make 1105, rotates. The full .1 moves to .2, and the older file that was there is
    // dropped instead of becoming .3.
    for (int i = 0; i < 4; ++i) {
        m_host.LogEvent(line);
    }
    EXPECT_EQ(ReadFile(m_log).size(), 221u);
    EXPECT_EQ(ReadFile(m_log + ".2").size(), 4 * 221u);
    EXPECT_NE(access((m_log + ".3").c_str(), F_OK), 0);

    // With no limit the one line present and ten more stay together, 2431 bytes in all, and .1
    // keeps its four lines.
    m_host.ChangeSettings().log_max_kb = 0;
    for (int i = 0; i < 10; ++i) {
        m_host.LogEvent(line);
    }
    EXPECT_EQ(ReadFile(m_log).size(), 11 * 221u);
    EXPECT_EQ(ReadFile(m_log + ".1").size(), 4 * 221u);
    EXPECT_NE(access((m_log + ".3").c_str(), F_OK), 0);
}

TEST_F(EventLog, UnwritablePathFailsQuietly) {
    CMessageRecorder recorder;
    m_host.OpenEventLog(m_home + "/no/such/dir/LOGFILE.LOG");
    // A failed write is told by the return value alone; no message may be raised for it.
    EXPECT_FALSE(m_host.LogEvent("1 \"SERVER STARTED\""));
    EXPECT_TRUE(recorder.m_messages.empty());
}

TEST_F(EventLog, NothingWithoutServerModeOrEnabledLog) {
    m_host.SetServerMode(false);
    // True here means that nothing failed, not that a line was written.
    EXPECT_TRUE(m_host.LogEvent("1 \"SERVER STARTED\""));
    m_host.SetServerMode(true);
    m_host.CloseEventLog();
    EXPECT_TRUE(m_host.LogEvent("1 \"SERVER STARTED\""));
    // SetUp opened the log too, so this also shows that opening alone creates no file.
    EXPECT_NE(access(m_log.c_str(), F_OK), 0);
}

using HostLog = HostHomeTest;

TEST_F(HostLog, ClientStartUpWritesNoFile) {
    CMessageRecorder recorder;
    {
        CHost host;
        EXPECT_FALSE(host.InitHost(false, nullptr, nullptr));
        EXPECT_EQ(host.GetLogPath(), "");
    }
    EXPECT_NE(access((m_home + "/LOGFILE.LOG").c_str(), F_OK), 0);
}

TEST_F(HostLog, ServerLogsStartBeforeTheScanAndStopAtShutdown) {
    CMessageRecorder recorder;
    {
        CHost host;
        // Start-up fails because the home has no session directory, yet the start line is already
        // in the log by then.
        EXPECT_FALSE(host.InitHost(true, nullptr, nullptr));
        EXPECT_EQ(host.GetLogPath(), m_home + "/LOGFILE.LOG");
        EXPECT_TRUE(std::regex_match(ReadFile(host.GetLogPath()),
                                     std::regex(kLogStamp + "1 \"SERVER STARTED\"\r\n")));
    }
    // Destroying the host adds the stop line even though its start-up failed.
    EXPECT_TRUE(std::regex_match(ReadFile(m_home + "/LOGFILE.LOG"),
                                 std::regex(kLogStamp + "1 \"SERVER STARTED\"\r\n" + kLogStamp +
                                            "2 \"SERVER STOPPED\"\r\n")));
    EXPECT_EQ(recorder.m_messages,
              std::vector<std::string>{"Directory error: check .ini file...exiting."});
}

TEST(StatusLine, ReachesTheFrameOnlyThroughAWindowThatExists) {
    CRecordingFrame frame;
    CRecordingWindow window(&frame);
    CHost host;
    host.ShowStatus("dropped: no main window");
    host.SetMainWindow(&window);
    // One link of the chain from host to window to frame to status bar is broken at a time and
    // then mended, so each dropped line has a single cause.
    window.m_hasSystemWindow = false;
    host.ShowStatus("dropped: no system window");
    window.m_hasSystemWindow = true;
    frame.m_hasStatusBar = false;
    host.ShowStatus("dropped by the frame: no status bar");
    frame.m_hasStatusBar = true;
    host.ShowStatus("shown");
    window.m_frame = nullptr;
    host.ShowStatus("dropped: no frame");
    EXPECT_EQ(frame.m_lines, std::vector<std::string>{"shown"});
}

TEST(StatusLine, ShutdownShowsTheListenersClosesButDropsTheSessionsLines) {
    CRecordingFrame frame;
    CRecordingWindow window(&frame);
    {
        CHost host;
        host.SetMainWindow(&window);
        // Each one's connection says "disconnected from" as it is shut down: the listener's
        // before the host forgets its main window, the session's after.
        host.GetListener().SetHost(&host);
        host.GetListener().AddConnection(std::make_unique<CMySocket>());
        CSession* session = host.AddSession(std::make_unique<CSession>());
        session->SetHost(&host);
        session->AddConnection(std::make_unique<CMySocket>());
    }
    EXPECT_EQ(frame.m_lines, std::vector<std::string>{"disconnected from "});
}

}  // namespace
