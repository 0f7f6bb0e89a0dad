// Recording a session: the files an utterance and a transcript line become, the names made safe
// (nothing a nickname or a location names writes outside the record directory), and a failure
// said once on the status line while the recording goes on trying.
#include <gtest/gtest.h>

#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <set>
#include <sstream>
#include <string>
#include <vector>

#include "modules/TranscriptLine.h"
#include "os/LocalTime.h"
#include "speech/SessionRecorder.h"
#include "speech/SpeechIOFixture.h"
#include "speech/WaveFile.h"
#include "support/TestHome.h"

using namespace speechtest;
namespace fs = std::filesystem;

namespace {

// Every file below dir, as paths relative to it.
std::set<std::string> FilesBelow(const std::string& dir) {
    // Only entries that are not directories are listed, so an empty folder goes unnoticed here.
    // The set makes the result independent of the order in which the file system lists them.
    std::set<std::string> files;
    for (const auto& entry : fs::recursive_directory_iterator(dir)) {
        if (!entry.is_directory()) {
            files.insert(fs::relative(entry.path(), dir).string());
        }
    }
    return files;
}

// Binary mode keeps every byte as written. A file that cannot be opened gives an empty string, not
// an error.
std::string Slurp(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    std::ostringstream text;
    text << in.rdbuf();
    return text.str();
}

class SessionRecorderTest : public testing::Test {
protected:
    SessionRecorderTest() : m_home("") {
        // The record directory sits alone inside the temporary home, so that anything written
        // beside it shows.
        m_root = m_home.Path() + "/inside/rec";
        // The callback stands in for the status line: each message the recorder reports is kept in
        // order, so tests can count them.
        m_recorder = std::make_unique<CSessionRecorder>(
            m_root, [this](const std::string& text) { m_status.push_back(text); });
    }
    // Ten frames of 20 ms, a fifth of a second of speech, keep the tests that write many files
    // quick.
    CUtterance Utterance(const std::string& nick, std::time_t began) {
        CUtterance utterance;
        utterance.m_nickName = nick;
        utterance.m_began = began;
        utterance.m_frames = CodedTone(10);
        return utterance;
    }
    // What lies in the home beside the record directory.
    std::set<std::string> Outside() {
        // Looks one level deep and, unlike FilesBelow, lists folders too, so even an empty folder
        // made beside the record directory is seen.
        std::set<std::string> names;
        for (const auto& entry : fs::directory_iterator(m_home.Path() + "/inside")) {
            names.insert(entry.path().filename().string());
        }
        return names;
    }

    CTestHome m_home;
    std::string m_root;
    std::vector<std::string> m_status;
    // Declared after m_home and m_status and so destroyed before them: the recorder writes waiting
    // utterances when it goes, and still needs the directory and the status list then.
    std::unique_ptr<CSessionRecorder> m_recorder;
    // A fixed moment makes the names predictable. The tests format it with FormatLocalTime rather
    // than spelling out day and hour, so they hold in any time zone.
    const std::time_t m_when = 1'800'000'000;
};

}  // namespace

TEST_F(SessionRecorderTest, UtteranceAndLinesLandInTheSessionFolderOfTheirDay) {
    // The folder is named "chat": the extension is dropped.
    m_recorder->SetSessionName("chat.mvl");
    const std::string day = plat::FormatLocalTime("%Y-%m-%d", m_when);
    const std::string hms = plat::FormatLocalTime("%H%M%S", m_when);
    CUtterance ann = Utterance("Ann", m_when);
    ASSERT_TRUE(m_recorder->RecordUtterance(ann));
    // Both would be called HHMMSS-Ann.wav; the second gets "-2" instead of replacing the first.
    ASSERT_TRUE(m_recorder->RecordUtterance(ann)) << "a second in the same second";
    ASSERT_TRUE(m_recorder->RecordLine(CTranscriptLine{m_when, "Ann", "hello"}));
    // The line break is kept but followed by a tab, so text after it cannot pass for a new entry,
    // which starts with "[". The escape byte becomes a space, which leaves "[2J" as harmless text.
    ASSERT_TRUE(m_recorder->RecordLine(CTranscriptLine{m_when + 5, "Bob", "a\nb\x1b[2J"}));

    const std::string folder = "chat/" + day + "/";
    EXPECT_EQ(FilesBelow(m_root),
              (std::set<std::string>{folder + hms + "-Ann.wav", folder + hms + "-Ann-2.wav",
                                     folder + "transcript.txt"}));
    const std::string wav = Slurp(m_root + "/" + folder + hms + "-Ann.wav");
    CWaveFile::Format format;
    std::vector<int16_t> samples;
    ASSERT_TRUE(CWaveFile::Parse(reinterpret_cast<const uint8_t*>(wav.data()), wav.size(), format,
                                 samples));
    // The file holds decoded samples, not the coded frames of the utterance.
    EXPECT_EQ(samples, CSpeechHistory::Decode(ann));
    EXPECT_EQ(Slurp(m_root + "/" + folder + "transcript.txt"),
              "[" + plat::FormatLocalTime("%H:%M:%S", m_when) + "] Ann:  hello\n[" +
                  plat::FormatLocalTime("%H:%M:%S", m_when + 5) + "] Bob:  a\n\tb [2J\n");
    EXPECT_TRUE(m_status.empty());
}

