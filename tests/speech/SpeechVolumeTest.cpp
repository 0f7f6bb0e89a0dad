// Gains in the speech path: the microphone's gain before coding, the volume (times a speaker's
// own) after decoding, both saturating at the sample limits; a muted speaker's packets are
// dropped as they arrive, so they never wait in a queue nor delay anybody else's speech; the
// tone that marks the start of an utterance.
#include "host/SpeakerPrefs.h"
#include "speech/SampleGain.h"
#include "speech/SpeechIOFixture.h"

using namespace speechtest;

namespace {

TEST(SampleGain, MultipliesAndSaturatesInsteadOfWrapping) {
    struct Case {
        int16_t in;
        int percent;
        int16_t out;
    };
    const Case cases[] = {
        {1000, 200, 2000},   {-1000, 50, -500},     {20000, 200, 32767},  {-20000, 200, -32768},
        {32767, 150, 32767}, {-32768, 100, -32768}, {-32768, 50, -16384}, {12345, 0, 0},
        {100, 150, 150},     {7, 100, 7},
    };
    for (const Case& c : cases) {
        int16_t sample = c.in;
        ApplyGain(&sample, 1, GainFromPercent(c.percent));
        EXPECT_EQ(sample, c.out) << c.in << " at " << c.percent << "%";
    }
    // Two percentages one after the other: 200% of 200% is four times.
    int16_t sample = 5000;
    ApplyGain(&sample, 1, GainFromPercents(200, 200));
    EXPECT_EQ(sample, 20000);
}

class SpeechVolume : public CSpeechIOTest {
protected:
    void SetUp() override {
        SetUpSession();
        m_ann = AddAvatar(2, "Ann");
        m_bob = AddAvatar(3, "Bob");
    }
    // What a fresh decoder makes of coded frames.
    static std::vector<int16_t> Decoded(const std::vector<uint8_t>& coded) {
        CGSMPub610 decoder;
        EXPECT_TRUE(decoder.OpenCodec());
        std::vector<int16_t> pcm(coded.size() / kCodedFrame * kFrameSamples);
        for (size_t f = 0; f * kCodedFrame < coded.size(); ++f) {
            EXPECT_EQ(decoder.Decode(coded.data() + f * kCodedFrame, pcm.data() + f * kFrameSamples,
                                     kCodedFrame, kFrameBytes),
                      kFrameBytes);
        }
        return pcm;
    }
    void UseSettings(int inputGain, int outputVolume, bool cue = false) {
        SpeechSettings settings;
        settings.noiseSuppression = false;
        settings.autoGain = false;
        settings.inputGain = inputGain;
        settings.outputVolume = outputVolume;
        settings.speechCue = cue;
        m_speech->ApplySettings(settings);
    }
    void CheckPlayedAt(int volume, int speakerVolume);
    CAvatar* m_ann = nullptr;
    CAvatar* m_bob = nullptr;
};

// Plays one utterance of Ann at a volume and a speaker volume: exactly what a fresh decoder
// makes of it, times both, saturating.
void SpeechVolume::CheckPlayedAt(int volume, int speakerVolume) {
    UseSettings(100, volume);
    m_host.GetSpeakerPrefs().SetVolume(m_ann->GetID(), speakerVolume);
    const std::vector<uint8_t> coded = CodedTone(24, 440.0, 12000.0);
    DeliverPacket(SpeechPacket(m_ann->GetID(), coded));
    DeliverPacket(SpeechPacket(m_ann->GetID(), {}));
    const std::vector<int16_t> played = PlayAll();
    std::vector<int16_t> expected = Decoded(coded);
    ApplyGain(expected.data(), static_cast<int>(expected.size()),
              GainFromPercents(volume, speakerVolume));
    ASSERT_GE(played.size(), static_cast<size_t>(24 * kFrameSamples));
    EXPECT_TRUE(std::equal(expected.begin(), expected.end(), played.begin()));
}

TEST_F(SpeechVolume, VolumeAndSpeakerVolumeScaleTheDecodedSamples) {
    CheckPlayedAt(50, 100);
}

TEST_F(SpeechVolume, FourTimesALoudUtteranceStopsAtTheLimits) {
    CheckPlayedAt(200, 200);
    const std::vector<uint8_t>& played = Speaker()->GetPlayed();
    std::vector<int16_t> samples(played.size() / 2);
    std::memcpy(samples.data(), played.data(), samples.size() * 2);
    EXPECT_EQ(*std::max_element(samples.begin(), samples.end()), 32767);
    EXPECT_EQ(*std::min_element(samples.begin(), samples.end()), -32768);
}

TEST_F(SpeechVolume, InputGainComesBeforeCodingAndSaturates) {
    UseSettings(200, 100);
    const std::vector<int16_t> spoken = Tone(12 * kFrameSamples, 300.0, 20000.0);
    PressTalk();
    Speak(spoken);
    ReleaseTalk();
    std::vector<int16_t> gained = spoken;
    ApplyGain(gained.data(), static_cast<int>(gained.size()), GainFromPercent(200));
    ASSERT_EQ(*std::max_element(gained.begin(), gained.end()), 32767);
    CGSMPub610 coder;
    ASSERT_TRUE(coder.OpenCodec());
    std::vector<uint8_t> expected(12 * kCodedFrame);
    for (int f = 0; f < 12; ++f) {
        coder.Encode(gained.data() + f * kFrameSamples, expected.data() + f * kCodedFrame,
                     kFrameBytes, kCodedFrame);
    }
    std::vector<uint8_t> sent;
    for (const CPacketRef& packet : m_probe->m_packets) {
        sent.insert(sent.end(), GetData(packet.Get()),
                    GetData(packet.Get()) + GetDataLength(packet.Get()));
    }
    EXPECT_EQ(sent, expected);
}

TEST_F(SpeechVolume, MutedSpeakerIsDroppedAsItArrivesWhileAnotherPlaysOnUndelayed) {
    ASSERT_TRUE(m_host.GetSpeakerPrefs().SetMuted(m_ann->GetID(), true));
    Deliver(m_bob->GetID(), 48);            // two packets and the ending
    std::vector<int16_t> played = Play(4);  // Bob has begun
    const int depth = m_speech->GetQueueDepth();
    // Ann talks meanwhile: nothing of hers is queued, nothing counts in the depth.
    Deliver(m_ann->GetID(), 72);
    EXPECT_EQ(m_speech->GetSpeakerQueueCount(), 0);
    EXPECT_EQ(m_speech->GetQueueDepth(), depth);
    // The marker: Bob's next utterance queues behind his first, and nothing between them.
    Deliver(m_bob->GetID(), 24);
    EXPECT_EQ(m_speech->GetQueueDepth(), depth + 2);
    const std::vector<int16_t> rest = PlayAll();
    played.insert(played.end(), rest.begin(), rest.end());
    std::vector<int> expected;
    for (int f = 0; f < 48 + 24; ++f) {
        expected.push_back(f);
    }
    EXPECT_EQ(SoundingFrames(played), expected) << "Bob's two utterances back to back";
    EXPECT_EQ(m_speech->GetQueueDepth(), 0);
}

TEST_F(SpeechVolume, MutingDropsTheUnfinishedUtteranceAndQueuedSpeechIsNotPlayed) {
    for (bool live : {true, false}) {
        SCOPED_TRACE(live ? "live" : "whole utterances");
        SpeechSettings settings = m_speech->GetSettings();
        settings.livePlayback = live;
        m_speech->ApplySettings(settings);
        m_host.GetSpeakerPrefs().SetMuted(m_ann->GetID(), false);
        m_host.GetSpeakerPrefs().SetMuted(m_bob->GetID(), false);
        PressTalk();                         // nothing plays: everything waits
        Deliver(m_ann->GetID(), 24);         // queued whole
        Deliver(m_bob->GetID(), 24, false);  // not finished yet: live, it has the floor
        ASSERT_EQ(m_speech->GetSpeakerQueueCount() + (m_speech->HasFloor() ? 1 : 0), 1);
        m_host.GetSpeakerPrefs().SetMuted(m_ann->GetID(), true);
        m_host.GetSpeakerPrefs().SetMuted(m_bob->GetID(), true);
        m_speech->ForgetSpeaker(m_bob->GetID());
        EXPECT_EQ(m_speech->GetSpeakerQueueCount(), 0);
        EXPECT_FALSE(m_speech->HasFloor());
        ReleaseTalk();
        EXPECT_TRUE(SoundingFrames(PlayAll()).empty());
    }
    EXPECT_EQ(m_speech->GetQueueDepth(), 0);
}

TEST_F(SpeechVolume, CueToneMarksTheStartOfEveryUtteranceWhenOn) {
    UseSettings(100, 100, true);
    Deliver(m_ann->GetID(), 24);
    Deliver(m_bob->GetID(), 24);
    const std::vector<int16_t> played = PlayAll();
    std::vector<int> expected;
    for (int f = 0; f < 2 * (CSpeechIO::kCueFrames + 24); ++f) {
        expected.push_back(f);
    }
    EXPECT_EQ(SoundingFrames(played), expected);
    // Ann's speech starts after the tone: the frames there are her decoded first frames.
    const std::vector<int16_t> ann = Decoded(CodedTone(24));
    const size_t at = CSpeechIO::kCueFrames * kFrameSamples;
    EXPECT_TRUE(std::equal(ann.begin(), ann.begin() + kFrameSamples, played.begin() + at));
}

}  // namespace
