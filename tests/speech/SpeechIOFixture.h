// CSpeechIOTest: a session of a host whose main view is a headless window, with the scripted sound
// devices installed, for the speech module's tests. The session holds the user's avatar (serial
// 1), the user list and a probe that keeps every data packet the session's parties see; the
// speech module sends through the avatar. Helpers press the Talk button as the user does, feed
// the microphone, play buffers and read what the speakers played, and build speech packets of
// other speakers from real GSM frames.
// The frame, view, host, session and adding parties come from CPartyTest.
// Ownership: the fixture owns the devices, the message recorder, the frame, the view, the host and
// the session; the session owns the parties added to it. Threading: the test's main thread only.
#pragma once

#include <gtest/gtest.h>

#include <QCoreApplication>
#include <cmath>
#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include "kit/headless/HeadlessButton.h"
#include "kit/headless/HeadlessCanvas.h"
#include "kit/headless/HeadlessListBox.h"
#include "kit/headless/HeadlessWindow.h"
#include "modules/Avatar.h"
#include "modules/ListUsers.h"
#include "net/Packet.h"
#include "os/Clock.h"
#include "session/Host.h"
#include "session/Session.h"
#include "speech/GSMPub610.h"
#include "speech/SpeechIO.h"
#include "speech/SpeechIOWnd.h"
#include "support/HeadlessFrame.h"
#include "support/ListBoxView.h"
#include "support/MessageRecorder.h"
#include "support/PartyFixture.h"
#include "support/ScriptedSoundDevice.h"
#include "support/TestPeer.h"

namespace speechtest {

constexpr int kFrameSamples = 160;
constexpr int kFrameBytes = 320;
constexpr int kCodedFrame = 33;
constexpr int kBufferSamples = 160;  // a recorded buffer: one frame, 20 ms

inline std::vector<int16_t> Tone(size_t samples, double hz, double amplitude, size_t phase = 0) {
    std::vector<int16_t> out(samples);
    for (size_t i = 0; i < samples; ++i) {
        out[i] = static_cast<int16_t>(
            amplitude * std::sin(2.0 * M_PI * hz * static_cast<double>(i + phase) / 8000.0));
    }
    return out;
}

inline void RunPosted() {
    for (int i = 0; i < 4; ++i) {
        QCoreApplication::sendPostedEvents();
        QCoreApplication::processEvents();
    }
}

// GSM frames of a tone, made by a coder of its own.
inline std::vector<uint8_t> CodedTone(int frames, double hz = 440.0, double amplitude = 8000.0) {
    CGSMPub610 coder;
    EXPECT_TRUE(coder.OpenCodec());
    std::vector<int16_t> pcm = Tone(static_cast<size_t>(frames) * kFrameSamples, hz, amplitude);
    std::vector<uint8_t> coded(static_cast<size_t>(frames) * kCodedFrame);
    for (int f = 0; f < frames; ++f) {
        EXPECT_EQ(coder.Encode(pcm.data() + f * kFrameSamples, coded.data() + f * kCodedFrame,
                               kFrameBytes, kCodedFrame),
                  kCodedFrame);
    }
    return coded;
}

// A speech packet as a speaker's avatar sends it: source and dest the speaker, the data at 64.
inline CPacketRef SpeechPacket(const PartyID& speaker, const std::vector<uint8_t>& data,
                               uint16_t format = SPEECH_GSM610) {
    CPacketRef packet = BuildPartyData(speaker, speaker, format, static_cast<int16_t>(data.size()));
    if (packet && !data.empty()) {
        std::memcpy(GetData(packet.Get()), data.data(), data.size());
        SetDataLength(packet.Get(), static_cast<uint16_t>(data.size()));
    }
    return packet;
}

// Every data packet that reaches the session's parties, one reference each.
class CDataProbe : public CParty {
public:
    CDataProbe() { SetPersistent(true); }
    void OnData(PacketHeader* packet, CParty* /*sender*/) override {
        m_packets.push_back(CPacketRef::Share(packet));
    }
    std::vector<CPacketRef> m_packets;
};

// A headless list box that logs every selection the program makes, leaving out repeats.
class CLoggingListBox : public plat::CHeadlessListBox {
public:
    using plat::CHeadlessListBox::CHeadlessListBox;
    int SetCurSel(int index) override {
        int result = plat::CHeadlessListBox::SetCurSel(index);
        std::string line = index < 0 ? "-" : GetText(index);
        if (m_log.empty() || m_log.back() != line) {
            m_log.push_back(line);
        }
        return result;
    }
    std::vector<std::string> m_log;
};

using CLoggingView = CListBoxView<CLoggingListBox>;

// Installs the scripted devices for the fixture's whole life.
struct CScriptedDevices {
    CScriptedDevices() { plat::CScriptedSoundDevice::Install(); }
    ~CScriptedDevices() { plat::CScriptedSoundDevice::Uninstall(); }
};

// The monotonic clock, held still for the fixture's whole life: the test moves it.
struct CHeldClock {
    CHeldClock() {
        plat::SetMonotonicClock([this] { return m_nowMs; });
    }
    ~CHeldClock() { plat::SetMonotonicClock({}); }
    int64_t m_nowMs = 1'000'000;
};

// The scripted devices, the clock and the message recorder of the fixture. CSpeechIOTest lists it
// as a base before CPartyTest, so they are made before the session and go after it: the devices
// stay scripted until everything is gone.
struct CSpeechIOSurroundings {
    CScriptedDevices m_devices;
    CHeldClock m_clock;
    CMessageRecorder m_messages;
};

class CSpeechIOTest : public CSpeechIOSurroundings, public CPartyTest<CLoggingView> {
protected:
    static constexpr uint32_t kOwnSerial = 1;

