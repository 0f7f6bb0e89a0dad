// The speech history in the main window: Ctrl+R replays the newest utterance, the Speech History
// window (Ctrl+H) lists what was heard newest first, replays a line on Enter and highlights it
// while it plays, saves one as a WAV file; Save Transcript writes the lines with their times; with
// record_dir set, what is heard and said is recorded below it.
#include <QKeyEvent>
#include <QTreeWidget>
#include <memory>

#include <arpa/inet.h>

#include <cstring>
#include <filesystem>

#include "modules/Avatar.h"
#include "modules/TextIO.h"
#include "modules/TextIOWnd.h"
#include "net/Packet.h"
#include "os/LocalTime.h"
#include "session/Session.h"
#include "shell/ShellFixture.h"
#include "shell/SpeechHistoryDlg.h"
#include "speech/GSMPub610.h"
#include "speech/SpeechIO.h"
#include "speech/WaveFile.h"

using namespace shelltest;
namespace fs = std::filesystem;

namespace {

// The SpeechIO block is added to the fixture's common client file because every test here needs a
// speech module; StartWithSpeech stops at its null check if FindSpeechModule returns none.
const std::string kSpeechClientFile =
    std::string(kClientFile) +
    "SpeechIO { containerID {0, 100, 7}; windowAt {8, 316, 624, 120}; talkBtnAt {8, 8, 79, 47};\n"
    "           skipBtnAt {96, 8, 26, 20}; micLevelAt {140, 8, 16, 100}; sendAt {164, 8, 16, 16};\n"
    "           receiveAt {188, 8, 16, 16}; queueAt {212, 8, 200, 16}; };\n";

// One GSM frame is 160 samples, 20 ms at 8000 Hz, and takes 33 bytes once coded. Lengths in the
// tests follow from it: 24 frames are 3840 samples, or 0.48 s.
constexpr int kFrameSamples = 160;

// Call StartWithSpeech first in each test: it fills m_speech and m_ann, which DeliverAnn and
// PlaySounding rely on. DeliverAnn only hands packets to the module; PlaySounding then drives the
// scripted device so that they are heard.
class SpeechHistoryWindow : public ShellWindow {
protected:
    // The ASSERT_ macros return without a value, so this must stay a void function. The keys in
    // userKeys are INI lines, each with its own newline.
    void StartWithSpeech(const std::string& userKeys = "") {
        HomeSetup setup;
        setup.clientFile = kSpeechClientFile;
        setup.userKeys = userKeys;
        Start(setup);
        m_speech = View().FindSpeechModule();
        ASSERT_NE(m_speech, nullptr);
        CSession* session = View().GetHost().FindClientSession();
        ASSERT_NE(session, nullptr);
        // A second speaker, as the mirror of a peer's avatar would be.
        auto ann = std::make_unique<CAvatar>();
        ann->SetID(PartyID{0, htonl(200), htonl(7), {0, 0}});
        ann->SetNickName("Ann");
        // The id is copied before the move below, which gives the avatar to the session; ann must
        // not be used after that.
        m_ann = ann->GetID();
        ASSERT_TRUE(session->AddParty(std::move(ann)));
    }

    // An utterance of Ann: GSM frames of a tone, 24 to a packet, then the ending packet.
    void DeliverAnn(int frames) {
        // One coder serves the whole utterance, because GSM 06.10 carries state from frame to
        // frame: the frames must be encoded in order by the same object.
        CGSMPub610 coder;
        ASSERT_TRUE(coder.OpenCodec());
        std::vector<int16_t> pcm(static_cast<size_t>(frames) * kFrameSamples);
        for (size_t i = 0; i < pcm.size(); ++i) {
            pcm[i] = static_cast<int16_t>(
                6000 * std::sin(2 * M_PI * 440.0 * static_cast<double>(i) / 8000.0));
        }
        // The last packet takes what is left: 30 frames go as one packet of 24 (792 bytes) and one
        // of 6 (198 bytes).
        for (int first = 0; first < frames; first += 24) {
            const int count = std::min(24, frames - first);
            // The reference must stay in scope while the raw packet pointer taken from it is in
            // use.
            const CPacketRef held =
                BuildPartyData(m_ann, m_ann, SPEECH_GSM610, static_cast<int16_t>(count * 33));
            PacketHeader* packet = held.Get();
            // Frame first + f is read from the whole tone but written at f within this packet. In
            // the second packet, f = 0 reads from sample 3840 and writes at byte 0.
            for (int f = 0; f < count; ++f) {
                coder.Encode(pcm.data() + (first + f) * kFrameSamples, GetData(packet) + f * 33,
                             320, 33);
            }
            SetDataLength(packet, static_cast<uint16_t>(count * 33));
            m_speech->OnData(packet, nullptr);
        }
        // A data length of zero is what marks the end of the utterance.
        m_speech->OnData(BuildPartyData(m_ann, m_ann, SPEECH_GSM610, 0).Get(), nullptr);
    }

