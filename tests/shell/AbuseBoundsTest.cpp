// The main window joined to a real mervox-server while other members send what stays within the
// server's limits but would cost this client without end: nicknames of thousands of bytes, long
// unbroken lines, more speakers at once than anyone listens to, nicknames that turn a recorded
// file name round, clicks of Talk, a day's recording past its limit; and the user's own lines
// typed faster than the server takes them.
#include <QListWidget>
#include <QPlainTextEdit>
#include <QStatusBar>
#include <QTest>
#include <QTextBlock>
#include <QTextLayout>

#include <filesystem>
#include <string>
#include <vector>

#include "modules/TextIO.h"
#include "os/Format.h"
#include "os/LocalTime.h"
#include "session/Session.h"
#include "shell/ShellFixture.h"
#include "shell/SplashWnd.h"
#include "speech/SessionRecorder.h"
#include "speech/SpeechIO.h"
#include "support/Pump.h"
#include "support/ScriptedSoundDevice.h"
#include "support/ServerProcess.h"
#include "support/TestPeer.h"

using namespace shelltest;
namespace fs = std::filesystem;

namespace {

const char* const kSpeechClientFile =
    "Session { sessID {0, 2, 7}; };\n"
    "Avatar { partyID {0, 100, 7}; nickName \"Tester\"; };\n"
    "TextIO { containerID {0, 100, 7}; windowAt {8, 8, 432, 300};\n"
    "         textOutAt {0, 0, 432, 236}; textInAt {0, 244, 432, 56}; };\n"
    "ListUsers { containerID {0, 100, 7}; windowAt {448, 8, 184, 300}; };\n"
    "SpeechIO { containerID {0, 100, 7}; windowAt {8, 316, 624, 136};\n"
    "   talkBtnAt {8, 8, 79, 47}; skipBtnAt {96, 35, 26, 20}; micLevelAt {136, 8, 16, 47};\n"
    "   sendAt {160, 8, 16, 16}; receiveAt {160, 39, 16, 16}; queueAt {184, 8, 120, 16}; };\n";

class AbuseBounds : public ShellWindow {
protected:
    void StartJoined(const std::string& userKeys = "",
                     const std::function<void()>& beforeStart = {}) {
        ASSERT_TRUE(m_server.Start()) << m_server.Output();
        HomeSetup setup;
        setup.clientFile = kSpeechClientFile;
        setup.background.clear();
        setup.userKeys = userKeys;
        setup.commandLine =
            plat::Format("mervox://localhost:%u/", static_cast<unsigned>(m_server.Port()));
        setup.started = beforeStart;
        Start(setup);
        View().GetSplash()->accept();
        m_pump.Add(&View().GetHost());
        ASSERT_TRUE(Until([this] { return Session()->GetLink().GetState() == LinkState::kJoined; }))
            << m_server.Output();
    }
    bool Until(const std::function<bool()>& cond, int timeoutMs = 10000) {
        return m_pump.Until(cond, timeoutMs);
    }
    CSession* Session() { return View().GetHost().FindClientSession(); }
    QPlainTextEdit* Edit(bool readOnly) {
        for (QPlainTextEdit* edit : View().findChildren<QPlainTextEdit*>()) {
            if (edit->isReadOnly() == readOnly) {
                return edit;
            }
        }
        return nullptr;
    }
    std::string Transcript() { return Edit(true)->toPlainText().toStdString(); }
    QListWidget* List() { return View().findChild<QListWidget*>(); }

    // A peer joined to the server's default session with the given avatars (serials from
    // first on), each named by nick(i).
    bool JoinPeer(CTestPeer& peer, uint32_t session, uint32_t first, int avatars,
                  const std::function<std::string(int)>& nick) {
        peer.m_pump = [this] { m_pump.Step(); };
        TestPacket answer;
        if (!peer.Connect(m_server.Port()) || !peer.SendConnectRequest("", TestID(5, session)) ||
            !peer.ReceiveType(CTestPeer::kConnectAccepted, answer)) {
            return false;
        }
        for (int i = 0; i < avatars; ++i) {
            if (!peer.SendAvatar(TestID(5, session), TestID(20, first + static_cast<uint32_t>(i)),
                                 nick(i))) {
                return false;
            }
        }
        return true;
    }
    // An utterance of frames GSM frames (silence of the coder's form) from the avatar, and its
    // ending packet.
    static bool SendUtterance(CTestPeer& peer, const PartyID& avatar, int frames) {
        std::vector<uint8_t> frame(33, 0);
        frame[0] = 0xD0;
        for (int sent = 0; sent < frames; sent += 24) {
            std::vector<uint8_t> data;
            for (int f = sent; f < frames && f < sent + 24; ++f) {
                data.insert(data.end(), frame.begin(), frame.end());
            }
            if (!peer.SendPacket(CTestPeer::DataPacket(avatar, 2, data))) {
                return false;
            }
        }
        return peer.SendPacket(CTestPeer::DataPacket(avatar, 2, {}));
    }
    // Returns played buffers until the speech history holds count utterances.
    bool PlayUntilHeard(size_t count) {
        CSpeechIO* speech = View().FindSpeechModule();
        return Until([&] {
            plat::CScriptedSoundDevice* speaker = plat::CScriptedSoundDevice::Find(true);
            if (speaker != nullptr) {
                speaker->ReturnOldest();
            }
            return static_cast<size_t>(speech->GetHistory().GetCount()) >= count &&
                   View().GetRecorder() != nullptr && !View().GetRecorder()->HasPendingWork();
        });
    }
    static std::vector<std::string> FilesIn(const std::string& dir) {
        std::vector<std::string> names;
        std::error_code error;
        for (const auto& entry : fs::directory_iterator(dir, error)) {
            names.push_back(entry.path().filename().string());
        }
        std::sort(names.begin(), names.end());
        return names;
    }

