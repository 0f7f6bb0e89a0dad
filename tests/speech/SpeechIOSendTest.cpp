// The speech module's sending half on the scripted microphone: packets of 24 frames every two
// recorded buffers, the short last packet and the ending packet, the silence that completes a
// short last frame, the level mask and the Mic Level and Sending meters, and playback stopping
// while the user talks.
#include "speech/SpeechIOFixture.h"

using namespace speechtest;

namespace {

struct SentPacket {
    uint16_t length;
    uint16_t dataLength;
};

std::vector<SentPacket> Sent(const std::vector<CPacketRef>& packets) {
    std::vector<SentPacket> sent;
    for (const CPacketRef& packet : packets) {
        sent.push_back({GetLength(packet.Get()), GetDataLength(packet.Get())});
    }
    return sent;
}

bool operator==(const SentPacket& a, const SentPacket& b) {
    return a.length == b.length && a.dataLength == b.dataLength;
}

void PrintTo(const SentPacket& p, std::ostream* os) {
    *os << "{" << p.length << ", " << p.dataLength << "}";
}

class SpeechIOSend : public CSpeechIOTest {
protected:
    void SetUp() override { SetUpSession(); }
};

}  // namespace

// Live, a packet of 5 frames leaves every 100 ms; under the whole-utterance rule one of 24
// frames every 480 ms; both are packets of the same format (a whole number of 33-byte frames,
// dataFormat 2), then the rest and an ending packet.
TEST_F(SpeechIOSend, TwoSecondPressSendsAPacketEvery100MsLiveOr480MsThenTheRestThenAnEnding) {
    struct Case {
        bool live;
        int perPacket;
        std::vector<SentPacket> expected;
    };
    std::vector<SentPacket> live(20, SentPacket{232, 165});
    live.push_back({72, 0});
    const Case cases[] = {
        {true, 5, live},
        {false, 24, {{864, 792}, {864, 792}, {864, 792}, {864, 792}, {864, 132}, {72, 0}}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.live ? "live" : "whole utterances");
        SetLive(c.live);
        m_probe->m_packets.clear();
        PressTalk();
        ASSERT_TRUE(m_speech->IsTalking());
        EXPECT_FALSE(m_speech->IsPlaying()) << "playback stops while the user talks";
        EXPECT_EQ(m_speech->GetWindow()->GetSendMeter().GetValue(), 1);

        // 2 s = 16000 samples = 100 frames, recorded 20 ms at a time.
        std::vector<int16_t> voice = Tone(16000, 300.0, 6000.0);
        for (int frame = 0; frame < 100; ++frame) {
            Speak(std::vector<int16_t>(voice.begin() + frame * kFrameSamples,
                                       voice.begin() + (frame + 1) * kFrameSamples));
            EXPECT_EQ(m_probe->m_packets.size(), static_cast<size_t>((frame + 1) / c.perPacket))
                << "after frame " << frame + 1;
        }
        ReleaseTalk();

        EXPECT_EQ(Sent(m_probe->m_packets), c.expected);
        for (const CPacketRef& held : m_probe->m_packets) {
            const PacketHeader* packet = held.Get();
            EXPECT_EQ(GetType(packet), PKT_PARTY_DATA);
            EXPECT_EQ(GetRouting(packet), ROUTE_BROADCAST);
            EXPECT_TRUE(SameID(packet->source, m_own->GetID())) << "stamped by the avatar";
            EXPECT_TRUE(SameID(packet->dest, m_own->GetID()));
            EXPECT_EQ(GetDataFormat(packet), SPEECH_GSM610);
            EXPECT_EQ(GetDataOffset(packet), 64);
            EXPECT_EQ(GetDataLength(packet) % kCodedFrame, 0);
        }
        EXPECT_FALSE(m_speech->IsTalking());
        EXPECT_TRUE(m_speech->IsPlaying()) << "playback resumes after the release";
        EXPECT_EQ(m_speech->GetWindow()->GetSendMeter().GetValue(), 0);
    }
}

TEST_F(SpeechIOSend, PressWithNothingRecordedSendsOnlyTheEndingPacket) {
    PressTalk();
    // A level from before, as the last buffer of an earlier press leaves it.
    m_speech->GetWindow()->SetMicLevel(0x0400);
    ASSERT_EQ(m_speech->GetWindow()->GetMicMeter().GetValue(), 11);
    ReleaseTalk();
    EXPECT_EQ(Sent(m_probe->m_packets), (std::vector<SentPacket>{{72, 0}}));
    // The empty buffer handed back at the release shows level 0.
    EXPECT_EQ(m_speech->GetWindow()->GetMicMeter().GetValue(), 0);
}

