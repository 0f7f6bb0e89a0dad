// Speech end to end: a server host and client hosts in this process, joined over loopback, each
// client with its avatar, user list and speech module on the scripted sound devices. A user holds
// Talk while their microphone plays a recorded voice and lets go; another client plays the
// utterance, with the speaker selected in its user list while it plays. Two users talking at
// once are heard one after the other, each whole: live in the order they began, under the
// whole-utterance rule in the order they ended.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <iterator>
#include <memory>
#include <set>
#include <string>
#include <vector>

#include "kit/headless/HeadlessButton.h"
#include "kit/headless/HeadlessListBox.h"
#include "modules/ListUsers.h"
#include "os/Format.h"
#include "session/Session.h"
#include "speech/SpeechIO.h"
#include "speech/SpeechIOWnd.h"
#include "support/Pump.h"
#include "support/ScriptedSoundDevice.h"
#include "support/TestHostRig.h"
#include "support/TestPeer.h"

using plat::CScriptedSoundDevice;

namespace {

constexpr int kRate = 8000;
constexpr int kFrame = 160;  // 20 ms
// Every wait ends as soon as its condition holds; the limit only stops a test that has failed,
// and is long enough for a loaded machine and the sanitizers.
constexpr int kWaitMs = 30000;

std::string ClientSessionFile(int serial, const std::string& nick) {
    return plat::Format(
        "Session { sessID {0, 2, %d}; };\n"
        "Avatar { partyID {0, 100, %d}; nickName \"%s\"; };\n"
        "ListUsers { containerID {0, 100, %d}; windowAt {408, 0, 200, 300}; };\n"
        "SpeechIO { containerID {0, 100, %d}; windowAt {8, 316, 624, 136};\n"
        "           talkBtnAt {8, 8, 79, 47}; skipBtnAt {96, 35, 26, 20};\n"
        "           micLevelAt {136, 8, 16, 47}; sendAt {160, 8, 16, 16};\n"
        "           receiveAt {160, 39, 16, 16}; queueAt {184, 8, 120, 16}; };\n",
        serial, serial, nick.c_str(), serial, serial);
}

// Little-endian 16-bit PCM of a RIFF WAVE file: its samples (first channel) and rate.
bool ReadWave(const std::string& path, std::vector<int16_t>& samples, int& rate) {
    std::ifstream in(path, std::ios::binary);
    std::vector<uint8_t> bytes((std::istreambuf_iterator<char>(in)),
                               std::istreambuf_iterator<char>());
    if (bytes.size() < 12 || std::memcmp(bytes.data(), "RIFF", 4) != 0) {
        return false;
    }
    auto u16 = [&](size_t at) { return uint32_t(bytes[at] | (bytes[at + 1] << 8)); };
    auto u32 = [&](size_t at) { return u16(at) | (u16(at + 2) << 16); };
    int channels = 1;
    for (size_t at = 12; at + 8 <= bytes.size();) {
        uint32_t size = u32(at + 4);
        size_t body = at + 8;
        if (size > bytes.size() - body) {
            size = static_cast<uint32_t>(bytes.size() - body);
        }
        if (std::memcmp(&bytes[at], "fmt ", 4) == 0 && size >= 16) {
            channels = std::max<int>(1, static_cast<int>(u16(body + 2)));
            rate = static_cast<int>(u32(body + 4));
            if (u16(body + 14) != 16) {
                return false;
            }
        } else if (std::memcmp(&bytes[at], "data", 4) == 0) {
            for (size_t i = body; i + 1 < body + size; i += 2 * static_cast<size_t>(channels)) {
                samples.push_back(static_cast<int16_t>(u16(i)));
            }
            return rate > 0 && !samples.empty();
        }
        at = body + size + (size & 1);
    }
    return false;
}

std::vector<int16_t> Resample(const std::vector<int16_t>& in, int from, int to) {
    std::vector<int16_t> out;
    for (size_t i = 0;; ++i) {
        double at = static_cast<double>(i) * from / to;
        size_t left = static_cast<size_t>(at);
        if (left + 1 >= in.size()) {
            break;
        }
        double t = at - static_cast<double>(left);
        out.push_back(static_cast<int16_t>(in[left] * (1.0 - t) + in[left + 1] * t));
    }
    return out;
}

// A vowel-like signal: a 120 Hz buzz through two formants, in syllables of rising and falling
// loudness.
std::vector<int16_t> SyntheticVoice(double seconds) {
    std::vector<int16_t> out(static_cast<size_t>(seconds * kRate));
    for (size_t i = 0; i < out.size(); ++i) {
        double t = static_cast<double>(i) / kRate;
        double syllable = std::pow(std::sin(M_PI * t / 0.3), 2.0);
        double buzz = std::sin(2 * M_PI * 700 * t) * 0.6 + std::sin(2 * M_PI * 1200 * t) * 0.3;
        buzz *= 0.5 + 0.5 * std::sin(2 * M_PI * 120 * t);
        out[i] = static_cast<int16_t>(12000 * syllable * buzz);
    }
    return out;
}

// A few seconds of speech at 8000 samples per second: spoken by espeak-ng when it is there.
std::vector<int16_t> RecordedVoice(const std::string& dir) {
    const std::string wav = dir + "/voice.wav";
    const std::string raw = dir + "/voice.raw";
    std::string speak = "espeak-ng -v en -s 140 -w '" + wav +
                        "' 'Hello Bob, this is Alice speaking. Can you hear me now?' 2>/dev/null";
    if (std::system(speak.c_str()) != 0) {
        return SyntheticVoice(3.0);
    }
    std::string convert =
        "sox '" + wav + "' -r 8000 -c 1 -b 16 -e signed-integer -t raw '" + raw + "' 2>/dev/null";
    if (std::system(convert.c_str()) == 0) {
        std::ifstream in(raw, std::ios::binary);
        std::vector<char> bytes((std::istreambuf_iterator<char>(in)),
                                std::istreambuf_iterator<char>());
        std::vector<int16_t> samples(bytes.size() / 2);
        std::memcpy(samples.data(), bytes.data(), samples.size() * 2);
        if (!samples.empty()) {
            return samples;
        }
    }
    std::vector<int16_t> samples;
    int rate = 0;
    if (!ReadWave(wav, samples, rate)) {
        return SyntheticVoice(3.0);
    }
    return Resample(samples, rate, kRate);
}

std::vector<int16_t> Tone(double seconds, double hz) {
    std::vector<int16_t> out(static_cast<size_t>(seconds * kRate));
    for (size_t i = 0; i < out.size(); ++i) {
        out[i] =
            static_cast<int16_t>(8000 * std::sin(2 * M_PI * hz * static_cast<double>(i) / kRate));
    }
    return out;
}

std::vector<double> Envelope(const std::vector<int16_t>& samples) {
    std::vector<double> env;
    for (size_t f = 0; (f + 1) * kFrame <= samples.size(); ++f) {
        double sum = 0;
        for (size_t i = f * kFrame; i < (f + 1) * kFrame; ++i) {
            sum += double(samples[i]) * samples[i];
        }
        env.push_back(std::sqrt(sum / kFrame));
    }
    return env;
}

double Pearson(const std::vector<double>& a, const std::vector<double>& b, size_t lag) {
    size_t n = a.size();
    double ma = 0, mb = 0;
    for (size_t i = 0; i < n; ++i) {
        ma += a[i];
        mb += b[i + lag];
    }
    ma /= static_cast<double>(n);
    mb /= static_cast<double>(n);
    double sab = 0, saa = 0, sbb = 0;
    for (size_t i = 0; i < n; ++i) {
        sab += (a[i] - ma) * (b[i + lag] - mb);
        saa += (a[i] - ma) * (a[i] - ma);
        sbb += (b[i + lag] - mb) * (b[i + lag] - mb);
    }
    return saa > 0 && sbb > 0 ? sab / std::sqrt(saa * sbb) : 0.0;
}

// Samples played by a scripted speaker as 16-bit values.
std::vector<int16_t> Played(const CScriptedSoundDevice* device) {
    const std::vector<uint8_t>& bytes = device->GetPlayed();
    std::vector<int16_t> samples(bytes.size() / 2);
    if (!samples.empty()) {  // a speaker that played nothing has no bytes at all
        std::memcpy(samples.data(), bytes.data(), samples.size() * 2);
    }
    return samples;
}

class SpeechTalk : public testing::Test {
protected:
    // With tls, the server listens on a TLS port too and the clients join over mervoxs://,
    // trusting its certificate at the first contact.
    explicit SpeechTalk(bool tls = false)
        : m_serverPort(CTestHome::FreePort()), m_tlsPort(tls ? CTestHome::FreePort() : 0) {
        CScriptedSoundDevice::Install();
        // Speakers play a buffer of 240 ms every 20 ms, so the test need not wait in real time.
        CScriptedSoundDevice::Setup fast;
        fast.clockMs = 20;
        CScriptedSoundDevice::SetSetup(true, fast);
        m_server = std::make_unique<CTestHostRig>(
            true, m_serverPort,
            tls ? plat::Format("tls_port=%u\n", static_cast<unsigned>(m_tlsPort)) : "");
        m_server->AddSessionFile("default.mvl", "Session { sessID {0, 1, 1}; ConnectMax 8; };\n");
    }
    ~SpeechTalk() override {
        m_clients.clear();
        m_server.reset();
        CScriptedSoundDevice::Uninstall();
    }