TEST_F(SessionRecorderTest, HostileNicknamesAndSessionNamesStayInsideTheRecordDirectory) {
    const std::string longName(300, 'n');
    const char* const nicknames[] = {"../../x",       "..",          ".",           "",
                                     "a/b",           "/etc/passwd", "c:d",         "tab\there",
                                     "line\nbreak",   "\x1b[31mred", "back\\slash", "\xff\xfe",
                                     longName.c_str()};
    const char* const sessions[] = {"../../escape.mvl", "a/b/../c", "..", "/tmp/x", "x:y"};
    std::time_t when = m_when;
    for (const char* session : sessions) {
        m_recorder->SetSessionName(session);
        const std::string folder = m_recorder->GetSessionFolder();
        // The folder must be a single path component, or the day folder would land at another
        // depth or outside the root.
        EXPECT_TRUE(folder.find('/') == std::string::npos && folder != "." && folder != "..")
            << session;
        for (const char* nick : nicknames) {
            // The time is not set back between sessions, so names stay distinct even if two
            // session names were made into the same folder.
            when += 1;  // every file its own second: none needs the "-2" form
            ASSERT_TRUE(m_recorder->RecordUtterance(Utterance(nick, when))) << nick;
            const std::string name = fs::path(m_recorder->GetLastFile()).filename().string();
            // Six digits of time, a dash, the shortened nickname and ".wav". For "Ann" that is 6 +
            // 1 + 3 + 4 = 14 bytes.
            EXPECT_LE(name.size(), 6 + 1 + CSessionRecorder::kMaxNameBytes + 4) << nick;
            for (char c : name) {
                // The cast matters where char is signed: bytes from 0x80 up would be negative and
                // fail the comparison. A slash cannot show here, as filename() has already cut the
                // path there; the depth check below finds it.
                EXPECT_TRUE(c != ':' && c != '\\' && static_cast<unsigned char>(c) >= 0x20) << nick;
            }
        }
    }
    EXPECT_EQ(Outside(), (std::set<std::string>{"rec"})) << "nothing beside the record directory";
    // Every file lies exactly two folders below the root: SESSION/DAY/name.
    const std::set<std::string> files = FilesBelow(m_root);
    // 5 sessions times 13 nicknames make 65 files; fewer would mean that one had overwritten
    // another.
    EXPECT_EQ(files.size(), std::size(sessions) * std::size(nicknames));
    for (const std::string& file : files) {
        EXPECT_EQ(std::count(file.begin(), file.end(), '/'), 2) << file;
        for (const fs::path& part : fs::path(file)) {
            EXPECT_NE(part.string()[0], '.') << file << ": no hidden, \".\" or \"..\" part";
        }
    }
}

TEST_F(SessionRecorderTest, FailureIsSaidOnceAndALinkIsNotFollowedOutside) {
    // A session folder that is a link to somewhere else is not written through.
    const std::string elsewhere = m_home.Path() + "/elsewhere";
    fs::create_directories(elsewhere);
    // The root is made by hand because the link has to be in place before the recorder's first
    // write. "local" is the folder it uses while no session name has been set.
    fs::create_directories(m_root);
    ASSERT_EQ(::symlink(elsewhere.c_str(), (m_root + "/local").c_str()), 0);
    EXPECT_FALSE(m_recorder->RecordUtterance(Utterance("Ann", m_when)));
    EXPECT_FALSE(m_recorder->RecordLine(CTranscriptLine{m_when, "Ann", "hi"}));
    EXPECT_FALSE(m_recorder->RecordLine(CTranscriptLine{m_when, "Ann", "again"}));
    // Not even the day folder may have been created through the link.
    EXPECT_TRUE(fs::is_empty(elsewhere));
    // Three failed writes, one message. The ASSERT also guards the access to the first element
    // that follows.
    ASSERT_EQ(m_status.size(), 1u) << "said once";
    EXPECT_NE(m_status[0].find(m_root), std::string::npos) << m_status[0];

    // Once writing works again, a later failure is said again.
    m_recorder->SetSessionName("chat");
    EXPECT_TRUE(m_recorder->RecordLine(CTranscriptLine{m_when, "Ann", "works"}));
    m_recorder->SetSessionName("");
    // This goes back to the linked folder and fails again. The successful line in between has
    // re-armed the message, so the total becomes two: one for the first run of failures, one for
    // this.
    EXPECT_FALSE(m_recorder->RecordLine(CTranscriptLine{m_when, "Ann", "fails"}));
    EXPECT_EQ(m_status.size(), 2u);
}