// 1000 recorded bytes (500 samples) are completed with silence to 4 frames: the coded bytes are
// those of the samples followed by 140 zero samples, even in a buffer that held loud sound
// before.
TEST_F(SpeechIOSend, ShortLastBufferIsPaddedWithSilenceToItsNextFrame) {
    std::vector<int16_t> loud = Tone(8 * kBufferSamples, 700.0, 20000.0);
    PressTalk();
    Speak(loud);  // every buffer of the ring now holds loud samples
    ReleaseTalk();
    std::vector<int16_t> tail = Tone(500, 250.0, 3000.0);
    PressTalk();
    Speak(tail);
    ReleaseTalk();

    // Live packets: 5 and 3 frames and the ending, then the 4 frames and the ending.
    ASSERT_EQ(m_probe->m_packets.size(), 2u + 1u + 2u);
    const PacketHeader* last = m_probe->m_packets[3].Get();
    ASSERT_EQ(GetDataLength(last), 132);
    EXPECT_EQ(GetLength(last), 232);

    // The same frames through a coder of our own, with the same history.
    std::vector<int16_t> reference = loud;
    reference.insert(reference.end(), tail.begin(), tail.end());
    reference.resize(reference.size() + 140, 0);
    CGSMPub610 coder;
    ASSERT_TRUE(coder.OpenCodec());
    std::vector<uint8_t> coded(reference.size() / kFrameSamples * kCodedFrame);
    ASSERT_EQ(
        coder.Encode(reference.data(), coded.data(), static_cast<int16_t>(reference.size() * 2),
                     static_cast<int16_t>(coded.size())),
        static_cast<int16_t>(coded.size()));
    const uint8_t* data = GetData(last);
    EXPECT_TRUE(std::equal(data, data + 132, coded.end() - 132));
}

TEST_F(SpeechIOSend, WithoutContainerNothingIsSent) {
    m_session.RemoveParty(m_own);
    DestroyLeftParties();
    m_own = nullptr;
    PressTalk();
    Speak(Tone(2 * kBufferSamples, 300.0, 6000.0));
    ReleaseTalk();
    EXPECT_TRUE(m_probe->m_packets.empty());
}

// Voice activation: the microphone stays open; speech above the threshold holds Talk (the send
// lamp and the pushed picture show it) and 300 ms below it let it go; nothing else is sent.
TEST_F(SpeechIOSend, VoiceActivationSendsWhatIsSpokenWithAHangOverOf300Ms) {
    SpeechSettings settings = m_speech->GetSettings();
    settings.voiceActivation = true;
    settings.voiceThreshold = 10;  // 3277 of 32768
    m_speech->ApplySettings(settings);
    ASSERT_TRUE(m_speech->IsListeningForVoice());
    EXPECT_FALSE(m_speech->IsTalking());
    EXPECT_TRUE(m_speech->IsPlaying()) << "the others are heard while it listens";

    Speak(Tone(10 * kFrameSamples, 300.0, 2000.0));  // below the threshold
    EXPECT_FALSE(m_speech->IsTalking());
    EXPECT_TRUE(m_probe->m_packets.empty());

    Speak(Tone(5 * kFrameSamples, 300.0, 12000.0));
    EXPECT_TRUE(m_speech->IsTalking());
    EXPECT_TRUE(TalkButton()->IsPushed()) << "\"ON THE AIR\"";
    EXPECT_EQ(m_speech->GetWindow()->GetSendMeter().GetValue(), 1);
    EXPECT_FALSE(m_speech->IsPlaying()) << "playback pauses while the user talks";

    // 14 quiet frames (280 ms) keep it; the 15th (300 ms) ends the utterance.
    Speak(std::vector<int16_t>(14 * kFrameSamples, 0));
    EXPECT_TRUE(m_speech->IsTalking());
    Speak(std::vector<int16_t>(kFrameSamples, 0));
    EXPECT_FALSE(m_speech->IsTalking());
    EXPECT_FALSE(TalkButton()->IsPushed());
    EXPECT_EQ(m_speech->GetWindow()->GetSendMeter().GetValue(), 0);
    EXPECT_TRUE(m_speech->IsListeningForVoice()) << "it listens for the next utterance";
    EXPECT_TRUE(m_speech->IsPlaying());
    std::vector<SentPacket> expected(4, SentPacket{232, 165});  // 5 loud and 15 quiet frames
    expected.push_back({72, 0});
    EXPECT_EQ(Sent(m_probe->m_packets), expected);

    settings.voiceActivation = false;
    m_speech->ApplySettings(settings);
    EXPECT_FALSE(m_speech->IsListeningForVoice()) << "the microphone closes";
    EXPECT_EQ(Microphone(), nullptr);
}

