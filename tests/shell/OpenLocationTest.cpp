// Open Location as a user runs it in the main window: the File menu and Ctrl+L open "Go To URL",
// OK completes and remembers the text and hands it to the client session, Cancel changes
// nothing; the refusals of a server, of a missing client session and of the parser.
#include <QAction>
#include <QApplication>
#include <QTest>

#include <string>
#include <vector>

#include "ShellFixture.h"
#include "session/Session.h"
#include "support/Pump.h"
#include "support/TestHostRig.h"

namespace shelltest {
namespace {

// Only the first mark is replaced, and text without one comes back unchanged, so the rows that
// name no port pass through as they are. With port 6100, "localhost:%PORT%/chat.mvl" becomes
// "localhost:6100/chat.mvl".
std::string WithPort(std::string text, uint16_t port) {
    const std::string mark = "%PORT%";
    const size_t at = text.find(mark);
    if (at != std::string::npos) {
        text.replace(at, mark.size(), std::to_string(port));
    }
    return text;
}

// The port mark is filled in for typed and location only. The message is compared as it stands, so
// a row that expects a box must not have the mark in it.
struct CompletionCase {
    const char* name;
    const char* typed;
    const char* location;  // what the view remembers and the session is given
    const char* message;   // the box that follows, or empty
};

const CompletionCase kCompletionCases[] = {
    {"HostAndPortGetTheScheme", "localhost:%PORT%/chat.mvl", "mervox://localhost:%PORT%/chat.mvl",
     ""},
    {"FullLocationUnchanged", "mervox://localhost:%PORT%", "mervox://localhost:%PORT%", ""},
    {"WordElsewhereUnchangedThenRefused", "http://mervox.example/", "http://mervox.example/",
     "invalid mervoxl URL: 'http://mervox.example/'"},
    {"CapitalSchemeIsCompletedThenRefused", "MERVOX://server", "mervox://MERVOX://server",
     "invalid mervoxl URL: 'mervox://MERVOX://server'"},
    {"EmptyFieldGivesBareSchemeThenRefused", "", "mervox://", "invalid mervoxl URL: 'mervox://'"},
};

// ShellWindow is already a test fixture, so only the parameter interface is added; TestWithParam
// would bring in a second testing::Test base.
class OpenLocation : public ShellWindow, public testing::WithParamInterface<CompletionCase> {};

TEST_P(OpenLocation, OkCompletesRemembersAndConnects) {
    const CompletionCase& c = GetParam();
    // One port serves both the typed and the expected text. No server is started on it here, so
    // the test checks the request and not a join.
    const uint16_t nobody = CTestHome::FreePort();
    Start();
    const std::string location = WithPort(c.location, nobody);

    DialogVisit visit = OpenLocationByMenu(WithPort(c.typed, nobody), true);
    ASSERT_TRUE(visit.opened);
    EXPECT_EQ(visit.caption, "Go To URL");
    EXPECT_EQ(View().GetLastLocation(), location);
    CSession* session = View().GetHost().FindClientSession();
    ASSERT_NE(session, nullptr);
    // An empty message marks a row that is accepted: the connection counts from the moment it is
    // requested, before any answer. A refused row must leave the count at 0.
    if (*c.message == '\0') {
        EXPECT_TRUE(m_recorder.m_messages.empty());
        EXPECT_EQ(session->GetConnections().Count(), 1);
        EXPECT_EQ(Frame().GetStatusText(), "Requesting connection to localhost...");
    } else {
        EXPECT_EQ(m_recorder.m_messages, std::vector<std::string>{c.message});
        EXPECT_EQ(session->GetConnections().Count(), 0);
    }

    // The next dialog offers the location, refused or not, for correction.
    DialogVisit next = OpenLocationByMenu(std::nullopt, false);
    ASSERT_TRUE(next.opened);
    EXPECT_EQ(next.offered, location);
}

// The row's name becomes the end of the test's name, so GoogleTest needs it to be unique and free
// of spaces and punctuation.
INSTANTIATE_TEST_SUITE_P(Texts, OpenLocation, testing::ValuesIn(kCompletionCases),
                         [](const testing::TestParamInfo<CompletionCase>& test) {
                             return std::string(test.param.name);
                         });

TEST_F(ShellWindow, HomeUrlOfferedFirstAndCancelChangesNothing) {
    HomeSetup setup;
    setup.homeUrl = "mervox://localhost/";
    Start(setup);
    EXPECT_EQ(View().GetLastLocation(), "mervox://localhost/");

    DialogVisit first = OpenLocationByMenu(std::string("somewhere:6004/chat.mvl"), false);
    ASSERT_TRUE(first.opened);
    EXPECT_EQ(first.offered, "mervox://localhost/");
    EXPECT_EQ(View().GetLastLocation(), "mervox://localhost/");
    EXPECT_EQ(View().GetHost().FindClientSession()->GetConnections().Count(), 0);
    EXPECT_TRUE(m_recorder.m_messages.empty());

    // Opened again to show that the cancelled text was not kept for the next dialog either.
    DialogVisit second = OpenLocationByMenu(std::nullopt, false);
    EXPECT_EQ(second.offered, "mervox://localhost/");
}

TEST_F(ShellWindow, WithoutHomeUrlTheFirstDialogIsEmpty) {
    Start();
    DialogVisit visit = OpenLocationByMenu(std::nullopt, false);
    ASSERT_TRUE(visit.opened);
    EXPECT_EQ(visit.offered, "");
}

TEST_F(ShellWindow, CtrlLOpensTheDialog) {
    Start();
    DialogVisit visit = RunOpenLocation(
        [this] { QTest::keyClick(&Frame(), Qt::Key_L, Qt::ControlModifier); }, std::nullopt, false);
    EXPECT_TRUE(visit.opened);
    EXPECT_EQ(visit.caption, "Go To URL");
}

TEST_F(ShellWindow, ServerModeRefusesWithoutDialog) {
    Start();
    // Switched on only after Start, so the start-up itself runs as a client, and off again before
    // the checks.
    View().GetHost().SetServerMode(true);
    DialogVisit visit = OpenLocationByMenu(std::string("localhost"), true);
    View().GetHost().SetServerMode(false);
    EXPECT_FALSE(visit.opened);
    EXPECT_EQ(m_recorder.m_messages,
              std::vector<std::string>{"ERROR:  A Server can't initiate a connection"});
    // The refusal comes before any text is taken, so nothing is remembered.
    EXPECT_EQ(View().GetLastLocation(), "");
}

TEST_F(ShellWindow, AfterInitFailedOpenLocationFindsNoSessionButRemembers) {
    HomeSetup setup;
    setup.sessionsDir = false;
    Start(setup);
    EXPECT_EQ(
        m_recorder.m_messages,
        (std::vector<std::string>{"Directory error: check .ini file...exiting.", "Init Failed"}));
    EXPECT_TRUE(Frame().isVisible());
    EXPECT_EQ(m_app->GetHost(), nullptr);
    // Drops the two start-up boxes, so that the comparison below sees only what Open Location
    // reports.
    m_recorder.m_messages.clear();

    DialogVisit visit = OpenLocationByMenu(std::string("localhost:6004/chat.mvl"), true);
    ASSERT_TRUE(visit.opened);
    EXPECT_EQ(m_recorder.m_messages,
              std::vector<std::string>{"ERROR:  Couldn't find the local session."});
    // The text is completed and remembered even with no host to hand it to.
    EXPECT_EQ(View().GetLastLocation(), "mervox://localhost:6004/chat.mvl");
}

// A bare host asks for "default.mvl" on the configured port; the command line joins at start
// without touching the remembered location. Both against a server host in this process.
class ShellJoin : public ShellWindow {
protected:
    ShellJoin() : m_port(CTestHome::FreePort()), m_server(true, m_port) {
        m_server.AddSessionFile("default.mvl", "Session { sessID {0, 1, 1}; ConnectMax 8; };\n");
        m_server.AddSessionFile("chat.mvl", "Session { sessID {0, 1, 2}; ConnectMax 8; };\n");
    }
    // The application belongs to the base class and would otherwise outlive m_server, a member of
    // this one. Resetting it here ends the client while the server host still exists.
    ~ShellJoin() override { m_app.reset(); }