    // Plays what is ready, until the device holds nothing, and returns the frames of it that
    // sounded, as samples.
    std::vector<int16_t> PlaySounding() {
        plat::CScriptedSoundDevice* speaker = plat::CScriptedSoundDevice::Find(true);
        std::vector<int16_t> out;
        if (speaker == nullptr) {
            // ASSERT_ cannot be used in a function that returns a value, so the failure is
            // recorded and an empty result returned.
            ADD_FAILURE() << "no speaker";
            return out;
        }
        // The device keeps all it has ever played, so the starting size is noted and a later call
        // returns only the new part.
        const size_t before = speaker->GetPlayed().size();
        // Each buffer given back may let the module queue another through posted events, so these
        // are handled before the next try. The count only keeps a device that never runs dry from
        // hanging the test.
        for (int i = 0; i < 100000 && speaker->ReturnOldest(); ++i) {
            QCoreApplication::sendPostedEvents();
            QCoreApplication::processEvents();
        }
        const std::vector<uint8_t>& played = speaker->GetPlayed();
        std::vector<int16_t> all((played.size() - before) / 2);
        if (!all.empty()) {
            std::memcpy(all.data(), played.data() + before, all.size() * 2);
        }
        // These starting values leave first not below last when no sample sounds, which gives an
        // empty result.
        size_t first = all.size();
        size_t last = 0;
        for (size_t i = 0; i < all.size(); ++i) {
            if (all[i] != 0) {
                // Both ends are rounded out to whole frames, so a zero sample at the edge of a
                // tone does not shorten the result. If only sample 170 sounds, first is 160 and
                // last is 320. Silence between sounding frames is kept.
                first = std::min(first, i / kFrameSamples * kFrameSamples);
                last = (i / kFrameSamples + 1) * kFrameSamples;
            }
        }
        return first < last ? std::vector<int16_t>(all.begin() + first, all.begin() + last)
                            : std::vector<int16_t>();
    }

    CSpeechIO* m_speech = nullptr;
    PartyID m_ann;
};

}  // namespace

TEST_F(SpeechHistoryWindow, CtrlRReplaysTheNewestUtteranceWithTheSamplesHeardFirst) {
    StartWithSpeech();
    // More than the 24 frames of one packet, so that the replay has a second packet to wait behind
    // the first.
    DeliverAnn(30);
    const std::vector<int16_t> first = PlaySounding();
    ASSERT_EQ(first.size(), 30u * kFrameSamples);
    ASSERT_EQ(m_speech->GetHistory().GetCount(), 1);
    EXPECT_EQ(m_speech->GetHistory().GetNewest()->m_nickName, "Ann");

    QTest::keyClick(&Frame(), Qt::Key_R, Qt::ControlModifier);
    EXPECT_EQ(m_speech->GetQueueDepth(), 2)
        << "the first packet plays at once; one and the ending wait";
    const std::vector<int16_t> again = PlaySounding();
    EXPECT_TRUE(again == first) << "the replay plays the samples of the first playing";
    EXPECT_EQ(m_speech->GetHistory().GetCount(), 1) << "a replay is not kept again";
}

TEST_F(SpeechHistoryWindow, IniLimitsReachTheHistoryAndAHugeOneIsHeldToItsCeiling) {
    // 99999999999 wraps, as the INI reader reads numbers, to 1215752191 minutes.
    StartWithSpeech("history_count=2\nhistory_minutes=99999999999\n");
    EXPECT_EQ(m_speech->GetHistory().GetMaxMinutes(), CSpeechHistory::kMaxMinutes);
    // Each length is different, so the frame count alone tells which utterances were kept.
    for (int frames : {5, 6, 7}) {
        DeliverAnn(frames);
        PlaySounding();
    }
    std::vector<int> kept;
    // The entries run from oldest to newest, the reverse of the history window's rows.
    for (const auto& entry : m_speech->GetHistory().GetEntries()) {
        kept.push_back(entry->GetFrameCount());
    }
    EXPECT_EQ(kept, (std::vector<int>{6, 7})) << "two kept, the oldest gone";
}

