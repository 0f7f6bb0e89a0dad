// Start-up configuration: the configuration file's location, the settings and the command line.
#include <arpa/inet.h>

#include "HostTestSupport.h"
#include "session/Host.h"
#include "support/MessageRecorder.h"

namespace {

// The home is the program's directory, less a last component that is one of four build directory
// names; the name is the file name without its extension. Each row gives a program path and the
// two expected parts.
TEST(HostConfigFile, LocationRule) {
    const struct {
        const char* module;
        const char* home;
        const char* name;
    } cases[] = {
        {"/opt/mx/mervox", "/opt/mx", "mervox"},
        {"/opt/mx/WinRel/mervox", "/opt/mx", "mervox"},
        {"/opt/mx/WinDebug/mervox.exe", "/opt/mx", "mervox"},
        {"/opt/mx/WINREL/mervox", "/opt/mx", "mervox"},
        {"/opt/mx/WINDEBUG/mervox-server", "/opt/mx", "mervox-server"},
        // Only those exact spellings, and only as the whole last component.
        {"/opt/mx/winrel/mervox", "/opt/mx/winrel", "mervox"},
        {"/opt/mx/WinRelease/mervox", "/opt/mx/WinRelease", "mervox"},
        {"/opt/mx/MyWinRel/mervox", "/opt/mx/MyWinRel", "mervox"},
        {"/opt/WinRel/mx/mervox", "/opt/WinRel/mx", "mervox"},
        // The extension is the last '.' of the file name only.
        {"/opt/mx.d/mervox", "/opt/mx.d", "mervox"},
        {"/opt/mx/mer.vox.bin", "/opt/mx", "mer.vox"},
        {"mervox", "", "mervox"},
    };
    for (const auto& c : cases) {
        // The program path is process-wide and is read by LocateConfigFile, so it must be set
        // first.
        plat::SetProgramPath(c.module);
        CHost host;
        EXPECT_TRUE(host.LocateConfigFile()) << c.module;
        EXPECT_EQ(host.GetHomeDir(), c.home) << c.module;
        EXPECT_EQ(host.GetProgramName(), c.name) << c.module;
        // An empty home gets no slash: plain "mervox" gives "mervox.INI", not "/mervox.INI". For
        // "mer.vox.bin" the name keeps its first dot, giving "mer.vox.INI".
        const std::string ini = std::string(c.home) + (*c.home ? "/" : "") + c.name + ".INI";
        EXPECT_EQ(host.GetIniPath(), ini) << c.module;
    }
    // Clears the process-wide path for later tests. The checks above are EXPECTs, which do not
    // leave the test early, so this line is reached even when one fails.
    plat::SetProgramPath("");
}

// The first path ends in a slash and has no file name. In the second the only dot comes first, so
// removing the extension leaves nothing.
TEST(HostConfigFile, EmptyProgramNameFails) {
    for (const char* module : {"/opt/mx/", "/opt/mx/.hidden"}) {
        plat::SetProgramPath(module);
        CMessageRecorder recorder;
        CHost host;
        EXPECT_FALSE(host.LocateConfigFile()) << module;
        EXPECT_EQ(recorder.m_messages, std::vector<std::string>{"Failed to find module's name."});
    }
    plat::SetProgramPath("");
}

using HostSettingsTest = HostHomeTest;

// A missing file is not an error: ReadSettings succeeds and each key takes its default. Change a
// default and this list must follow.
TEST_F(HostSettingsTest, WithoutConfigFileEveryKeyHasItsDefault) {
    CHost host;
    ASSERT_TRUE(host.LocateConfigFile());
    EXPECT_EQ(host.GetIniPath(), m_home + "/mervox.INI");
    ASSERT_TRUE(host.ReadSettings());
    const HostSettings& s = host.GetSettings();
    EXPECT_EQ(s.port, 6004);
    EXPECT_EQ(s.cache_timeout, 6000);
    EXPECT_EQ(s.move_factor, 100);
    EXPECT_EQ(s.max_parties, 16);
    EXPECT_EQ(s.text_rate, 5);
    EXPECT_EQ(s.packet_rate, 100);
    EXPECT_EQ(s.log_max_kb, 10240);
    EXPECT_EQ(s.join_timeout, 30);
    EXPECT_EQ(s.session_dir, "sessions");
    EXPECT_EQ(s.web_client, "NETSCAPE");
    // Pointers, so that the eight settings with an empty default are compared in place by one
    // loop.
    for (const std::string* empty :
         {&s.cache_dir, &s.http_server, &s.server_url_path, &s.proxy_server, &s.home_url,
          &s.zephra_url, &s.duv_url, &s.new_url}) {
        EXPECT_EQ(*empty, "");
    }
    // The setting keeps the text as given; GetSessionDir joins a relative one to the home.
    EXPECT_EQ(host.GetSessionDir(), m_home + "/sessions");
}

// Each value differs from its default, so a key that was not read shows up.
TEST_F(HostSettingsTest, EveryKeyIsReadFromItsSection) {
    // The home_url under [Startup] must be ignored, as that key belongs to the user section.
    // "[user]" and "HOME_URL" show that case does not matter, and the zeros and -3 that such
    // values are taken as they are, not replaced by defaults.
    WriteFile("mervox.INI",
              "[Startup]\r\nport=7100\r\ncache_timeout=5\r\ncache_dir=c\r\nhttp_server=h\r\n"
              "server_url_path=p\r\nsession_dir=s\r\nproxy_server=x\r\nweb_client=w\r\n"
              "move_factor=-3\r\nmax_parties=2\r\ntext_rate=0\r\npacket_rate=7\r\n"
              "log_max_kb=1\r\njoin_timeout=0\r\nhome_url=wrong section\r\n"
              "[user]\r\nHOME_URL=mervox://home/\r\nzephra_url=z\r\nduv_url=d\r\nnew_url=n\r\n");
    CHost host;
    ASSERT_TRUE(host.LocateConfigFile());
    ASSERT_TRUE(host.ReadSettings());
    const HostSettings& s = host.GetSettings();
    EXPECT_EQ(s.port, 7100);
    EXPECT_EQ(s.cache_timeout, 5);
    EXPECT_EQ(s.move_factor, -3);
    EXPECT_EQ(s.max_parties, 2);
    EXPECT_EQ(s.text_rate, 0);
    EXPECT_EQ(s.packet_rate, 7);
    EXPECT_EQ(s.log_max_kb, 1);
    EXPECT_EQ(s.join_timeout, 0);
    EXPECT_EQ(s.cache_dir, "c");
    EXPECT_EQ(s.http_server, "h");
    EXPECT_EQ(s.server_url_path, "p");
    EXPECT_EQ(s.session_dir, "s");
    EXPECT_EQ(s.proxy_server, "x");
    EXPECT_EQ(s.web_client, "w");
    EXPECT_EQ(s.home_url, "mervox://home/");
    EXPECT_EQ(s.zephra_url, "z");
    EXPECT_EQ(s.duv_url, "d");
    EXPECT_EQ(s.new_url, "n");
}

// A path with a leading slash or with a colon anywhere is used unchanged, hence "rel:ative" is not
// joined to the home; other paths are.
TEST_F(HostSettingsTest, SessionDirForms) {
    const struct {
        const char* value;
        std::string expected;
    } cases[] = {
        {"parties/local", m_home + "/parties/local"},
        {"/srv/mervox/sessions", "/srv/mervox/sessions"},
        {"C:\\MERVOX\\SESSIONS", "C:\\MERVOX\\SESSIONS"},
        {"rel:ative", "rel:ative"},
    };
    for (const auto& c : cases) {
        WriteFile("mervox.INI", std::string("[Startup]\nsession_dir=") + c.value + "\n");
        CHost host;
        ASSERT_TRUE(host.LocateConfigFile());
        ASSERT_TRUE(host.ReadSettings()) << c.value;
        EXPECT_EQ(host.GetSessionDir(), c.expected);
    }
}

// An empty value, blanks alone and an empty pair of quotes all count as no directory. This differs
// from a missing key, which gives "sessions". The third form also has blanks around the equals
// sign.
TEST_F(HostSettingsTest, EmptySessionDirFails) {
    for (const char* line : {"session_dir=", "session_dir=   ", "SESSION_DIR = \"\""}) {
        WriteFile("mervox.INI", std::string("[Startup]\r\n") + line + "\r\n");
        CMessageRecorder recorder;
        CHost host;
        ASSERT_TRUE(host.LocateConfigFile());
        EXPECT_FALSE(host.ReadSettings()) << line;
        EXPECT_EQ(recorder.m_messages, std::vector<std::string>{"No session_dir in .ini file."})
            << line;
    }
}

// Values out of range wrap instead of failing: 70000 gives 4464, 65536 gives 0 and -1 gives 65535.
TEST_F(HostSettingsTest, PortUsesItsLow16Bits) {
    const struct {
        const char* value;
        uint16_t port;
    } cases[] = {{"6004", 6004}, {"70000", 70000 - 65536}, {"65536", 0}, {"-1", 65535}};
    for (const auto& c : cases) {
        WriteFile("mervox.INI", std::string("[Startup]\nport=") + c.value + "\n");
        CMessageRecorder recorder;  // no session directory: start-up stops after the port
        CHost host;
        EXPECT_FALSE(host.InitHost(false, nullptr, nullptr));
        // GetPortNet holds the port in network byte order, hence htons. It is already set although
        // InitHost has failed.
        EXPECT_EQ(host.GetPortNet(), htons(c.port)) << c.value;
        EXPECT_EQ(recorder.m_messages,
                  std::vector<std::string>{"Directory error: check .ini file...exiting."});
    }
}

using HostCommandLine = HostHomeTest;

TEST_F(HostCommandLine, ArgumentsAndFlags) {
    // A name counts as a location file by what follows its first dot: "my.meeting.mvu" below is
    // taken as a location. A dot in the home would do the same to the full paths used here, and
    // the file would not be read.
    ASSERT_EQ(m_home.find('.'), std::string::npos)
        << "location-file names below need a dot-free home";
    // Only the first line is the location. The upper-case extension here and the lower-case one of
    // the missing file are both recognised.
    WriteFile("Meeting.MVU", "mervox://meet.example:6004/room\nignored line\n");
    const std::string file = m_home + "/Meeting.MVU";
    const std::string missing = m_home + "/gone.mvu";
    // Each row gives the command line, the result of parsing, the location left behind and the
    // messages shown. A later argument replaces an earlier one. A bad flag or an overlong argument
    // fails but keeps the location found so far, while a file that cannot be opened clears it and
    // still succeeds. The longest argument allowed has 199 characters.
    const struct {
        std::string line;
        bool ok;
        std::string location;
        std::vector<std::string> messages;
    } cases[] = {
        {"", true, "", {}},
        {" \t ", true, "", {}},
        {"mervox://a/s", true, "mervox://a/s", {}},
        {"first \t second  ", true, "second", {}},
        {"-s", false, "", {"Unknown flag 's'"}},
        {"-", false, "", {"Unknown flag ''"}},  // no flag character: none is shown
        {"mervox://a/s -x", false, "mervox://a/s", {"Unknown flag 'x'"}},
        {"my.meeting.mvu", true, "my.meeting.mvu", {}},
        {file, true, "mervox://meet.example:6004/room", {}},
        {"first " + missing, true, "", {"Error opening file:  '" + missing + "'"}},
        {file + " later", true, "later", {}},
        {std::string(199, 'u'), true, std::string(199, 'u'), {}},
        {std::string(200, 'u'), false, "", {"command line parameter too long"}},
        {"a " + std::string(250, 'u'), false, "a", {"command line parameter too long"}},
    };
    for (const auto& c : cases) {
        // A new recorder and host for each row, so that no message or location carries over from
        // the row before.
        CMessageRecorder recorder;
        CHost host;
        host.SetCommandLine(c.line);
        EXPECT_EQ(host.ParseCommandLine(), c.ok) << c.line;
        EXPECT_EQ(host.GetLocation(), c.location) << c.line;
        // Compares the whole list, so rows with an empty one also check that no message appears.
        EXPECT_EQ(recorder.m_messages, c.messages) << c.line;
    }
}

}  // namespace
