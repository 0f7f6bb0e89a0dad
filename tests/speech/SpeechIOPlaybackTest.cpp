// The speech module's receiving half: per-speaker queues played whole in the order their ending
// packets came, speech that arrives while the user talks, hearing oneself only without
// connections, Skip, a speaker who leaves mid-utterance, other formats, the queue depth, the
// speaker selected in the user list, and packets whose data does not fit them.
#include "net/MySocket.h"
#include "speech/SpeechIOFixture.h"

#include <utility>

using namespace speechtest;

namespace {

class SpeechIOPlayback : public CSpeechIOTest {
protected:
    void SetUp() override {
        SetUpSession();
        m_ann = AddAvatar(2, "Ann");
        m_bob = AddAvatar(3, "Bob");
    }
    // The user list's selections from now on.
    void ClearLog() { List()->m_log.clear(); }
    std::vector<std::string> Log() { return List()->m_log; }

    CAvatar* m_ann = nullptr;
    CAvatar* m_bob = nullptr;
};

std::vector<int> Range(int first, int count) {
    std::vector<int> range;
    for (int i = 0; i < count; ++i) {
        range.push_back(first + i);
    }
    return range;
}

}  // namespace

TEST_F(SpeechIOPlayback, TwoSpeakersAtOnceArePlayedWholeInTheOrderTheirUtterancesEnded) {
    ClearLog();
    std::vector<uint8_t> annFrames = CodedTone(48, 440.0);
    std::vector<uint8_t> bobFrames = CodedTone(48, 900.0);
    auto part = [](const std::vector<uint8_t>& frames, int packet) {
        return std::vector<uint8_t>(frames.begin() + packet * 24 * kCodedFrame,
                                    frames.begin() + (packet + 1) * 24 * kCodedFrame);
    };
    DeliverPacket(SpeechPacket(m_ann->GetID(), part(annFrames, 0)));
    DeliverPacket(SpeechPacket(m_bob->GetID(), part(bobFrames, 0)));
    DeliverPacket(SpeechPacket(m_ann->GetID(), part(annFrames, 1)));
    DeliverPacket(SpeechPacket(m_bob->GetID(), part(bobFrames, 1)));
    EXPECT_EQ(m_speech->GetSpeakerQueueCount(), 2);
    DeliverPacket(SpeechPacket(m_bob->GetID(), {}));  // Bob finished first
    DeliverPacket(SpeechPacket(m_ann->GetID(), {}));
    EXPECT_EQ(m_speech->GetSpeakerQueueCount(), 0);
    EXPECT_EQ(m_speech->GetQueueDepth(), 6);

    std::vector<int16_t> played = Play(3 + 8 + 1);
    EXPECT_EQ(SoundingFrames(played), Range(kPrefilledFrames, 96)) << "one unbroken stream";
    EXPECT_EQ(Log(), (std::vector<std::string>{"Bob", "Ann", "-"}));
    EXPECT_EQ(m_speech->GetQueueDepth(), 0);

    // Bob's utterance is the one with the higher tone: count zero crossings of each half.
    auto crossings = [&](int firstFrame) {
        int count = 0;
        for (int i = firstFrame * kFrameSamples + 1; i < (firstFrame + 48) * kFrameSamples; ++i) {
            count += (played[i - 1] < 0) != (played[i] < 0);
        }
        return count;
    };
    EXPECT_GT(crossings(kPrefilledFrames), crossings(kPrefilledFrames + 48) * 3 / 2);
}

TEST_F(SpeechIOPlayback, SpeechArrivingWhileTheUserTalksPlaysAfterTheRelease) {
    PressTalk();
    ClearLog();
    Deliver(m_ann->GetID(), 24);
    EXPECT_EQ(Speaker(), nullptr) << "nothing plays while the user talks";
    ReleaseTalk();
    // The three buffers kept at the press (silence) play first, then Ann.
    std::vector<int16_t> played = Play(3 + 2 + 1);
    EXPECT_EQ(SoundingFrames(played), Range(kPrefilledFrames, 24));
    EXPECT_EQ(Log(), (std::vector<std::string>{"Ann", "-"}));
}

TEST_F(SpeechIOPlayback, UserHearsThemselvesOnlyWithoutConnections) {
    std::vector<int16_t> voice = Tone(2 * kBufferSamples, 300.0, 6000.0);
    PressTalk();
    Speak(voice);
    ReleaseTalk();
    EXPECT_EQ(m_speech->GetQueueDepth(), 2) << "one packet and the ending packet";
    EXPECT_EQ(SoundingFrames(Play(3 + 2 + 1)), Range(kPrefilledFrames, 24));

    m_session.AddConnection(std::make_unique<CMySocket>());  // not open: it sends nothing
    PressTalk();
    Speak(voice);
    ReleaseTalk();
    EXPECT_EQ(m_speech->GetQueueDepth(), 0);
    EXPECT_TRUE(SoundingFrames(Play(6)).empty());
}