    CListUsers* AddList() {
        auto list = std::make_unique<CListUsers>();
        list->SetWindowRect({400, 0, 640, 300});
        return Add(std::move(list));
    }
    std::unique_ptr<CSpeechIO> MakeSpeech(uint32_t containerSerial = kOwnSerial) {
        auto speech = std::make_unique<CSpeechIO>();
        speech->SetID(TestID(3, 1));
        speech->SetContainerID(TestID(1, containerSerial));
        speech->SetLayout({.window = {8, 316, 632, 452},
                           .talkButton = {8, 8, 87, 55},
                           .skipButton = {96, 8, 122, 28},
                           .micLevel = {140, 8, 156, 128},
                           .sending = {164, 8, 180, 24},
                           .receiving = {188, 8, 204, 24},
                           .queueDepth = {212, 8, 412, 24}});
        return speech;
    }
    // The usual session: own avatar, user list, probe, speech module.
    void SetUpSession() {
        m_own = AddAvatar(kOwnSerial, "Me");
        m_list = AddList();
        m_probe = Add(std::make_unique<CDataProbe>());
        m_speech = Add(MakeSpeech());
        // The samples the tests compare are the microphone's own: no cleaning.
        SpeechSettings settings = m_speech->GetSettings();
        settings.noiseSuppression = false;
        settings.autoGain = false;
        m_speech->ApplySettings(settings);
    }

    plat::CHeadlessButton* TalkButton() {
        return m_view.FindById<plat::CHeadlessButton>(SpeechIOWnd::kTalkButtonId);
    }
    plat::CHeadlessButton* SkipButton() {
        return m_view.FindById<plat::CHeadlessButton>(SpeechIOWnd::kSkipButtonId);
    }
    plat::CHeadlessCanvas* Meter(const std::string& name) {
        return m_view.FindByName<plat::CHeadlessCanvas>(name);
    }
    CLoggingListBox* List() { return m_view.FindById<CLoggingListBox>(CListUsers::kListId); }
    static plat::CScriptedSoundDevice* Microphone() {
        return plat::CScriptedSoundDevice::Find(false);
    }
    static plat::CScriptedSoundDevice* Speaker() { return plat::CScriptedSoundDevice::Find(true); }