    CServerProcess m_server;
    CPump m_pump;
};

// 4.8 kB nicknames and a 4.9 kB line without a blank: the list shows each nickname cut with
// "…" (whole in its tooltip), the transcript's join line too, and the line breaks where the
// transcript's line ends instead of being laid out as one word.
TEST_F(AbuseBounds, LongNicknamesShowCutAndALongWordBreaksAcrossLines) {
    StartJoined();
    const std::string nick = std::string(4800, 'N');
    CTestPeer peer;
    ASSERT_TRUE(JoinPeer(peer, 1, 1, 1, [&](int) { return nick; }));
    ASSERT_TRUE(Until([this] { return List()->count() == 2; }));
    const std::string cut = std::string(64, 'N') + "\xE2\x80\xA6";
    EXPECT_EQ(List()->item(1)->text().toStdString(), cut);
    EXPECT_EQ(List()->item(1)->toolTip().toStdString(), nick);
    EXPECT_EQ(List()->item(0)->text().toStdString(), "Tester") << "short ones stay whole";

    ASSERT_TRUE(peer.SendText(TestID(20, 1), std::string(4900, 'w')));
    ASSERT_TRUE(Until([this] { return Transcript().find("www") != std::string::npos; }));
    EXPECT_NE(Transcript().find("*** " + cut + " joined"), std::string::npos);
    const QTextBlock last = Edit(true)->document()->lastBlock();
    EXPECT_EQ(last.text().toStdString(), cut + ":  " + std::string(4900, 'w'));
    ASSERT_NE(last.layout(), nullptr);
    EXPECT_GT(last.layout()->lineCount(), 10) << "the word is broken where each line ends";
}

// Fifteen lines typed at once: the server takes ten and then five a second, so the window holds
// the rest back, greyed at the end of its transcript, and every line reaches the other member
// in order; none is dropped by the server.
TEST_F(AbuseBounds, LinesTypedFasterThanTheServerTakesWaitGreyedAndAllArriveInOrder) {
    StartJoined();
    CTestPeer peer;
    ASSERT_TRUE(JoinPeer(peer, 1, 1, 1, [](int) { return std::string("Peer"); }));
    ASSERT_TRUE(Until([this] { return List()->count() == 2; }));
    QPlainTextEdit* input = Edit(false);
    input->setFocus();
    for (int i = 1; i <= 15; ++i) {
        QTest::keyClicks(input, QString::fromStdString("line " + std::to_string(i)));
        QTest::keyClick(input, Qt::Key_Return);
    }
    CTextIO* text = View().FindTextModule();
    ASSERT_NE(text, nullptr);
    EXPECT_GT(text->GetWaitingLineCount(), 0u);
    ASSERT_EQ(Edit(true)->extraSelections().size(), 1) << "the waiting lines are greyed";
    const std::string greyed =
        Edit(true)->extraSelections().front().cursor.selectedText().toStdString();
    EXPECT_NE(greyed.find("Tester:  line 15"), std::string::npos) << greyed;
    EXPECT_EQ(greyed.find("line 1\xE2\x80\xA9"), std::string::npos) << "line 1 went at once";

    std::vector<std::string> received;
    while (received.size() < 15) {
        TestPacket packet;
        ASSERT_TRUE(peer.ReceiveType(CTestPeer::kPartyText, packet, 10000))
            << "received " << received.size() << ": " << m_server.Output();
        received.push_back(packet.Text());
    }
    for (int i = 1; i <= 15; ++i) {
        EXPECT_EQ(received[static_cast<size_t>(i - 1)], "line " + std::to_string(i));
    }
    ASSERT_TRUE(Until([&] { return text->GetWaitingLineCount() == 0; }));
    EXPECT_TRUE(Edit(true)->extraSelections().isEmpty());
    std::string expected;
    for (int i = 1; i <= 15; ++i) {
        expected += "\nTester:  line " + std::to_string(i);
    }
    EXPECT_NE(Transcript().find(expected), std::string::npos) << Transcript();
    EXPECT_EQ(m_server.Output().find("over the rate"), std::string::npos) << m_server.Output();
}

// 65 avatars of five connections each begin an utterance and never end it: the window keeps
// at most 64 speakers waiting, ending the oldest one's, and says so.
TEST_F(AbuseBounds, MoreSpeakersAtOnceThanTheLimitEndTheOldestUtterance) {
    StartJoined();
    std::vector<std::unique_ptr<CTestPeer>> peers;
    for (uint32_t c = 0; c < 5; ++c) {
        peers.push_back(std::make_unique<CTestPeer>());
        ASSERT_TRUE(JoinPeer(*peers.back(), c + 1, 1 + c * 13, 13,
                             [c](int i) { return plat::Format("p%u-%d", c, i); }));
    }
    ASSERT_TRUE(Until([this] { return List()->count() == 66; }));
    for (uint32_t c = 0; c < 5; ++c) {
        for (uint32_t i = 0; i < 13; ++i) {
            ASSERT_TRUE(peers[c]->SendPacket(
                CTestPeer::DataPacket(TestID(20, 1 + c * 13 + i), 2, std::vector<uint8_t>(33))));
        }
        // Each connection's marker comes after its speech.
        ASSERT_TRUE(peers[c]->SendText(TestID(20, 1 + c * 13), plat::Format("marker %u", c)));
    }
    ASSERT_TRUE(Until([this] {
        for (int c = 0; c < 5; ++c) {
            if (Transcript().find(plat::Format("marker %d", c)) == std::string::npos) {
                return false;
            }
        }
        return true;
    }));
    CSpeechIO* speech = View().FindSpeechModule();
    // Live, one of them has the floor and the others wait.
    EXPECT_EQ(speech->GetSpeakerQueueCount() + (speech->HasFloor() ? 1 : 0),
              CSpeechIO::kMaxSpeakers);
    EXPECT_EQ(speech->FindSpeakerQueue(TestID(20, 1), false), nullptr) << "the oldest went";
    EXPECT_FALSE(speech->HasFloor() && SameID(speech->GetFloor(), TestID(20, 1)));
    EXPECT_NE(Frame().GetStatusText().find("more than 64 speakers"), std::string::npos)
        << Frame().GetStatusText();
}

// A nickname with a right-to-left override records under a name with '_' in its place, and a
// click of Talk (0.1 s) records nothing, while the utterance after it is recorded.
TEST_F(AbuseBounds, RecordedNamesLoseDirectionControlsAndClicksAreNotRecorded) {
    StartJoined("record_dir=rec\n");
    CTestPeer peer;
    ASSERT_TRUE(JoinPeer(peer, 1, 1, 1, [](int) { return std::string("ab\xE2\x80\xAEvaw.exe"); }));
    ASSERT_TRUE(Until([this] { return List()->count() == 2; }));
    ASSERT_TRUE(SendUtterance(peer, TestID(20, 1), 5));
    ASSERT_TRUE(SendUtterance(peer, TestID(20, 1), 50));
    ASSERT_TRUE(PlayUntilHeard(2));
    const std::string day = plat::FormatLocalTime(
        "%Y-%m-%d", View().FindSpeechModule()->GetHistory().GetNewest()->m_began);
    const std::string folder = m_home->Path() + "/rec/default/" + day;
    ASSERT_TRUE(Until([&] { return !FilesIn(folder).empty(); }));
    const std::vector<std::string> files = FilesIn(folder);
    ASSERT_EQ(files.size(), 1u) << testing::PrintToString(files);
    const std::string end = "-ab_vaw.exe.wav";
    ASSERT_GE(files[0].size(), end.size());
    EXPECT_EQ(files[0].substr(files[0].size() - end.size()), end) << files[0];
}

// What was recorded today counts, an earlier run's too: past record_max_mb nothing more is
// written today, and the status line says so.
TEST_F(AbuseBounds, RecordingStopsForTheDayPastItsLimit) {
    const std::string day = plat::FormatLocalTime("%Y-%m-%d", std::time(nullptr));
    StartJoined("record_dir=rec\nrecord_max_mb=1\n", [this, day] {
        // Almost a megabyte, from an earlier run in another session.
        m_home->WriteFile("rec/lobby/" + day + "/old.wav", std::string((1 << 20) - 4000, 'x'));
    });
    CTestPeer peer;
    ASSERT_TRUE(JoinPeer(peer, 1, 1, 1, [](int) { return std::string("Ann"); }));
    ASSERT_TRUE(Until([this] { return List()->count() == 2; }));
    ASSERT_TRUE(SendUtterance(peer, TestID(20, 1), 50));  // 16 kB as a file
    ASSERT_TRUE(PlayUntilHeard(1));
    EXPECT_TRUE(FilesIn(m_home->Path() + "/rec/default/" + day).empty());
    EXPECT_NE(Frame().GetStatusText().find("Recording stopped"), std::string::npos)
        << Frame().GetStatusText();
}

}  // namespace