// Skip while the second of five packets plays: packets 3 to 5 and the ending packet go, the
// second plays to its end, and the utterance queued behind plays next.
TEST_F(SpeechIOPlayback, SkipDropsTheRestOfTheWaitingUtteranceOnly) {
    ClearLog();
    Deliver(m_ann->GetID(), 5 * 24);
    Deliver(m_bob->GetID(), 24);
    EXPECT_EQ(m_speech->GetQueueDepth(), 8);
    std::vector<int16_t> played = Play(3);  // fills: packet 1, packet 1, first half of packet 2
    EXPECT_EQ(m_speech->GetQueueDepth(), 6);

    ASSERT_NE(SkipButton(), nullptr);
    SkipButton()->Click();
    EXPECT_EQ(m_speech->GetQueueDepth(), 2);
    EXPECT_EQ(m_speech->GetWindow()->GetQueueDepth(), 2);

    std::vector<int16_t> rest = Play(3 + 1 + 2 + 1);
    played.insert(played.end(), rest.begin(), rest.end());
    EXPECT_EQ(SoundingFrames(played), Range(kPrefilledFrames, 48 + 24));
    EXPECT_EQ(Log(), (std::vector<std::string>{"Ann", "Bob", "-"}));
    EXPECT_EQ(m_speech->GetQueueDepth(), 0);
}

TEST_F(SpeechIOPlayback, QueueDepthNeverGoesBelowZero) {
    SkipButton()->Click();
    EXPECT_EQ(m_speech->GetQueueDepth(), 0);
    Deliver(m_ann->GetID(), 24);
    SkipButton()->Click();
    SkipButton()->Click();
    EXPECT_EQ(m_speech->GetQueueDepth(), 0);
    Play(6);
    EXPECT_EQ(m_speech->GetQueueDepth(), 0);
    EXPECT_EQ(m_speech->GetWindow()->GetQueueDepth(), 0);
}

TEST_F(SpeechIOPlayback, PacketsDroppedByAFullSpeakerQueueLeaveTheDepth) {
    // A speaker queue holds 400 packets: the rest of an overlong utterance is dropped and must
    // not stay counted as waiting.
    const std::vector<uint8_t> frame = CodedTone(1, 440.0);
    for (int i = 0; i < 410; ++i) {
        DeliverPacket(SpeechPacket(m_ann->GetID(), frame));
    }
    EXPECT_EQ(m_speech->GetQueueDepth(), 400);
    DeliverPacket(SpeechPacket(m_ann->GetID(), {}));  // the ending packet, dropped as well
    EXPECT_EQ(m_speech->GetQueueDepth(), 400);
    Play(400 / 12 + 3);
    EXPECT_EQ(m_speech->GetQueueDepth(), 0);
    EXPECT_EQ(m_speech->GetWindow()->GetQueueDepth(), 0);
}

TEST_F(SpeechIOPlayback, SpeakerWhoLeavesMidUtteranceHasWhatArrivedPlayed) {
    Deliver(m_ann->GetID(), 48, false);
    EXPECT_EQ(m_speech->GetSpeakerQueueCount(), 1);
    m_session.RemoveParty(m_ann);
    DestroyLeftParties();
    m_ann = nullptr;
    EXPECT_EQ(m_speech->GetSpeakerQueueCount(), 0);
    EXPECT_EQ(m_speech->GetQueueDepth(), 3) << "the ending made for Ann counts too";
    EXPECT_EQ(SoundingFrames(Play(3 + 4 + 1)), Range(kPrefilledFrames, 48));
}

TEST_F(SpeechIOPlayback, OtherFormatIsReportedAndSkippedWithoutSound) {
    DeliverPacket(SpeechPacket(m_ann->GetID(), CodedTone(24), 3));
    DeliverPacket(SpeechPacket(m_ann->GetID(), {}));
    Deliver(m_bob->GetID(), 24);
    std::vector<int16_t> played = Play(3 + 2 + 1);
    EXPECT_TRUE(SawStatus("received unknown speech format."));
    EXPECT_EQ(SoundingFrames(played), Range(kPrefilledFrames, 24)) << "Bob follows at once";
}

TEST_F(SpeechIOPlayback, LeavingUserListIsNotUsedAgain) {
    m_session.RemoveParty(m_list);
    DestroyLeftParties();
    m_list = nullptr;
    EXPECT_EQ(m_speech->GetUserList(), nullptr);
    Deliver(m_ann->GetID(), 24);
    EXPECT_EQ(SoundingFrames(Play(6)), Range(kPrefilledFrames, 24));
}