TEST(SpeechLevel, MaskTableGivesOneBitPerStepOf2048InPeakAmplitude) {
    struct Case {
        int highByte;
        uint16_t mask;
    };
    const Case cases[] = {{0, 1},        {7, 1},        {8, 2},        {15, 2},       {16, 4},
                          {112, 0x4000}, {119, 0x4000}, {120, 0x8000}, {127, 0x8000}, {128, 0x8000},
                          {135, 0x8000}, {136, 0x4000}, {143, 0x4000}, {144, 0x2000}, {240, 2},
                          {247, 2},      {248, 1},      {255, 1}};
    for (const Case& c : cases) {
        EXPECT_EQ(CSpeechIO::LevelMask(static_cast<uint8_t>(c.highByte)), c.mask)
            << "high byte " << c.highByte;
    }
}

TEST_F(SpeechIOSend, MicLevelShowsThePeakOfEachRecordedBuffer) {
    struct Case {
        int16_t peak;
        int level;
    };
    // Silence is level 1; -1 - v makes -2048 the same step as 2047.
    const Case cases[] = {{0, 1},     {2047, 1},   {-2048, 1},  {2048, 2},
                          {-2049, 2}, {32767, 16}, {-32768, 16}};
    PressTalk();
    for (const Case& c : cases) {
        std::vector<int16_t> buffer(kBufferSamples, 0);
        buffer[kBufferSamples / 2] = c.peak;
        Speak(buffer);
        EXPECT_EQ(m_speech->GetWindow()->GetMicMeter().GetValue(), c.level) << "peak " << c.peak;
    }
    ReleaseTalk();
}

// A microphone that cannot be opened leaves the user listening: playback goes on at once with
// what it held, Talk comes up although the pointer still holds it, and the status line says what
// failed in words.
TEST_F(SpeechIOSend, RecordingThatCannotStartIsReportedAndPlaybackGoesOn) {
    plat::CScriptedSoundDevice::Setup failing;
    failing.openError = plat::kSoundErrNoDriver;
    plat::CScriptedSoundDevice::SetSetup(false, failing);
    PressTalk();
    EXPECT_TRUE(SawStatus(
        "can't start recording: 6\nNo sound device could be opened: is there a sound card, or a "
        "sound server running?"));
    EXPECT_FALSE(m_speech->IsTalking());
    EXPECT_TRUE(m_speech->IsPlaying()) << "playback resumes";
    EXPECT_FALSE(TalkButton()->IsPushed()) << "no \"ON THE AIR\" while nothing records";
    EXPECT_EQ(m_speech->GetWindow()->GetSendMeter().GetValue(), 0);
    ReleaseTalk();  // nothing is open: nothing is sent
    EXPECT_TRUE(m_probe->m_packets.empty());
    // What arrives now plays: the window was not left silent.
    CAvatar* ann = AddAvatar(2, "Ann");
    Deliver(ann->GetID(), 24);
    EXPECT_EQ(SoundingFrames(PlayAll()).size(), 24u);

    plat::CScriptedSoundDevice::SetSetup(false, plat::CScriptedSoundDevice::Setup());
    PressTalk();
    EXPECT_TRUE(m_speech->IsTalking());
    ReleaseTalk();
    EXPECT_TRUE(m_speech->IsPlaying());
    EXPECT_EQ(m_probe->m_packets.size(), 1u);
}

TEST_F(SpeechIOSend, PlaybackThatCannotReopenAfterTalkingIsReportedAndWaitsForTheNextCycle) {
    plat::CScriptedSoundDevice::Setup failing;
    failing.openError = plat::kSoundErrBusy;
    plat::CScriptedSoundDevice::SetSetup(true, failing);
    PressTalk();
    ReleaseTalk();
    EXPECT_TRUE(SawStatus(
        "can't restart playback: 4\nThe sound device is busy: another program may be using it."));
    EXPECT_FALSE(m_speech->IsPlaying());
    EXPECT_EQ(m_probe->m_packets.size(), 1u) << "the ending packet still goes out";

    plat::CScriptedSoundDevice::SetSetup(true, plat::CScriptedSoundDevice::Setup());
    PressTalk();
    ReleaseTalk();
    EXPECT_TRUE(m_speech->IsPlaying());
}