    // Starts a client, joins it to the server's session, and returns it with its speaker.
    CTestHostRig* Join(int serial, const std::string& nick, CScriptedSoundDevice** speaker) {
        auto client = std::make_unique<CTestHostRig>(false, CTestHome::FreePort());
        client->AddSessionFile("client.mvl", ClientSessionFile(serial, nick));
        EXPECT_TRUE(client->Start());
        client->m_host.SetQuestionHandler(
            [](const std::string&, const std::string&, const std::string&) { return true; });
        *speaker = CScriptedSoundDevice::Find(true);
        EXPECT_NE(*speaker, nullptr);
        CTestHostRig* rig = client.get();
        m_clients.push_back(std::move(client));
        // The tones these tests play are steady: noise suppression would take them for noise.
        if (CSpeechIO* speech = Speech(rig)) {
            SpeechSettings settings = speech->GetSettings();
            settings.noiseSuppression = false;
            settings.autoGain = false;
            speech->ApplySettings(settings);
        }
        m_pump.Add(&rig->m_host);
        int before = m_server->ClientSession()->GetConnections().Count();
        EXPECT_TRUE(rig->ClientSession()->ConnectTo(
            m_tlsPort != 0 ? plat::Format("mervoxs://127.0.0.1:%u/default.mvl",
                                          static_cast<unsigned>(m_tlsPort))
                           : plat::Format("mervox://127.0.0.1:%u/default.mvl",
                                          static_cast<unsigned>(m_serverPort))));
        EXPECT_TRUE(m_pump.Until(
            [&] { return m_server->ClientSession()->GetConnections().Count() == before + 1; },
            kWaitMs));
        return rig;
    }
    bool EveryoneSeesEveryone() {
        for (auto& client : m_clients) {
            auto* list = client->m_window.FindById<plat::CHeadlessListBox>(CListUsers::kListId);
            if (list == nullptr || list->GetCount() != static_cast<int>(m_clients.size())) {
                return false;
            }
        }
        return true;
    }
    static CSpeechIO* Speech(CTestHostRig* rig) {
        for (CParty* party : rig->ClientSession()->GetParties()) {
            if (party->IsKind(kKindSpeechIO)) {
                return static_cast<CSpeechIO*>(party);
            }
        }
        return nullptr;
    }
    static void SetLive(CTestHostRig* rig, bool live) {
        CSpeechIO* speech = Speech(rig);
        ASSERT_NE(speech, nullptr);
        SpeechSettings settings = speech->GetSettings();
        settings.livePlayback = live;
        speech->ApplySettings(settings);
    }
    static plat::CHeadlessButton* Talk(CTestHostRig* rig) {
        return rig->m_window.FindById<plat::CHeadlessButton>(SpeechIOWnd::kTalkButtonId);
    }
    static std::string Selected(CTestHostRig* rig) {
        auto* list = rig->m_window.FindById<plat::CHeadlessListBox>(CListUsers::kListId);
        int index = list ? list->GetCurSel() : -1;
        return index < 0 ? "" : list->GetText(index);
    }
    // Holds Talk and plays the samples into the microphone; returns that microphone.
    CScriptedSoundDevice* StartSpeaking(CTestHostRig* rig, const std::vector<int16_t>& samples) {
        Talk(rig)->PressMouse();
        CScriptedSoundDevice* microphone = CScriptedSoundDevice::Find(false);
        EXPECT_NE(microphone, nullptr);
        if (microphone != nullptr) {
            microphone->Feed(samples);
        }
        return microphone;
    }
    // Pumps until the listener has begun to play (and kept) as many utterances and played
    // everything queued, with the selections seen.
    void PlayOut(CTestHostRig* listener, int utterances, std::set<std::string>& selections) {
        CSpeechIO* speech = Speech(listener);
        ASSERT_NE(speech, nullptr);
        EXPECT_TRUE(m_pump.Until(
            [&] {
                selections.insert(Selected(listener));
                return speech->GetHistory().GetCount() >= utterances &&
                       speech->GetQueueDepth() == 0;
            },
            kWaitMs))
            << "kept " << speech->GetHistory().GetCount() << ", waiting "
            << speech->GetQueueDepth();
        m_pump.For(300);  // the last buffers filled leave the device
        selections.insert(Selected(listener));
    }

