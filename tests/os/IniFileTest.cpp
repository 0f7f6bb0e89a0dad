#include "os/IniFile.h"

#include <sys/stat.h>
#include <sys/types.h>
#include <unistd.h>

#include <QTemporaryDir>
#include <filesystem>
#include <fstream>
#include <set>

#include <gtest/gtest.h>

#include "os/HomeFiles.h"

namespace {

// The names in a folder: a save leaves no copy of its own behind, done or failed.
std::set<std::string> Names(const std::string& dir) {
    std::set<std::string> names;
    for (const auto& entry : std::filesystem::directory_iterator(dir)) {
        names.insert(entry.path().filename().string());
    }
    return names;
}

class IniFile : public ::testing::Test {
protected:
    std::string Write(const std::string& content) {
        const std::string path = m_dir.path().toStdString() + "/test.INI";
        std::ofstream(path, std::ios::binary) << content;
        return path;
    }
    QTemporaryDir m_dir;
};

TEST_F(IniFile, MissingFileSectionOrKeyGivesTheDefault) {
    const std::string missing = m_dir.path().toStdString() + "/none.INI";
    EXPECT_EQ(plat::ReadIniString("Startup", "web_client", "NETSCAPE", missing), "NETSCAPE");
    EXPECT_EQ(plat::ReadIniInt("Startup", "port", 6004, missing), 6004);
    const std::string path = Write("[Other]\nport=1\n[Startup]\ncache_dir=x\n");
    EXPECT_EQ(plat::ReadIniInt("Startup", "port", 6004, path), 6004);
    EXPECT_EQ(plat::ReadIniString("User", "cache_dir", "d", path), "d");
}

TEST_F(IniFile, NamesIgnoreCaseAndValuesAreTrimmed) {
    const std::string path = Write(
        "; comment\r\n [ startup ] \r\n  Session_Dir =  my sessions  \r\nPORT\t=\t7001\r\n"
        "quoted = \"  spaced  \"\r\n");
    EXPECT_EQ(plat::ReadIniString("Startup", "session_dir", "", path), "my sessions");
    EXPECT_EQ(plat::ReadIniInt("STARTUP", "port", 0, path), 7001);
    EXPECT_EQ(plat::ReadIniString("Startup", "quoted", "", path), "  spaced  ");
}

TEST_F(IniFile, KeyWithNothingAfterEqualsIsEmptyNotDefault) {
    const std::string path = Write("[Startup]\nsession_dir=\n");
    EXPECT_EQ(plat::ReadIniString("Startup", "session_dir", "sessions", path), "");
}

TEST_F(IniFile, FirstOccurrenceWins) {
    const std::string path = Write("[Startup]\nport=1\nport=2\n[Startup]\nport=3\n");
    EXPECT_EQ(plat::ReadIniInt("Startup", "port", 0, path), 1);
}

TEST_F(IniFile, StringsHoldAtMost259Characters) {
    const std::string path = Write("[S]\nk=" + std::string(300, 'x') + "\n");
    EXPECT_EQ(plat::ReadIniString("S", "k", "", path), std::string(259, 'x'));
    EXPECT_EQ(plat::ReadIniString("S", "k", "", path, 10), std::string(9, 'x'));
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
        EXPECT_EQ(plat::ReadIniInt("S", "k", 99, path), c.expected) << c.value;
    }
}