TEST_F(SpeechIOPlayback, ReceivingLampLightsForTheTickAfterArrivals) {
    SpeechIOWnd* window = m_speech->GetWindow();
    Deliver(m_ann->GetID(), 24);  // two arrivals within one period
    EXPECT_EQ(window->GetReceiveMeter().GetValue(), 0) << "shown at the tick";
    window->GetTimer().Tick();
    EXPECT_EQ(window->GetReceiveMeter().GetValue(), 1);
    EXPECT_EQ(window->GetQueueMeter().GetValue(), 2);
    window->GetTimer().Tick();
    EXPECT_EQ(window->GetReceiveMeter().GetValue(), 0);
}

namespace {

struct HostileCase {
    const char* name;
    uint16_t length;  // of the packet
    uint16_t dataLength;
    uint16_t dataOffset;
    int validFrames;            // coded tone frames written from dataOffset (when inside)
    std::vector<int> refused;   // of those, frames made undecodable
    std::vector<int> sounding;  // frames (from the first played) that carry sound
    int framesTaken;            // frames the packet takes in the stream
};

}  // namespace

// Whatever the data fields say, a fill writes its whole buffer, reads only inside the packet and
// moves on: what cannot be decoded plays as silence in its place, and the next utterance follows.
// Data that ends exactly at the packet's last byte lies inside it and plays.
TEST_F(SpeechIOPlayback, MalformedPacketsPlaySilenceInTheirPlace) {
    const HostileCase cases[] = {
        {"part frame at the end", 864, 100, 64, 3, {}, {0, 1, 2}, 4},
        {"refused frames", 864, 99, 64, 3, {1}, {0, 2}, 3},
        {"every frame refused", 864, 66, 64, 2, {0, 1}, {}, 2},
        {"data past the end", 104, 66, 64, 1, {}, {}, 2},
        {"huge data length", 864, 65535, 64, 24, {}, {}, 24},
        {"offset past the end", 864, 66, 5000, 0, {}, {}, 2},
        {"offset inside the header", 864, 66, 8, 0, {}, {}, 2},
        {"offset at the very end", 864, 33, 864, 0, {}, {}, 1},
        {"odd offset", 864, 66, 65, 2, {}, {0, 1}, 2},
        {"data to the very end", 130, 66, 64, 2, {}, {0, 1}, 2},
        {"24 frames to the very end", 856, 792, 64, 24, {}, Range(0, 24), 24},
        {"odd offset to the very end", 131, 66, 65, 2, {}, {0, 1}, 2},
    };
    for (const HostileCase& c : cases) {
        SCOPED_TRACE(c.name);
        CPacketRef held = AllocPacket(c.length);
        ASSERT_TRUE(held);
        PacketHeader* packet = held.Get();
        BuildHeader(packet, c.length, PKT_PARTY_DATA, ROUTE_BROADCAST, m_ann->GetID(),
                    m_ann->GetID());
        WriteU16(packet, kDataFormatField, SPEECH_GSM610);
        WriteU16(packet, kDataLengthField, c.dataLength);
        WriteU16(packet, kDataOffsetField, c.dataOffset);
        std::vector<uint8_t> frames = CodedTone(c.validFrames);
        for (int refused : c.refused) {
            frames[static_cast<size_t>(refused) * kCodedFrame] = 0x00;
        }
        if (!frames.empty() && c.dataOffset + frames.size() <= c.length) {
            std::memcpy(PacketBytes(packet) + c.dataOffset, frames.data(), frames.size());
        }
        DeliverPacket(std::move(held));
        DeliverPacket(SpeechPacket(m_ann->GetID(), {}));
        Deliver(m_bob->GetID(), 24);  // the next utterance, right behind

        std::vector<int> expected;
        for (int frame : c.sounding) {
            expected.push_back(kPrefilledFrames + frame);
        }
        std::vector<int> bob = Range(kPrefilledFrames + c.framesTaken, 24);
        expected.insert(expected.end(), bob.begin(), bob.end());
        int buffers = 3 + (c.framesTaken + 24 + 11) / 12 + 1;
        std::vector<int16_t> played = Play(buffers);
        EXPECT_EQ(played.size(), static_cast<size_t>(buffers * kBufferSamples));
        EXPECT_EQ(SoundingFrames(played), expected);
        EXPECT_EQ(m_speech->GetQueueDepth(), 0);
        // Silence to the next case's start: three buffers of silence are in the device again.
        Play(3);
    }
}