    // Alice talks and lets go; Bob plays her utterance whole, with her selected in his list
    // while it plays; Alice does not hear herself.
    void TalkAndHear();

    uint16_t m_serverPort;
    uint16_t m_tlsPort;
    std::unique_ptr<CTestHostRig> m_server;
    std::vector<std::unique_ptr<CTestHostRig>> m_clients;
    CPump m_pump;
};

class SpeechTalkOverTls : public SpeechTalk {
protected:
    SpeechTalkOverTls() : SpeechTalk(true) {}
};

}  // namespace

// Alice talks live (packets of 100 ms); Bob listens by the whole-utterance rule, and a peer that
// speaks the packet format by itself stands for a client of the original protocol: both take
// what she sends as speech packets they know.
TEST_F(SpeechTalk, UtteranceReachesTheOtherClientAndItsListShowsTheSpeaker) {
    TalkAndHear();
}

TEST_F(SpeechTalkOverTls, UtteranceReachesTheOtherClientAndItsListShowsTheSpeaker) {
    TalkAndHear();
    for (auto& client : m_clients) {
        EXPECT_TRUE(client->ClientSession()->GetLink().IsEncrypted());
        EXPECT_EQ(client->ClientSession()->GetLink().GetServerFingerprint(),
                  m_server->m_host.GetTlsFingerprint());
    }
    // The real clients came over TLS; the peer of the original protocol on the plain port, in
    // the same session.
    size_t encrypted = 0;
    size_t plain = 0;
    for (CMySocket* connection : m_server->ClientSession()->GetConnections()) {
        ++(connection->IsEncrypted() ? encrypted : plain);
    }
    EXPECT_EQ(encrypted, m_clients.size());
    EXPECT_EQ(plain, 1u);
}