// A configuration file kept elsewhere and linked into the home (as a dotfiles folder does):
// the file the link names is replaced and the link stays, with the file's permissions; a file or
// link left where a copy might be made is never written through.
TEST_F(IniFile, WriteThroughALinkKeepsTheLinkThePermissionsAndNothingElse) {
    const std::string dir = m_dir.path().toStdString();
    std::filesystem::create_directory(dir + "/dotfiles");
    const std::string target = dir + "/dotfiles/mervox.INI";
    std::ofstream(target, std::ios::binary) << "[User]\nhome_url=x\n";
    ASSERT_EQ(chmod(target.c_str(), 0600), 0);
    const std::string link = dir + "/mervox.INI";
    ASSERT_EQ(symlink(target.c_str(), link.c_str()), 0);
    const std::string victim = dir + "/victim";
    std::ofstream(victim, std::ios::binary) << "keep me";
    ASSERT_EQ(symlink(victim.c_str(), (target + ".new").c_str()), 0);
    ASSERT_EQ(symlink(victim.c_str(), (link + ".new").c_str()), 0);

    ASSERT_TRUE(plat::WriteIniValues(link, {{"User", "reconnect", "0"}}));
    EXPECT_TRUE(std::filesystem::is_symlink(link));
    std::ifstream in(target, std::ios::binary);
    const std::string text((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    EXPECT_EQ(text, "[User]\nhome_url=x\nreconnect=0\n");
    struct stat status {};
    ASSERT_EQ(stat(target.c_str(), &status), 0);
    EXPECT_EQ(status.st_mode & 0777, 0600u);
    std::ifstream victimIn(victim, std::ios::binary);
    const std::string victimText((std::istreambuf_iterator<char>(victimIn)),
                                 std::istreambuf_iterator<char>());
    EXPECT_EQ(victimText, "keep me");
    // The links planted there are left alone, and no copy of the save's own is left beside.
    EXPECT_TRUE(std::filesystem::is_symlink(target + ".new"));
    EXPECT_EQ(Names(dir + "/dotfiles"), (std::set<std::string>{"mervox.INI", "mervox.INI.new"}));
}

}  // namespace

// Writing: only the lines of the keys set change; everything else, comments, blank lines, other
// sections, the line ends and a missing last line end, stays byte for byte.
TEST(IniFileWriter, SetsKeysKeepingEveryOtherByte) {
    struct Case {
        const char* name;
        const char* before;
        std::vector<plat::ProfileValue> values;
        const char* after;
    };
    const Case cases[] = {
        {"replaces the first line of the key, keeping its spelling",
         "; top\n[Audio]\n  Output_Volume = 80 ; old\ninput_gain=1\n[User]\nx=1\n",
         {{"audio", "output_volume", "120"}},
         "; top\n[Audio]\n  Output_Volume =120\ninput_gain=1\n[User]\nx=1\n"},
        {"adds a missing key after the last line of its section",
         "[Audio]\ninput_gain=1\n\n[User]\nx=1\n",
         {{"Audio", "output_device", "USB Headset"}},
         "[Audio]\ninput_gain=1\noutput_device=USB Headset\n\n[User]\nx=1\n"},
        {"adds a missing section at the end",
         "[Startup]\nport=6004\n",
         {{"User", "speech_cue", "1"}, {"User", "reconnect", "0"}},
         "[Startup]\nport=6004\n[User]\nspeech_cue=1\nreconnect=0\n"},
        {"keeps CR LF line ends",
         "[User]\r\nhome_url=x\r\n",
         {{"User", "home_url", "y"}, {"User", "talk_key", "Ctrl+Space"}},
         "[User]\r\nhome_url=y\r\ntalk_key=Ctrl+Space\r\n"},
        {"keeps a last line without its end",
         "[User]\nhome_url=x",
         {{"User", "home_url", "y"}},
         "[User]\nhome_url=y"},
        {"ends the last line before adding behind it",
         "[User]\nhome_url=x",
         {{"Audio", "input_gain", "50"}},
         "[User]\nhome_url=x\n[Audio]\ninput_gain=50\n"},
        {"an empty file", "", {{"Audio", "input_gain", "50"}}, "[Audio]\ninput_gain=50\n"},
        {"a key in a comment is not the key",
         "[User]\n;reconnect=1\n",
         {{"User", "reconnect", "0"}},
         "[User]\n;reconnect=1\nreconnect=0\n"},
        // A file edited by two editors: each line keeps its own end, and no line is taken for
        // part of another.
        {"CR LF first, then LF lines",
         "[User]\r\ntalk_key=Ctrl+Space\nreconnect=1\njoin_leave_lines=1\n",
         {{"User", "talk_key", "F1"}, {"User", "reconnect", "0"}},
         "[User]\r\ntalk_key=F1\nreconnect=0\njoin_leave_lines=1\n"},
        {"LF first, then CR LF lines",
         "[User]\nhome_url=x\r\nreconnect=1\r\n",
         {{"User", "reconnect", "0"}, {"User", "speech_cue", "1"}},
         "[User]\nhome_url=x\r\nreconnect=0\r\nspeech_cue=1\n"},
        // Values the reader would trim or unquote are quoted, so that they read back as written.
        {"quotes values that the reader would change",
         "[Audio]\ninput_device=x\n",
         {{"Audio", "input_device", " Mic "}, {"Audio", "output_device", "\"Out\""}},
         "[Audio]\ninput_device=\" Mic \"\noutput_device=\"\"Out\"\"\n"},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(plat::SetProfileValues(c.before, c.values), c.after) << c.name;
    }
}

TEST_F(IniFile, WriteReplacesTheFileWholeAndRefusesLineBreaks) {
    const std::string path = Write("; mine\n[User]\nhome_url=x\n");
    ASSERT_TRUE(plat::WriteIniValues(path, {{"User", "reconnect", "0"}}));
    EXPECT_EQ(plat::ReadIniInt("User", "reconnect", 1, path), 0);
    EXPECT_EQ(plat::ReadIniString("User", "home_url", "", path), "x");
    // A value that would add a line of its own is refused, and the file is left as it was.
    EXPECT_FALSE(plat::WriteIniValues(path, {{"User", "talk_key", "a\n[Startup]"}}));
    EXPECT_FALSE(plat::WriteIniValues(path, {{"User", "a=b", "1"}}));
    std::ifstream in(path, std::ios::binary);
    std::string text((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    EXPECT_EQ(text, "; mine\n[User]\nhome_url=x\nreconnect=0\n");
    // Every value reads back as it was written.
    for (const std::string value :
         {" lead", "trail\t", "'single'", "\"", "\"\"", "a \"b\" c", ""}) {
        ASSERT_TRUE(plat::WriteIniValues(path, {{"Audio", "input_device", value}}));
        EXPECT_EQ(plat::ReadIniString("Audio", "input_device", "default", path), value);
    }
    // A missing file is made.
    const std::string fresh = m_dir.path().toStdString() + "/fresh.INI";
    ASSERT_TRUE(plat::WriteIniValues(fresh, {{"Audio", "input_gain", "70"}}));
    EXPECT_EQ(plat::ReadIniInt("Audio", "input_gain", 100, fresh), 70);
}

// A replaced file keeps the old one's permission bits (never the set-user or set-group bits), and
// no copy is left beside it.
TEST_F(IniFile, ReplaceKeepsThePermissionsAndLeavesNoCopy) {
    const struct {
        mode_t before;
        mode_t after;
    } cases[] = {{0600, 0600}, {0640, 0640}, {0604, 0604}, {04750, 0750}};
    for (const auto& c : cases) {
        const std::string dir = m_dir.path().toStdString() + "/" + std::to_string(c.before);
        std::filesystem::create_directory(dir);
        const std::string path = dir + "/mutes.ini";
        std::ofstream(path, std::ios::binary) << "old";
        ASSERT_EQ(chmod(path.c_str(), c.before), 0);
        ASSERT_TRUE(plat::ReplaceTextFile(path, "new")) << c.before;
        std::string text;
        ASSERT_TRUE(plat::ReadTextFile(path, text));
        EXPECT_EQ(text, "new");
        struct stat status {};
        ASSERT_EQ(stat(path.c_str(), &status), 0);
        EXPECT_EQ(status.st_mode & 07777, c.after) << c.before;
        EXPECT_EQ(Names(dir), std::set<std::string>{"mutes.ini"}) << c.before;
    }
}

// What is not a regular file, or a link to nothing, is refused and left as it was, with no copy
// left beside it.
TEST_F(IniFile, ReplaceRefusesWhatIsNotAFile) {
    const struct {
        const char* name;
        int (*make)(const std::string& path);
        std::filesystem::file_type type;
    } cases[] = {
        {"link to a missing file",
         [](const std::string& path) { return symlink("missing.ini", path.c_str()); },
         std::filesystem::file_type::symlink},
        {"named pipe", [](const std::string& path) { return mkfifo(path.c_str(), 0600); },
         std::filesystem::file_type::fifo},
        {"folder", [](const std::string& path) { return mkdir(path.c_str(), 0700); },
         std::filesystem::file_type::directory},
    };
    for (const auto& c : cases) {
        const std::string dir = m_dir.path().toStdString() + "/" + c.name;
        std::filesystem::create_directory(dir);
        const std::string path = dir + "/mervox.INI";
        ASSERT_EQ(c.make(path), 0) << c.name;
        EXPECT_FALSE(plat::ReplaceTextFile(path, "[User]\n")) << c.name;
        EXPECT_EQ(std::filesystem::symlink_status(path).type(), c.type) << c.name;
        EXPECT_EQ(Names(dir), std::set<std::string>{"mervox.INI"}) << c.name;
    }
}