TEST_F(SessionRecorderTest, NoLinkBelowTheRootIsFollowedAtAnyLevel) {
    const std::string elsewhere = m_home.Path() + "/elsewhere";
    fs::create_directories(elsewhere);
    const std::string day = plat::FormatLocalTime("%Y-%m-%d", m_when);
    const std::string wavName = plat::FormatLocalTime("%H%M%S", m_when) + "-Ann.wav";
    std::ofstream(elsewhere + "/kept.txt") << "untouched";

    // The day folder is a link to a directory outside.
    fs::create_directories(m_root + "/one");
    ASSERT_EQ(::symlink(elsewhere.c_str(), (m_root + "/one/" + day).c_str()), 0);
    m_recorder->SetSessionName("one");
    EXPECT_FALSE(m_recorder->RecordUtterance(Utterance("Ann", m_when)));
    EXPECT_FALSE(m_recorder->RecordLine(CTranscriptLine{m_when, "Ann", "hi"}));

    // The transcript is a link to a file outside.
    fs::create_directories(m_root + "/two/" + day);
    ASSERT_EQ(::symlink((elsewhere + "/kept.txt").c_str(),
                        (m_root + "/two/" + day + "/transcript.txt").c_str()),
              0);
    m_recorder->SetSessionName("two");
    EXPECT_FALSE(m_recorder->RecordLine(CTranscriptLine{m_when, "Ann", "hi"}));

    // The name an utterance would take is a dangling link to a file outside: the utterance
    // takes the next name, and nothing is made through the link.
    fs::create_directories(m_root + "/three/" + day);
    ASSERT_EQ(::symlink((elsewhere + "/made.wav").c_str(),
                        (m_root + "/three/" + day + "/" + wavName).c_str()),
              0);
    m_recorder->SetSessionName("three");
    EXPECT_TRUE(m_recorder->RecordUtterance(Utterance("Ann", m_when)));
    EXPECT_EQ(m_recorder->GetLastFile(), "three/" + day + "/" + wavName.substr(0, 10) + "-2.wav");

    EXPECT_EQ(FilesBelow(elsewhere), (std::set<std::string>{"kept.txt"}));
    EXPECT_EQ(Slurp(elsewhere + "/kept.txt"), "untouched");
}

TEST_F(SessionRecorderTest, KeptUtterancesAreDecodedInSlicesAndWaitingOnesWrittenAtTheEnd) {
    int wakes = 0;
    m_recorder->SetScheduler([&wakes] { ++wakes; });
    CUtterance ann = Utterance("Ann", m_when);
    ann.m_frames = CodedTone(250);  // five seconds: three slices
    CUtterance bob = Utterance("Bob", m_when);
    bob.m_frames = CodedTone(120);
    m_recorder->OnUtteranceHeard(ann);
    m_recorder->OnUtteranceHeard(bob);
    EXPECT_EQ(wakes, 2);
    EXPECT_FALSE(fs::exists(m_root)) << "nothing written before the work runs";
    EXPECT_TRUE(m_recorder->DoPendingWork());
    EXPECT_TRUE(m_recorder->DoPendingWork());
    EXPECT_FALSE(fs::exists(m_root));
    EXPECT_TRUE(m_recorder->DoPendingWork()) << "Ann's last 50 frames and Bob's first 50";
    const std::string folder = m_root + "/local/" + plat::FormatLocalTime("%Y-%m-%d", m_when);
    const std::string annFile = folder + "/" + plat::FormatLocalTime("%H%M%S", m_when) + "-Ann.wav";
    ASSERT_TRUE(fs::exists(annFile));
    const std::string wav = Slurp(annFile);
    CWaveFile::Format format;
    std::vector<int16_t> samples;
    ASSERT_TRUE(CWaveFile::Parse(reinterpret_cast<const uint8_t*>(wav.data()), wav.size(), format,
                                 samples));
    EXPECT_EQ(samples, CSpeechHistory::Decode(ann)) << "the slices decode as one pass does";

    // Bob's file is still waiting when the recorder goes: it is written then, in the folder of
    // the session he was heard in, though another session was joined meanwhile.
    m_recorder->SetSessionName("later.mvl");
    m_recorder.reset();
    EXPECT_TRUE(fs::exists(folder + "/" + plat::FormatLocalTime("%H%M%S", m_when) + "-Bob.wav"));
    EXPECT_FALSE(fs::exists(m_root + "/later"));
}