void SpeechTalk::TalkAndHear() {
    ASSERT_TRUE(m_server->Start());
    m_pump.Add(&m_server->m_host);
    CScriptedSoundDevice* aliceSpeaker = nullptr;
    CScriptedSoundDevice* bobSpeaker = nullptr;
    CTestHostRig* alice = Join(1, "Alice", &aliceSpeaker);
    CTestHostRig* bob = Join(2, "Bob", &bobSpeaker);
    CTestPeer peer;
    peer.m_pump = [this] { m_pump.Step(); };
    TestPacket answer;
    ASSERT_TRUE(peer.Connect(m_serverPort) && peer.SendConnectRequest("", TestID(5, 1)) &&
                peer.ReceiveType(CTestPeer::kConnectAccepted, answer));
    ASSERT_TRUE(m_pump.Until([&] { return EveryoneSeesEveryone(); }, kWaitMs));
    ASSERT_NE(Speech(alice), nullptr);
    ASSERT_NE(Speech(bob), nullptr);
    ASSERT_TRUE(Speech(alice)->IsLive());
    SetLive(bob, false);

    std::vector<int16_t> voice = RecordedVoice(alice->m_home.Path());
    ASSERT_GT(voice.size(), size_t(kRate));
    CScriptedSoundDevice* microphone = StartSpeaking(alice, voice);
    ASSERT_NE(microphone, nullptr);
    ASSERT_TRUE(m_pump.Until([&] { return microphone->GetFedBytesLeft() == 0; }, kWaitMs));
    m_pump.For(50);
    size_t playedBefore = bobSpeaker->GetPlayed().size() / 2;
    Talk(alice)->ReleaseMouse();
    // Alice's playback reopened when she let go: the newest speaker is hers.
    aliceSpeaker = CScriptedSoundDevice::Find(true);
    ASSERT_NE(aliceSpeaker, nullptr);

    // Every whole frame, the padded last one and the ending packet.
    const int frames = static_cast<int>((voice.size() + kFrame - 1) / kFrame);
    const int packets =
        (frames + CSpeechIO::kLiveFramesPerPacket - 1) / CSpeechIO::kLiveFramesPerPacket + 1;
    std::set<std::string> selections;
    PlayOut(bob, 1, selections);

    // The peer's view: speech packets as the original protocol has them, up to the ending.
    const PartyID aliceID = Speech(alice)->GetContainer()->GetID();
    int peerFrames = 0;
    int peerPackets = 0;
    for (;;) {
        TestPacket packet;
        ASSERT_TRUE(peer.Receive(packet, kWaitMs));
        if (packet.Type() != CTestPeer::kPartyData || !SameID(packet.Source(), aliceID)) {
            continue;
        }
        ++peerPackets;
        EXPECT_EQ(packet.Routing(), CTestPeer::kRouteBroadcast);
        EXPECT_EQ(packet.U16(56), SPEECH_GSM610);
        const uint16_t dataLength = packet.U16(58);
        EXPECT_EQ(packet.U16(60), 64);
        EXPECT_EQ(dataLength % 33, 0) << "whole frames";
        EXPECT_LE(dataLength, 33 * CSpeechIO::kFramesPerPacket);
        EXPECT_LE(64u + dataLength, packet.Length());
        if (dataLength == 0) {
            break;  // the ending packet
        }
        EXPECT_EQ(packet.Length(), 232) << "5 frames in a packet of 232 bytes";
        peerFrames += dataLength / 33;
    }
    EXPECT_EQ(peerFrames, frames);
    EXPECT_EQ(peerPackets, packets);
    EXPECT_TRUE(selections.count("Alice")) << "Bob's list showed Alice while she played";
    EXPECT_EQ(Selected(bob), "") << "and nobody once it ended";

    std::vector<int16_t> played = Played(bobSpeaker);
    played.erase(played.begin(), played.begin() + static_cast<long>(playedBefore));
    std::vector<double> original = Envelope(voice);
    std::vector<double> heard = Envelope(played);
    ASSERT_GE(heard.size(), original.size());
    double best = -1.0;
    for (size_t lag = 0; lag + original.size() <= heard.size(); ++lag) {
        best = std::max(best, Pearson(original, heard, lag));
    }
    RecordProperty("envelope_correlation", std::to_string(best));
    RecordProperty("voice_samples", std::to_string(voice.size()));
    EXPECT_GT(best, 0.6);
    const std::vector<int16_t> aliceHeard = Played(aliceSpeaker);
    EXPECT_TRUE(std::all_of(aliceHeard.begin(), aliceHeard.end(), [](int16_t s) { return s == 0; }))
        << "Alice does not hear herself while connected";
}

