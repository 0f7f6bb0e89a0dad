// Where a program's home is and how an installed program makes a new one from its template: the
// nickname and avatar id a new client home gets, what an existing home keeps, and a build-tree
// program that makes nothing.
#include <QDir>
#include <QTemporaryDir>
#include <cstdlib>
#include <fstream>
#include <string>

#include <gtest/gtest.h>

#include "HostTestSupport.h"
#include "host/ProgramHome.h"

namespace {

const std::string kClientTemplate = MERVOX_SOURCE_DIR "/resources/client-home";
const std::string kServerTemplate = MERVOX_SOURCE_DIR "/resources/server-home";

void Write(const std::string& path, const std::string& text) {
    QDir().mkpath(QString::fromStdString(path.substr(0, path.rfind('/'))));
    std::ofstream(path, std::ios::binary) << text;
}

TEST(ProgramHome, NicknamesKeepOnlyCharactersASessionFileHoldsUnquoted) {
    struct Case {
        const char* login;
        const char* nickname;
    };
    const Case cases[] = {
        {"alice", "alice"},
        {"j.doe_2-x", "j.doe_2-x"},
        {"evil\";\nAvatar {", "evilAvatar"},  // no quote, newline or brace gets through
        {"Jos\xc3\xa9 M", "JosM"},
        {"", "Guest"},
        {"\"$%", "Guest"},
        {"abcdefghijabcdefghijabcdefghijabcdefghijXYZ", "abcdefghijabcdefghijabcdefghijabcdefghij"},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(CProgramHome::CleanNickname(c.login), c.nickname) << c.login;
    }
}

TEST(ProgramHome, NewSessionGivesTheAvatarAndItsModulesOneNewId) {
    const std::string text =
        "// Change partyID and nickName to make the avatar your own.\n"
        "Session { sessID {0, 2, 1}; };\n"
        "Avatar { partyID { 0 ,100, 1 }; nickName \"Guest\" ; };\n"
        "TextIO { containerID {0, 100, 1}; };\n"
        "ListUsers { containerID {0,100,1}; };\n"
        "TextIO { containerID {0, 100, 10}; };\n"
        "Avatar { partyID {0, 7, 7}; };\n";
    EXPECT_EQ(CProgramHome::PersonaliseSession(text, 123456, 789, "alice"),
              "// Change partyID and nickName to make the avatar your own.\n"
              "Session { sessID {0, 2, 1}; };\n"
              "Avatar { partyID {0, 123456, 789}; nickName \"alice\"; };\n"
              "TextIO { containerID {0, 123456, 789}; };\n"
              "ListUsers { containerID {0, 123456, 789}; };\n"
              "TextIO { containerID {0, 100, 10}; };\n"
              "Avatar { partyID {0, 7, 7}; };\n");
}

TEST(ProgramHome, ClientHomeIsMadeOnceAndKeepsWhatItHas) {
    QTemporaryDir dir;
    const std::string home = dir.path().toStdString() + "/client";
    // A home with the user's own configuration but no session file yet.
    Write(home + "/mervox.INI", "[Startup]\nport=7000\n");
    ASSERT_TRUE(CProgramHome::MakeClientHome(home, kClientTemplate, "bob"));
    EXPECT_EQ(ReadFile(home + "/mervox.INI"), "[Startup]\nport=7000\n");
    EXPECT_EQ(ReadFile(home + "/sessions/background.bmp"),
              ReadFile(kClientTemplate + "/sessions/background.bmp"));
    const std::string made = ReadFile(home + "/sessions/client.mvl");
    EXPECT_NE(made.find("nickName \"bob\";"), std::string::npos) << made;
    EXPECT_EQ(made.find("{0, 100, 1}"), std::string::npos) << made;

    // A home with a session file is left as it is, nickname and id included.
    ASSERT_TRUE(CProgramHome::MakeClientHome(home, kClientTemplate, "carol"));
    EXPECT_EQ(ReadFile(home + "/sessions/client.mvl"), made);

    // Two new homes never share an avatar id.
    const std::string other = dir.path().toStdString() + "/other";
    ASSERT_TRUE(CProgramHome::MakeClientHome(other, kClientTemplate, "bob"));
    EXPECT_NE(ReadFile(other + "/sessions/client.mvl"), made);

    EXPECT_FALSE(CProgramHome::MakeClientHome(dir.path().toStdString() + "/third",
                                              dir.path().toStdString() + "/no-template", "bob"));
}

TEST(ProgramHome, ServerHomeIsMadeOnlyWhenMissingOrEmpty) {
    QTemporaryDir dir;
    const std::string root = dir.path().toStdString();
    ASSERT_TRUE(CProgramHome::MakeServerHome(root + "/missing", kServerTemplate));
    ASSERT_TRUE(QDir().mkpath(QString::fromStdString(root + "/empty")));
    ASSERT_TRUE(CProgramHome::MakeServerHome(root + "/empty", kServerTemplate));
    for (const std::string& home : {root + "/missing", root + "/empty"}) {
        EXPECT_EQ(ReadFile(home + "/sessions/default.mvl"),
                  ReadFile(kServerTemplate + "/sessions/default.mvl"));
        EXPECT_EQ(ReadFile(home + "/mervox-server.INI"),
                  ReadFile(kServerTemplate + "/mervox-server.INI"));
    }
    // An administrator's directory is never added to.
    Write(root + "/own/sessions/chat.mvl", "Session { sessID {0, 1, 1}; };\n");
    ASSERT_TRUE(CProgramHome::MakeServerHome(root + "/own", kServerTemplate));
    EXPECT_FALSE(QDir(QString::fromStdString(root + "/own/sessions")).exists("default.mvl"));
    EXPECT_FALSE(QDir(QString::fromStdString(root + "/own")).exists("mervox-server.INI"));
}

// The test program runs from its build tree: it finds its home as before and makes nothing.
TEST(ProgramHome, BuildTreeProgramMakesNothing) {
    QTemporaryDir dir;
    const std::string empty = dir.path().toStdString() + "/empty";
    CProgramHome home;
    ASSERT_TRUE(home.Prepare(false, empty, ""));
    EXPECT_EQ(home.Home(), empty);
    ASSERT_TRUE(home.Prepare(true, empty, ""));
    EXPECT_FALSE(QDir(QString::fromStdString(empty)).exists());

    setenv("MERVOX_HOME", "/srv/env-home", 1);
    ASSERT_TRUE(home.Prepare(false, "", ""));
    EXPECT_EQ(home.Home(), "/srv/env-home");
    ASSERT_TRUE(home.Prepare(true, empty, ""));
    EXPECT_EQ(home.Home(), empty);
    unsetenv("MERVOX_HOME");
    ASSERT_TRUE(home.Prepare(false, "", ""));
    EXPECT_EQ(home.Home(), "");
}

}  // namespace