TEST_F(SpeechHistoryWindow, HistoryWindowReplaysTheLineOnEnterAndHighlightsItWhilePlaying) {
    StartWithSpeech();
    DeliverAnn(24);
    PlaySounding();
    DeliverAnn(12);
    PlaySounding();

    QTest::keyClick(&Frame(), Qt::Key_H, Qt::ControlModifier);
    CSpeechHistoryDlg* dialog = View().GetSpeechHistoryDlg();
    ASSERT_NE(dialog, nullptr);
    ASSERT_TRUE(dialog->isVisible());
    QTreeWidget* list = dialog->GetList();
    ASSERT_EQ(list->topLevelItemCount(), 2);
    // The 12 frames delivered last are 0.24 s, shown as 0.2; the 24 before them are 0.48 s, shown
    // as 0.5.
    EXPECT_EQ(list->topLevelItem(0)->text(2).toStdString(), "0.2 s") << "newest first";
    EXPECT_EQ(list->topLevelItem(1)->text(2).toStdString(), "0.5 s");
    EXPECT_EQ(list->topLevelItem(1)->text(1).toStdString(), "Ann");

    // The older one, chosen with the arrow key and replayed with Enter.
    list->setFocus();
    // Starting on the top row makes the Down key land on the second, which is the front entry of
    // the history.
    list->setCurrentItem(list->topLevelItem(0));
    QTest::keyClick(list, Qt::Key_Down);
    const uint64_t older = m_speech->GetHistory().GetEntries().front()->m_serial;
    ASSERT_EQ(dialog->GetSelectedSerial(), older);
    // Serial 0 stands for no highlighted line.
    EXPECT_EQ(dialog->GetHighlightedSerial(), 0u) << "not before it plays";
    QTest::keyClick(list, Qt::Key_Return);
    // Nothing else plays: the replay begins at once.
    EXPECT_EQ(m_speech->GetQueueDepth(), 1);
    EXPECT_EQ(dialog->GetHighlightedSerial(), older);
    EXPECT_TRUE(list->topLevelItem(1)->font(0).bold());
    EXPECT_TRUE(list->topLevelItem(1)->text(0).startsWith(QStringLiteral("\u25B6 ")));
    PlaySounding();
    EXPECT_EQ(dialog->GetHighlightedSerial(), 0u) << "no longer once it has played";
    EXPECT_FALSE(list->topLevelItem(1)->font(0).bold());
    EXPECT_EQ(list->topLevelItem(1)->text(0).size(), 8) << "the time alone again";

    // Save as WAV writes the selected line's samples.
    const std::string path = m_home->Path() + "/saved.wav";
    // The older line is still selected from the replay, so the file is compared below with the
    // front entry.
    ASSERT_TRUE(dialog->SaveSelectedAs(path));
    const std::string bytes = ReadWholeFile(path);
    CWaveFile::Format format;
    std::vector<int16_t> samples;
    ASSERT_TRUE(CWaveFile::Parse(reinterpret_cast<const uint8_t*>(bytes.data()), bytes.size(),
                                 format, samples));
    EXPECT_EQ(samples, CSpeechHistory::Decode(*m_speech->GetHistory().GetEntries().front()));

    // A double-click replays the line clicked.
    QTreeWidgetItem* newest = list->topLevelItem(0);
    const QPoint at = list->visualItemRect(newest).center();
    QTest::mouseClick(list->viewport(), Qt::LeftButton, {}, at);
    QTest::mouseDClick(list->viewport(), Qt::LeftButton, {}, at);
    // Had the single click started a replay too, more than the one ending packet would be waiting.
    EXPECT_EQ(m_speech->GetQueueDepth(), 1) << "one packet, playing, and its ending, queued once";
    EXPECT_EQ(dialog->GetHighlightedSerial(), m_speech->GetHistory().GetNewest()->m_serial);
}

TEST_F(SpeechHistoryWindow, RecordDirGetsTheUtterancesAndTheTranscriptAndSaveTranscriptTimes) {
    StartWithSpeech("record_dir=rec\n");
    ASSERT_NE(View().GetRecorder(), nullptr);
    DeliverAnn(24);
    PlaySounding();
    CTextIO* text = View().FindTextModule();
    ASSERT_NE(text, nullptr);
    // One fixed time is given to the line and used for each expected text, so a clock that ticks
    // on during the test changes nothing.
    const std::time_t when = std::time(nullptr);
    text->GetWindow()->AppendLineAt("Ann", "hello there", when);

    // The folder and file name come from when the utterance began, not from the time of writing.
    const std::string day =
        plat::FormatLocalTime("%Y-%m-%d", m_speech->GetHistory().GetNewest()->m_began);
    const std::string folder = m_home->Path() + "/rec/local/" + day;
    const std::string wav =
        folder + "/" +
        plat::FormatLocalTime("%H%M%S", m_speech->GetHistory().GetNewest()->m_began) + "-Ann.wav";
    // The file may appear only after the event loop has run, so the test waits for it, up to 5
    // seconds.
    EXPECT_TRUE(QTest::qWaitFor([&wav] { return fs::exists(wav); }, 5000)) << wav;
    // The folder's day comes from the line's own time here, as the utterance may have begun before
    // midnight and the line come after.
    EXPECT_EQ(ReadWholeFile(plat::FormatLocalTime(
                  (m_home->Path() + "/rec/local/%Y-%m-%d/transcript.txt").c_str(), when)),
              "[" + plat::FormatLocalTime("%H:%M:%S", when) + "] Ann:  hello there\n");

    const std::string saved = m_home->Path() + "/transcript.txt";
    ASSERT_TRUE(View().SaveTranscriptTo(saved));
    // The saved transcript carries the full date on the line, where the recorded one has the time
    // alone below a folder named for the day.
    EXPECT_EQ(ReadWholeFile(saved),
              "[" + plat::FormatLocalTime("%Y-%m-%d %H:%M:%S", when) + "] Ann:  hello there\n");
}
