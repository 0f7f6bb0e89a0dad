// Loading a session description file: the Session block, party blocks at the top level, the
// background picture next to the file, and every message with the file name and line.
#include <arpa/inet.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdint>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "kit/Bitmap.h"
#include "os/Format.h"
#include "session/Host.h"
#include "session/Party.h"
#include "session/Session.h"
#include "support/MessageRecorder.h"
#include "support/TestHome.h"
#include "support/TestHostRig.h"

namespace {

// A 2 x 1 picture, 24 bits per pixel: a red pixel, then a blue one.
std::string TinyBmp() {
    std::vector<uint8_t> b(14 + 40 + 8, 0);
    auto put16 = [&b](size_t at, uint16_t v) {
        b[at] = static_cast<uint8_t>(v);
        b[at + 1] = static_cast<uint8_t>(v >> 8);
    };
    auto put32 = [&b](size_t at, uint32_t v) {
        for (int i = 0; i < 4; ++i) {
            b[at + i] = static_cast<uint8_t>(v >> (8 * i));
        }
    };
    put16(0, 0x4D42);
    put32(2, static_cast<uint32_t>(b.size()));
    put32(10, 54);
    put32(14, 40);
    put32(18, 2);   // width
    put32(22, 1);   // height
    put16(26, 1);   // planes
    put16(28, 24);  // bits per pixel
    put32(34, 8);   // image size: one row padded to 8 bytes
    const uint8_t row[] = {0x00, 0x00, 0xFF, 0xFF, 0x00, 0x00};  // BGR red, BGR blue
    std::copy(std::begin(row), std::end(row), b.begin() + 54);
    return std::string(b.begin(), b.end());
}

class SessionLoad : public ::testing::Test {
protected:
    SessionLoad() : m_home("") { m_host.UseSessionDir(m_home.Path() + "/sessions"); }

    // Loads text as sessions/<name> the way a session starts from its file.
    bool Load(const std::string& text, const std::string& name = "test.mvl") {
        m_path = m_host.GetSessionDir() + "/" + name;
        m_home.WriteFile("sessions/" + name, text);
        m_session.SetHost(&m_host);
        m_session.SetFilePath(m_path);
        return m_session.LoadFile(m_path);
    }

    std::string At(int line, const std::string& message) const {
        return plat::Format("%s, line %i: %s", m_path.c_str(), line, message.c_str());
    }

    CTestHome m_home;
    CHost m_host;
    CMessageRecorder m_messages;
    CSession m_session;
    std::string m_path;
};

}  // namespace

TEST_F(SessionLoad, EmptyFileLoadsWithNullIdAndNoParties) {
    EXPECT_TRUE(Load(""));
    EXPECT_TRUE(IsNull(m_session.GetID()));
    EXPECT_TRUE(m_session.GetParties().empty());
    EXPECT_TRUE(m_messages.m_messages.empty());
}

// A file that does not open, or is no plain file, is refused before anything reads it (a named
// pipe would hold the start-up for ever, a directory would load as an empty session): the
// message for a file that does not open, then the file and the reason.
TEST_F(SessionLoad, FileThatIsMissingOrNoPlainFileSaysCantOpenWithTheReason) {
    const std::string dir = m_home.Path() + "/sessions";
    m_home.WriteFile("sessions/keep", "");
    ASSERT_EQ(mkfifo((dir + "/pipe.mvl").c_str(), 0600), 0);
    ASSERT_EQ(mkdir((dir + "/dir.mvl").c_str(), 0700), 0);
    ASSERT_EQ(symlink("loop.mvl", (dir + "/loop.mvl").c_str()), 0);
    const struct {
        const char* name;
        const char* reason;
    } cases[] = {
        {"absent.mvl", "no such file"},
        {"pipe.mvl", "not a plain file"},
        {"dir.mvl", "not a plain file"},
        {"loop.mvl", "too many symbolic links"},
    };
    m_session.SetHost(&m_host);
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        m_messages.m_messages.clear();
        const std::string path = dir + "/" + c.name;
        EXPECT_FALSE(m_session.LoadFile(path));
        EXPECT_EQ(m_messages.m_messages,
                  (std::vector<std::string>{"Can't open session file.", path + ": " + c.reason}));
        EXPECT_TRUE(m_session.GetParties().empty());
    }
}