    // Gives -1 for a session the server does not have, so that an expected 0 also proves the
    // session is there and empty.
    int Members(const std::string& name) {
        CSession* session = m_server.m_host.FindSession(name);
        return session != nullptr ? session->GetConnections().Count() : -1;
    }

    // Must stay declared before m_server, whose initialiser reads it; members are initialised in
    // the order of declaration.
    uint16_t m_port;
    CTestHostRig m_server;
};

TEST_F(ShellJoin, BareHostJoinsDefaultSessionOnConfiguredPort) {
    ASSERT_TRUE(m_server.Start());
    HomeSetup setup;
    // The typed location names no port, so the client can reach this server only through the
    // configured one.
    setup.port = m_port;
    Start(setup);
    DialogVisit visit = OpenLocationByMenu(std::string("mervox://127.0.0.1"), true);
    ASSERT_TRUE(visit.opened);
    CPump pump;
    pump.Add(&m_server.m_host);
    EXPECT_TRUE(pump.Until([this] { return Members("default.mvl") == 1; }));
    EXPECT_EQ(Members("chat.mvl"), 0);
    EXPECT_TRUE(m_recorder.m_messages.empty());
}

TEST_F(ShellJoin, CommandLineLocationJoinsAtStartAndIsNotRemembered) {
    // The server has to listen before Start, because the command line's connection is requested
    // during start-up.
    ASSERT_TRUE(m_server.Start());
    HomeSetup setup;
    setup.homeUrl = "mervox://elsewhere/";
    setup.commandLine = plat::Format("mervox://127.0.0.1:%u/chat.mvl", unsigned{m_port});
    Start(setup);
    CPump pump;
    pump.Add(&m_server.m_host);
    // Only the idle hook of the application moves the client's data.
    EXPECT_TRUE(pump.Until([this] { return Members("chat.mvl") == 1; }));
    EXPECT_EQ(View().GetLastLocation(), "mervox://elsewhere/");
    EXPECT_TRUE(m_recorder.m_messages.empty());
}

}  // namespace
}  // namespace shelltest