namespace {

// Who each loud frame after from is: 'A' for Alice's 400 Hz (few zero crossings), 'C' for
// Carol's 1600 Hz (many); one letter per run.
std::string Runs(const std::vector<int16_t>& played, size_t from, int& aliceFrames,
                 int& carolFrames) {
    std::string runs;
    for (size_t f = from / kFrame; (f + 1) * kFrame <= played.size(); ++f) {
        double sum = 0;
        int crossings = 0;
        for (size_t i = f * kFrame; i < (f + 1) * kFrame; ++i) {
            sum += double(played[i]) * played[i];
            if (i > f * kFrame) {
                crossings += (played[i - 1] < 0) != (played[i] < 0);
            }
        }
        if (std::sqrt(sum / kFrame) < 1000) {
            continue;
        }
        // 400 Hz crosses zero about 16 times a frame, 1600 Hz about 64 times.
        char who = crossings < 40 ? 'A' : 'C';
        (who == 'A' ? aliceFrames : carolFrames)++;
        if (runs.empty() || runs.back() != who) {
            runs.push_back(who);
        }
    }
    return runs;
}

}  // namespace

// Under the whole-utterance rule (every client with live_playback=0): each utterance waits whole,
// and they play in the order they ended.
TEST_F(SpeechTalk, WholeRuleTwoUsersTalkingAtOnceArePlayedInTheOrderTheyEndedEachWhole) {
    ASSERT_TRUE(m_server->Start());
    m_pump.Add(&m_server->m_host);
    CScriptedSoundDevice* speaker = nullptr;
    CTestHostRig* alice = Join(1, "Alice", &speaker);
    CScriptedSoundDevice* bobSpeaker = nullptr;
    CTestHostRig* bob = Join(2, "Bob", &bobSpeaker);
    CTestHostRig* carol = Join(3, "Carol", &speaker);
    ASSERT_TRUE(m_pump.Until([&] { return EveryoneSeesEveryone(); }, kWaitMs));
    for (CTestHostRig* rig : {alice, bob, carol}) {
        SetLive(rig, false);
    }

    // Alice hums low and Carol high, 1.5 s each, overlapping.
    const double seconds = 1.5;
    CScriptedSoundDevice* aliceMic = StartSpeaking(alice, Tone(seconds, 400.0));
    CScriptedSoundDevice* carolMic = StartSpeaking(carol, Tone(seconds, 1600.0));
    ASSERT_NE(aliceMic, nullptr);
    ASSERT_NE(carolMic, nullptr);
    ASSERT_NE(aliceMic, carolMic);
    ASSERT_TRUE(m_pump.Until(
        [&] { return aliceMic->GetFedBytesLeft() == 0 && carolMic->GetFedBytesLeft() == 0; },
        kWaitMs));
    size_t playedBefore = bobSpeaker->GetPlayed().size() / 2;
    // Both utterances are under way at Bob; Carol lets go, and Alice only once Carol's ending
    // has reached Bob, so the order does not hang on which packet the server relays first.
    // Bob may start playing Carol before Alice's ending arrives, so what is queued at once is
    // at least what is left once both have ended there.
    CSpeechIO* bobSpeech = Speech(bob);
    ASSERT_NE(bobSpeech, nullptr);
    std::set<std::string> selections;
    auto speakersUnderWay = [&](int count) {
        return m_pump.Until(
            [&] {
                selections.insert(Selected(bob));
                return bobSpeech->GetSpeakerQueueCount() == count;
            },
            kWaitMs);
    };
    ASSERT_TRUE(speakersUnderWay(2));
    Talk(carol)->ReleaseMouse();
    ASSERT_TRUE(speakersUnderWay(1));
    Talk(alice)->ReleaseMouse();
    ASSERT_TRUE(speakersUnderWay(0));

    const int frames = static_cast<int>(seconds * kRate / kFrame);
    PlayOut(bob, 2, selections);
    EXPECT_TRUE(selections.count("Alice"));
    EXPECT_TRUE(selections.count("Carol"));

    int aliceFrames = 0;
    int carolFrames = 0;
    const std::string runs = Runs(Played(bobSpeaker), playedBefore, aliceFrames, carolFrames);
    RecordProperty("runs", runs);
    RecordProperty("frames", std::to_string(aliceFrames) + " " + std::to_string(carolFrames));
    EXPECT_EQ(runs, "CA") << "Carol let go first; neither is cut into the other";
    EXPECT_GE(aliceFrames, frames - 2);
    EXPECT_GE(carolFrames, frames - 2);
}