TEST_F(SessionLoad, SessionBlockSetsIdAndLimit) {
    ASSERT_TRUE(Load("Session {\n  sessID {5, 0, 1};\n  ConnectMax 7;\n};\n"));
    EXPECT_EQ(m_session.GetID().hostAddr, kUnknownHostAddr);
    EXPECT_EQ(m_session.GetID().stamp, 0u);
    EXPECT_EQ(m_session.GetID().serial, htonl(1));
    EXPECT_EQ(m_session.GetDescription().connectMax, 7);
    EXPECT_TRUE(m_messages.m_messages.empty());
}

TEST_F(SessionLoad, LastSessIdCountsAndNegativeLimitLeavesRoomForAnother) {
    ASSERT_TRUE(
        Load("Session { sessID {0, 0, 1}; ConnectMax -1; };\nSession { sessID {0, 2, 3}; "
             "ConnectMax 3; };"));
    EXPECT_EQ(m_session.GetID().stamp, htonl(2));
    EXPECT_EQ(m_session.GetID().serial, htonl(3));
    EXPECT_EQ(m_session.GetDescription().connectMax, 3);
}

// Each bad file, the message it gives and the line it names.
struct BadSessionFile {
    const char* text;
    int line;
    const char* message;
};

TEST_F(SessionLoad, EveryErrorNamesFileAndLine) {
    const BadSessionFile cases[] = {
        {"Session {\n sessID {5, 0, 0};\n};", 2, "bad session ID"},
        {"Session {\n\n sessID ;\n};", 3, "missing session ID"},
        {"Session {\n ConnectMax 3;\n ConnectMax 3;\n};", 3, "ConnectMax already specified"},
        {"Session {\n background \"absent.bmp\";\n};", 2, "bitmap file didn't open"},
        {"Session {\n Colour 3;\n};", 2, "missing keyword before Colour"},
        {"Session {\n sessID {0, 0, 1}\n};", 3, "missing ; before }"},
        {"17;", 1, "missing keyword before integer"},
    };
    for (const BadSessionFile& c : cases) {
        SCOPED_TRACE(c.text);
        CSession fresh;
        m_messages.m_messages.clear();
        m_path = m_host.GetSessionDir() + "/bad.mvl";
        m_home.WriteFile("sessions/bad.mvl", c.text);
        fresh.SetHost(&m_host);
        fresh.SetFilePath(m_path);
        EXPECT_FALSE(fresh.LoadFile(m_path));
        ASSERT_FALSE(m_messages.m_messages.empty());
        EXPECT_EQ(m_messages.m_messages.front(), At(c.line, c.message));
    }
}

TEST_F(SessionLoad, BackgroundInServerModeIsRefusedBeforeTheString) {
    m_host.SetServerMode(true);
    // The string is never read, so even a missing one gives this message.
    EXPECT_FALSE(Load("Session {\n background ;\n};"));
    ASSERT_EQ(m_messages.m_messages.size(), 1u);
    EXPECT_EQ(m_messages.m_messages[0], At(2, "background bitmap in a server session"));
}

TEST_F(SessionLoad, BackgroundIsLookedForNextToTheFile) {
    m_home.WriteFile("sessions/room/Picture.bmp", TinyBmp());
    ASSERT_TRUE(Load("Session { background \"Picture.bmp\"; };", "room/Lounge.mvl"));
    EXPECT_TRUE(m_messages.m_messages.empty());
    ASSERT_NE(m_session.GetDescription().bitmap, nullptr);
    ASSERT_NE(m_session.GetDescription().palette, nullptr);
    EXPECT_EQ(m_session.GetDescription().bitmap->GetWidth(), 2);
    EXPECT_EQ(m_session.GetDescription().bitmap->GetHeight(), 1);
    EXPECT_EQ(m_session.GetDescription().bitmapName, "Picture.bmp");
}

