/*
 * Writes small INI texts to a temporary file and checks what the string and integer profile
 * readers return for them. Each test gets a fresh directory, and Write replaces the same test.INI
 * there on every call, so a path returned earlier reads the newest text. The path goes with each
 * lookup, and the default is expected when the file, section or key is absent.
 */
#include "platform/IniFile.h"

#include <QTemporaryDir>
#include <fstream>

#include <gtest/gtest.h>

namespace {

class IniFile : public ::testing::Test {
protected:
    std::string Write(const std::string& content) {
        const std::string path = m_dir.path().toStdString() + "/test.INI";
        // The temporary stream closes at the end of this statement, so the text is written out
        // before a reader opens the path; binary mode keeps \r\n as given.
        std::ofstream(path, std::ios::binary) << content;
        return path;
    }
    QTemporaryDir m_dir;
};

TEST_F(IniFile, MissingFileSectionOrKeyGivesTheDefault) {
    const std::string missing = m_dir.path().toStdString() + "/none.INI";
    EXPECT_EQ(plat::GetPrivateProfileString("Startup", "web_client", "NETSCAPE", missing),
              "NETSCAPE");
    EXPECT_EQ(plat::GetPrivateProfileInt("Startup", "port", 6004, missing), 6004);
    const std::string path = Write("[Other]\nport=1\n[Startup]\ncache_dir=x\n");
    EXPECT_EQ(plat::GetPrivateProfileInt("Startup", "port", 6004, path), 6004);
    EXPECT_EQ(plat::GetPrivateProfileString("User", "cache_dir", "d", path), "d");
}

TEST_F(IniFile, NamesIgnoreCaseAndValuesAreTrimmed) {
    const std::string path = Write(
        "; comment\r\n [ startup ] \r\n  Session_Dir =  my sessions  \r\nPORT\t=\t7001\r\n"
        "quoted = \"  spaced  \"\r\n");
    EXPECT_EQ(plat::GetPrivateProfileString("Startup", "session_dir", "", path), "my sessions");
    EXPECT_EQ(plat::GetPrivateProfileInt("STARTUP", "port", 0, path), 7001);
    EXPECT_EQ(plat::GetPrivateProfileString("Startup", "quoted", "", path), "  spaced  ");
}

TEST_F(IniFile, KeyWithNothingAfterEqualsIsEmptyNotDefault) {
    const std::string path = Write("[Startup]\nsession_dir=\n");
    EXPECT_EQ(plat::GetPrivateProfileString("Startup", "session_dir", "sessions", path), "");
}

TEST_F(IniFile, FirstOccurrenceWins) {
    const std::string path = Write("[Startup]\nport=1\nport=2\n[Startup]\nport=3\n");
    EXPECT_EQ(plat::GetPrivateProfileInt("Startup", "port", 0, path), 1);
}

TEST_F(IniFile, StringsHoldAtMost259Characters) {
    const std::string path = Write("[S]\nk=" + std::string(300, 'x') + "\n");
    EXPECT_EQ(plat::GetPrivateProfileString("S", "k", "", path), std::string(259, 'x'));
    // The last argument counts one more than the characters returned: 10 gives 9 of the 300 in the
    // file.
    EXPECT_EQ(plat::GetPrivateProfileString("S", "k", "", path, 10), std::string(9, 'x'));
}

TEST_F(IniFile, IntegersAreLeadingDecimalDigitsWithOptionalSign) {
    const struct {
        const char* value;
        int expected;
    } cases[] = {
        {"6004", 6004},   {"  42  ", 42},     {"12abc", 12}, {"abc", 0},
        {"", 0},          {"-5", -5},         {"+7", 7},     {"0x10", 0},
        {"70000", 70000}, {"4294967295", -1}, {"- 5", 0},
    };
    for (const auto& c : cases) {
        const std::string path = Write(std::string("[S]\nk=") + c.value + "\n");
        // The default 99 is none of the expected values, so a 0 shows that the key was found but
        // its value had no leading number; 4294967295 wraps to -1 in 32 bits.
        EXPECT_EQ(plat::GetPrivateProfileInt("S", "k", 99, path), c.expected) << c.value;
    }
}

}  // namespace