// Live (the default), with microphones that record in real time: Bob hears Alice while she
// talks; Carol, who began after her and let go before her, waits whole and follows her.
TEST_F(SpeechTalk, LiveTwoUsersTalkingAtOnceArePlayedInTheOrderTheyBeganEachWhole) {
    CScriptedSoundDevice::Setup clocked;
    clocked.clockMs = 20;
    CScriptedSoundDevice::SetSetup(false, clocked);
    ASSERT_TRUE(m_server->Start());
    m_pump.Add(&m_server->m_host);
    CScriptedSoundDevice* speaker = nullptr;
    CTestHostRig* alice = Join(1, "Alice", &speaker);
    CScriptedSoundDevice* bobSpeaker = nullptr;
    CTestHostRig* bob = Join(2, "Bob", &bobSpeaker);
    CTestHostRig* carol = Join(3, "Carol", &speaker);
    ASSERT_TRUE(m_pump.Until([&] { return EveryoneSeesEveryone(); }, kWaitMs));
    CSpeechIO* bobSpeech = Speech(bob);
    ASSERT_NE(bobSpeech, nullptr);
    ASSERT_TRUE(bobSpeech->IsLive());
    const PartyID aliceID = Speech(alice)->GetContainer()->GetID();

    const size_t playedBefore = bobSpeaker->GetPlayed().size() / 2;
    std::set<std::string> selections;
    const double aliceSeconds = 1.5;
    const double carolSeconds = 0.6;
    CScriptedSoundDevice* aliceMic = StartSpeaking(alice, Tone(aliceSeconds, 400.0));
    ASSERT_NE(aliceMic, nullptr);
    ASSERT_TRUE(m_pump.Until(
        [&] { return bobSpeech->HasFloor() && SameID(bobSpeech->GetFloor(), aliceID); }, kWaitMs));
    // Heard while she talks: Bob plays Alice before she has said it all.
    ASSERT_TRUE(m_pump.Until([&] { return Selected(bob) == "Alice"; }, kWaitMs));
    EXPECT_GT(aliceMic->GetFedBytesLeft(), 0u) << "Alice is still talking";
    CScriptedSoundDevice* carolMic = StartSpeaking(carol, Tone(carolSeconds, 1600.0));
    ASSERT_NE(carolMic, nullptr);
    ASSERT_TRUE(m_pump.Until(
        [&] {
            selections.insert(Selected(bob));
            return carolMic->GetFedBytesLeft() == 0;
        },
        kWaitMs));
    Talk(carol)->ReleaseMouse();
    ASSERT_TRUE(m_pump.Until(
        [&] {
            selections.insert(Selected(bob));
            return aliceMic->GetFedBytesLeft() == 0;
        },
        kWaitMs));
    EXPECT_TRUE(SameID(bobSpeech->GetFloor(), aliceID)) << "Carol waits behind Alice";
    Talk(alice)->ReleaseMouse();
    ASSERT_TRUE(m_pump.Until(
        [&] {
            selections.insert(Selected(bob));
            return bobSpeech->GetSpeakerQueueCount() == 0;
        },
        kWaitMs));
    PlayOut(bob, 2, selections);
    EXPECT_TRUE(selections.count("Alice"));
    EXPECT_TRUE(selections.count("Carol"));

    int aliceFrames = 0;
    int carolFrames = 0;
    const std::string runs = Runs(Played(bobSpeaker), playedBefore, aliceFrames, carolFrames);
    RecordProperty("runs", runs);
    RecordProperty("frames", std::to_string(aliceFrames) + " " + std::to_string(carolFrames));
    EXPECT_EQ(runs, "AC") << "Alice began first; neither is cut into the other";
    EXPECT_GE(aliceFrames, static_cast<int>(aliceSeconds * kRate / kFrame) - 2);
    EXPECT_GE(carolFrames, static_cast<int>(carolSeconds * kRate / kFrame) - 2);
}