    void PressTalk() {
        ASSERT_NE(TalkButton(), nullptr);
        TalkButton()->PressMouse();
        RunPosted();
    }
    void ReleaseTalk() {
        ASSERT_NE(TalkButton(), nullptr);
        TalkButton()->ReleaseMouse();
        RunPosted();
    }
    // Feeds the microphone and lets it record all of it.
    void Speak(const std::vector<int16_t>& samples) {
        ASSERT_NE(Microphone(), nullptr);
        Microphone()->Feed(samples);
        for (int i = 0; i < 10000 && Microphone()->GetFedBytesLeft() > 0; ++i) {
            RunPosted();
        }
        RunPosted();
    }
    // Switches the rule of playback (live or whole utterances), as the settings do.
    void SetLive(bool live) {
        SpeechSettings settings = m_speech->GetSettings();
        settings.livePlayback = live;
        m_speech->ApplySettings(settings);
    }
    // Moves the clock on and lets the live timer look, as it would at that time.
    void Wait(int ms) {
        m_clock.m_nowMs += ms;
        m_speech->OnLiveTimer();
        RunPosted();
    }

    // Plays every buffer the speaker holds, and those filled behind them, until it holds none:
    // what is ready plays out. Returns their samples.
    std::vector<int16_t> PlayAll() {
        std::vector<int16_t> out;
        plat::CScriptedSoundDevice* device = Speaker();
        if (device == nullptr) {
            ADD_FAILURE() << "no open speaker";
            return out;
        }
        size_t before = device->GetPlayed().size();
        for (int i = 0; i < 100000 && device->ReturnOldest(); ++i) {
            RunPosted();
        }
        const std::vector<uint8_t>& played = device->GetPlayed();
        out.resize((played.size() - before) / 2);
        if (!out.empty()) {  // nothing played: there may be no bytes at all
            std::memcpy(out.data(), played.data() + before, out.size() * 2);
        }
        return out;
    }
    // Plays count buffers (20 ms each) on the open speaker and returns their samples.
    std::vector<int16_t> Play(int count) {
        std::vector<int16_t> out;
        plat::CScriptedSoundDevice* device = Speaker();
        if (device == nullptr) {
            ADD_FAILURE() << "no open speaker";
            return out;
        }
        size_t before = device->GetPlayed().size();
        for (int i = 0; i < count; ++i) {
            EXPECT_TRUE(device->ReturnOldest());
            RunPosted();
        }
        const std::vector<uint8_t>& played = device->GetPlayed();
        out.resize((played.size() - before) / 2);
        if (!out.empty()) {  // nothing played: there may be no bytes at all
            std::memcpy(out.data(), played.data() + before, out.size() * 2);
        }
        return out;
    }
    // Indices of the 20 ms frames that carry sound (any sample not zero).
    static std::vector<int> SoundingFrames(const std::vector<int16_t>& samples) {
        std::vector<int> frames;
        for (size_t f = 0; f * kFrameSamples < samples.size(); ++f) {
            for (size_t i = f * kFrameSamples; i < (f + 1) * kFrameSamples && i < samples.size();
                 ++i) {
                if (samples[i] != 0) {
                    frames.push_back(static_cast<int>(f));
                    break;
                }
            }
        }
        return frames;
    }

    // Delivers an utterance of a speaker: packets of perPacket coded tone frames (frames in all),
    // then, when end is set, the ending packet.
    void Deliver(const PartyID& speaker, int frames, bool end = true, double hz = 440.0,
                 int perPacket = 24) {
        std::vector<uint8_t> coded = CodedTone(frames, hz);
        for (int first = 0; first < frames; first += perPacket) {
            int count = std::min(perPacket, frames - first);
            DeliverPacket(SpeechPacket(
                speaker, std::vector<uint8_t>(coded.begin() + first * kCodedFrame,
                                              coded.begin() + (first + count) * kCodedFrame)));
        }
        if (end) {
            DeliverPacket(SpeechPacket(speaker, {}));
        }
    }
    void DeliverPacket(CPacketRef packet) {
        ASSERT_TRUE(packet);
        m_speech->OnData(packet.Get(), nullptr);
    }

    bool SawStatus(const std::string& text) const {
        for (const std::string& line : m_frame.GetStatusLines()) {
            if (line == text) {
                return true;
            }
        }
        return false;
    }

    CAvatar* m_own = nullptr;
    CListUsers* m_list = nullptr;
    CDataProbe* m_probe = nullptr;
    CSpeechIO* m_speech = nullptr;
};

}  // namespace speechtest
