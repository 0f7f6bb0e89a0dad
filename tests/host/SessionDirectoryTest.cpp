// The session directory scan, the session registry look-ups and location files.
#include <sys/stat.h>

#include <list>
#include <memory>
#include <optional>

#include "HostTestSupport.h"
#include "session/Host.h"
#include "session/SessionScanner.h"
#include "support/MessageRecorder.h"

namespace {

// The host's sessions in their order.
std::list<CSession*> Sessions(const CHost& host) {
    // Held in one named object so that both iterators come from the same container, even if
    // GetSessions returns a copy.
    const auto sessions = host.GetSessions();
    return {sessions.begin(), sessions.end()};
}

// Changes ASCII letters only and ignores the locale; other bytes, such as those of a UTF-8 name,
// pass through as they are.
std::string Lower(std::string text) {
    for (char& c : text) {
        if (c >= 'A' && c <= 'Z') {
            c = static_cast<char>(c - 'A' + 'a');
        }
    }
    return text;
}

class SessionScan : public HostHomeTest {
protected:
    void MakeDir(const std::string& name) {
        ASSERT_EQ(mkdir((m_home + "/" + name).c_str(), 0755), 0);
    }
    std::vector<std::string> Paths(const std::list<CSession*>& sessions) {
        std::vector<std::string> paths;
        for (CSession* session : sessions) {
            paths.push_back(session->GetOrigin().path);
        }
        return paths;
    }
    // The scan records the whole path in lower case, not just the file name. The home has to be
    // lowered as well, since a temporary directory's name may hold capitals.
    std::string P(const std::string& name) { return Lower(m_home + "/" + name); }
    CHost m_host;
};

TEST_F(SessionScan, DepthFirstInNameOrderSkippingHiddenDirectories) {
    // Made out of name order, so a scan that kept the order of creation would fail.
    WriteFile("c.mvl", "");
    WriteFile("A.mvl", "");
    MakeDir("b");
    WriteFile("b/inner.mvl", "");
    MakeDir("b/deeper");
    WriteFile("b/deeper/deep.mvl", "");
    MakeDir(".hidden");
    WriteFile(".hidden/secret.mvl", "");
    WriteFile("chat.MVL.bak", "");
    WriteFile("chatmvl", "");
    WriteFile("notes.txt", "");
    MakeDir("room.mvl");  // a directory whose name holds ".mvl" is taken for a file

    CSessionScanner scanner(&m_host, m_home);
    ASSERT_TRUE(scanner.Scan());
    // A directory is entered at its own place in the name order: b comes between A.mvl and c.mvl,
    // and deeper before inner.mvl. In the last names the dot of c.mvl sorts before the h of chat.
    const std::vector<std::string> expected = {P("A.mvl"), P("b/deeper/deep.mvl"), P("b/inner.mvl"),
                                               P("c.mvl"), P("chat.MVL.bak"),      P("room.mvl")};
    EXPECT_EQ(Paths(Sessions(m_host)), expected);
    // The start chain lists the same sessions in the same order as the registry.
    EXPECT_EQ(Paths(m_host.GetStartChain()), expected);
}

TEST_F(SessionScan, EmptyDirectoryScansButGivesNoSessionToStart) {
    CMessageRecorder recorder;
    CSessionScanner scanner(&m_host, m_home);
    EXPECT_TRUE(scanner.Scan());
    EXPECT_TRUE(m_host.GetSessions().empty());
    EXPECT_FALSE(m_host.StartSessionFiles());
    // A session that came from no file is not the start chain's: nothing to move to.
    WriteFile("hand.mvl", "Session { sessID {0, 1, 1}; };\nAvatar { partyID {0, 7, 1}; };\n");
    auto made = std::make_unique<CSession>();
    // This gives the session a path without reading the file, and AddSession puts it in the
    // registry but not in the start chain.
    made->SetFilePath(m_home + "/hand.mvl");
    CSession* byHand = m_host.AddSession(std::move(made));
    m_host.StartNextSessionFile();
    EXPECT_EQ(Sessions(m_host), std::list<CSession*>{byHand});
    EXPECT_TRUE(m_host.GetStartChain().empty());
    // The file names an avatar, so a party here would mean that the file had been loaded.
    EXPECT_TRUE(byHand->GetParties().empty());
    EXPECT_TRUE(recorder.m_messages.empty());
}

TEST_F(SessionScan, MissingDirectoryFails) {
    CSessionScanner scanner(&m_host, m_home + "/none");
    EXPECT_FALSE(scanner.Scan());
    WriteFile("file", "");
    // A path that exists but is a plain file fails just as a missing one does.
    CSessionScanner onFile(&m_host, m_home + "/file");
    EXPECT_FALSE(onFile.Scan());
}

TEST_F(SessionScan, EmptySessionDirectoryFailsStartUp) {
    MakeDir("sessions");
    CMessageRecorder recorder;
    CHost host;
    // The directory exists, so the scan succeeds and it is the start of the session files that
    // fails. A missing directory gives a different message.
    EXPECT_FALSE(host.InitHost(false, nullptr, nullptr));
    EXPECT_EQ(recorder.m_messages,
              std::vector<std::string>{"Error loading session files...exiting."});
}

// The dot is part of what is looked for, so chatmvl fails, while the text may stand at the very
// start or be followed by more.
TEST(SessionFileName, HoldsMvlAnywhereInAnyCase) {
    const struct {
        const char* name;
        bool expected;
    } cases[] = {{"chat.mvl", true}, {"CHAT.MVL", true}, {"chat.MVL.bak", true},
                 {"x.Mvl", true},    {"chatmvl", false}, {"chat.mv", false},
                 {".mvl", true},     {"chat.mvu", false}};
    for (const auto& c : cases) {
        EXPECT_EQ(CSessionScanner::IsSessionFile(c.name), c.expected) << c.name;
    }
}

// Sessions started from their files, some with an id, each with its name: a file of its own
// (in a directory of its own, so that two may have one name).
class SessionRegistry : public HostHomeTest {
protected:
    void SetUp() override {
        HostHomeTest::SetUp();
        m_host.UseSessionDir(m_home);
    }
    // Writes a session file into the next numbered directory and starts a session from it; withID
    // decides whether the file holds a Session block. The host owns the session, and the pointer
    // returned is good until it is removed. The checks are EXPECT because ASSERT cannot be used in
    // a function that returns a value.
    CSession* Add(const std::string& name, bool withID) {
        const std::string dir = m_home + "/" + std::to_string(++m_added);
        EXPECT_EQ(mkdir(dir.c_str(), 0755), 0);
        // The stream is a temporary, closed at the end of this statement, so the text is on disk
        // before Start reads it.
        std::ofstream(dir + "/" + name, std::ios::binary)
            << (withID ? "Session { sessID {0, 1, 1}; };\n" : "");
        CSession* session = m_host.AddSession(std::make_unique<CSession>());
        EXPECT_TRUE(session->Start(&m_host, dir + "/" + name));
        EXPECT_EQ(session->HasID(), withID);
        return session;
    }
    int m_added = 0;
    CHost m_host;
};

TEST_F(SessionRegistry, ClientSessionIsTheOnlyOneWithAnIdAndLast) {
    CMessageRecorder recorder;
    EXPECT_EQ(m_host.FindClientSession(), nullptr);
    Add("first.mvl", false);
    EXPECT_EQ(m_host.FindClientSession(), nullptr);
    CSession* second = Add("second.mvl", true);
    // A session without an id may come before the client session, but not after it, as the third
    // one shows.
    EXPECT_EQ(m_host.FindClientSession(), second);
    EXPECT_TRUE(recorder.m_messages.empty());
    Add("third.mvl", false);
    EXPECT_EQ(m_host.FindClientSession(), nullptr);
    // Asked twice on purpose: the error is reported at each look-up, hence two equal messages.
    EXPECT_EQ(m_host.FindClientSession(), nullptr);
    EXPECT_EQ(recorder.m_messages,
              std::vector<std::string>(2, "Error: There is more than one client session file."));
}

TEST_F(SessionRegistry, FindSessionByExactNameAmongSessionsWithAnId) {
    // Added first under the same name but without an id, so a look-up that ignored ids would
    // return this one.
    Add("lobby.mvl", false);
    CSession* lobby = Add("lobby.mvl", true);
    CSession* fallback = Add("default.mvl", true);
    EXPECT_EQ(m_host.FindSession("lobby.mvl"), lobby);
    EXPECT_EQ(m_host.FindSession(""), fallback);
    // Case counts, and in the next check the ending does too: no .mvl is added to the name asked
    // for.
    EXPECT_EQ(m_host.FindSession("Lobby.mvl"), nullptr);
    EXPECT_EQ(m_host.FindSession("lobby"), nullptr);
}

TEST_F(SessionRegistry, RemoveSessionTellsWhetherItWasThere) {
    CSession* session = Add("a.mvl", true);
    CSession* other = Add("b.mvl", false);
    // The host hands over ownership. Holding the session here keeps it alive, so the second
    // removal is asked with a valid pointer that is merely no longer registered.
    const std::unique_ptr<CSession> removed = m_host.RemoveSession(session);
    EXPECT_EQ(removed.get(), session);
    EXPECT_EQ(m_host.RemoveSession(session), nullptr);
    EXPECT_EQ(Sessions(m_host), std::list<CSession*>{other});
    // Without a list box an update changes nothing, for a session as for the listener.
    m_host.UpdateSessionEntry(other);
    m_host.UpdateSessionEntry(&m_host.GetListener());
    EXPECT_EQ(Sessions(m_host), std::list<CSession*>{other});
    EXPECT_EQ(m_host.GetSessionListBox(), nullptr);
}

using LocationFile = HostHomeTest;

TEST_F(LocationFile, FirstWordIsTheLocation) {
    const std::string path = m_home + "/where.mvu";
    // Each case gives the file's bytes, the word expected or none, and the messages raised.
    // Blanks, tabs and newlines before the word are skipped. A carriage return ends a word but is
    // not skipped, so one at the very start leaves no word. A file of white space gives no
    // location and no message.
    const struct {
        std::string content;
        std::optional<std::string> location;
        std::vector<std::string> messages;
    } cases[] = {
        {"mervox://h:1/s\r\nsecond line\n", "mervox://h:1/s", {}},
        {" \t\n\nmervox://h/s trailer", "mervox://h/s", {}},
        {"\n\n \t \n", std::nullopt, {}},
        {"\rmervox://h/s", std::nullopt, {}},
        {"", std::nullopt, {"Problem reading file:  '" + path + "'"}},
        {std::string(259, 'u'), std::string(259, 'u'), {}},
        // Longer than the buffer holds: refused rather than cut.
        {std::string(260, 'u'), std::nullopt, {"Bad URL in file."}},
        {std::string(600, 'u'), std::nullopt, {"Bad URL in file."}},
        // Only the first 500 bytes are read.
        {std::string(498, ' ') + "abcdef", "ab", {}},
        {std::string("abc\0def", 7), "abc", {}},
    };
    for (const auto& c : cases) {
        WriteFile("where.mvu", c.content);
        // A new recorder for each case, so that messages do not add up from one to the next.
        CMessageRecorder recorder;
        CHost host;
        // Room for 259 characters and the closing null, which is why the case of 259 passes and
        // that of 260 is refused. With 498 blanks before abcdef, the 500 bytes read end after ab.
        char buffer[260];
        const char* result = host.ReadLocationFile(path, buffer);
        if (c.location) {
            ASSERT_NE(result, nullptr) << c.content;
            EXPECT_EQ(std::string(result), *c.location);
        } else {
            EXPECT_EQ(result, nullptr) << c.content;
        }
        EXPECT_EQ(recorder.m_messages, c.messages) << c.content;
    }
}

// A missing file, and anything that is no plain file (a named pipe would hold the start-up
// until something writes to it), does not open.
TEST_F(LocationFile, MissingFileOrNoPlainFileDoesNotOpen) {
    ASSERT_EQ(mkfifo((m_home + "/pipe.mvu").c_str(), 0600), 0);
    // POSIX lets a directory be opened for reading, so a successful open is not enough to tell a
    // plain file.
    ASSERT_EQ(mkdir((m_home + "/dir.mvu").c_str(), 0700), 0);
    // The first name is never created; the three causes must all give the same message.
    for (const char* name : {"none.mvu", "pipe.mvu", "dir.mvu"}) {
        SCOPED_TRACE(name);
        CMessageRecorder recorder;
        CHost host;
        char buffer[260];
        const std::string path = m_home + "/" + name;
        EXPECT_EQ(host.ReadLocationFile(path, buffer), nullptr);
        EXPECT_EQ(recorder.m_messages,
                  std::vector<std::string>{"Error opening file:  '" + path + "'"});
    }
}

}  // namespace