TEST_F(SessionLoad, SecondBackgroundIsRefused) {
    m_home.WriteFile("sessions/pic.bmp", TinyBmp());
    EXPECT_FALSE(Load("Session {\n background \"pic.bmp\";\n background \"pic.bmp\";\n};"));
    ASSERT_EQ(m_messages.m_messages.size(), 1u);
    EXPECT_EQ(m_messages.m_messages[0], At(3, "more than one background bitmap in a session"));
    EXPECT_NE(m_session.GetDescription().bitmap, nullptr);  // the first one stays
}

TEST_F(SessionLoad, UnknownPartyKindFailsNamingFileAndLine) {
    EXPECT_FALSE(Load("Session { sessID {0, 0, 1}; };\nAvatar { nickName \"ann\"; };\nRobot { };"));
    EXPECT_EQ(m_messages.m_messages, std::vector<std::string>{At(3, "unknown party kind Robot")});
    ASSERT_EQ(m_session.GetParties().size(), 1u);  // what was read before stays
}

TEST_F(SessionLoad, PartyBlocksBecomeLocalParties) {
    ASSERT_TRUE(Load("Avatar {\n partyID {0, 7, 1};\n nickName \"ann\";\n};\n"));
    ASSERT_EQ(m_session.GetParties().size(), 1u);
    CParty* avatar = m_session.GetParties().front();
    EXPECT_TRUE(avatar->IsKind(kKindAvatar));
    EXPECT_TRUE(avatar->IsLocal());
    EXPECT_EQ(avatar->GetSession(), &m_session);
    EXPECT_EQ(avatar->GetNickName(), "ann");
}

TEST_F(SessionLoad, LexicalErrorBetweenBlocksEndsTheFileButKeepsTheLoad) {
    EXPECT_TRUE(Load("Avatar { nickName \"ann\"; };\n#\nAvatar { nickName \"bob\"; };"));
    ASSERT_EQ(m_messages.m_messages.size(), 1u);
    EXPECT_EQ(m_messages.m_messages[0], At(2, "unknown character 0x23"));
    EXPECT_EQ(m_session.GetParties().size(), 1u);
}

TEST_F(SessionLoad, StartNamesTheSessionByItsLastPathComponentInLowerCase) {
    m_home.WriteFile("sessions/Rooms/Lobby.MVL", "Session { sessID {0, 0, 9}; };");
    CSession session;
    ASSERT_TRUE(session.Start(&m_host, m_host.GetSessionDir() + "/Rooms/Lobby.MVL"));
    EXPECT_EQ(session.GetOrigin().name, "lobby.mvl");
    EXPECT_EQ(session.GetListText(), "0\tlobby.mvl");
    EXPECT_EQ(session.GetID().serial, htonl(9));
}

TEST(SessionStart, ServerReportsEachStartAndAFileThatDidNotLoadEndsTheChain) {
    CMessageRecorder messages;
    const uint16_t port = CTestHome::FreePort();
    CTestHostRig server(true, port);
    // Started in name order: the broken file stops the sessions after it.
    server.AddSessionFile("a.mvl", "Session { sessID {0, 1, 1}; };");
    server.AddSessionFile("b.mvl", "Session { sessID {0, 0, 0}; };");
    server.AddSessionFile("c.mvl", "Session { sessID {0, 1, 3}; };");
    server.Start();
    EXPECT_TRUE(server.SawStatus(
        plat::Format("listening for clients on port %u.", static_cast<unsigned>(port))));
    EXPECT_TRUE(server.SawStatus("Can't restore session 'b.mvl'."));
    std::vector<std::string> started;
    for (const std::string& line : server.LogLines()) {
        if (line.find("STARTED") != std::string::npos &&
            line.find("SESSION") != std::string::npos) {
            started.push_back(line.substr(line.find('"')));
        }
    }
    EXPECT_EQ(started, std::vector<std::string>{"\"SESSION a.mvl STARTED\""});
    EXPECT_NE(server.m_host.FindSession("a.mvl"), nullptr);
    EXPECT_EQ(server.m_host.FindSession("c.mvl"), nullptr);
}
