// The speech module's receiving half: live, the utterance that began first plays while it is
// spoken after the playout delay and the others wait whole in the order they began; a stalled
// one ends after kStallMs; Skip ends the playing one; nothing waits ahead of the device. Under
// the whole-utterance rule, per-speaker queues are played whole in the order their ending
// packets came. Speech that arrives while the user talks, hearing oneself only without
// connections, a speaker who leaves mid-utterance, other formats, the queue depth, the speaker
// selected in the user list, and packets whose data does not fit them.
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
    // Frames [first, first + count) of a tone's coded frames, as one packet.
    static CPacketRef Part(const PartyID& speaker, const std::vector<uint8_t>& frames, int first,
                           int count) {
        return SpeechPacket(speaker,
                            std::vector<uint8_t>(frames.begin() + first * kCodedFrame,
                                                 frames.begin() + (first + count) * kCodedFrame));
    }
    // Who each sounding frame is: 'A' for Ann's 440 Hz, 'B' for Bob's 900 Hz; one letter per run.
    static std::string Runs(const std::vector<int16_t>& played, int* annFrames = nullptr,
                            int* bobFrames = nullptr) {
        std::string runs;
        for (int frame : SoundingFrames(played)) {
            int crossings = 0;
            for (int i = frame * kFrameSamples + 1; i < (frame + 1) * kFrameSamples; ++i) {
                crossings += (played[i - 1] < 0) != (played[i] < 0);
            }
            // 440 Hz crosses zero about 18 times in a frame, 900 Hz about 36 times.
            const char who = crossings < 27 ? 'A' : 'B';
            int* count = who == 'A' ? annFrames : bobFrames;
            if (count != nullptr) {
                ++*count;
            }
            if (runs.empty() || runs.back() != who) {
                runs.push_back(who);
            }
        }
        return runs;
    }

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

TEST_F(SpeechIOPlayback, WholeRuleTwoSpeakersAtOnceArePlayedWholeInTheOrderTheirUtterancesEnded) {
    SetLive(false);
    ClearLog();
    std::vector<uint8_t> annFrames = CodedTone(48, 440.0);
    std::vector<uint8_t> bobFrames = CodedTone(48, 900.0);
    DeliverPacket(Part(m_ann->GetID(), annFrames, 0, 24));
    DeliverPacket(Part(m_bob->GetID(), bobFrames, 0, 24));
    DeliverPacket(Part(m_ann->GetID(), annFrames, 24, 24));
    DeliverPacket(Part(m_bob->GetID(), bobFrames, 24, 24));
    EXPECT_EQ(m_speech->GetSpeakerQueueCount(), 2);
    EXPECT_EQ(Speaker()->GetQueuedCount(), 0) << "nothing plays before an utterance is whole";
    DeliverPacket(SpeechPacket(m_bob->GetID(), {}));  // Bob finished first
    DeliverPacket(SpeechPacket(m_ann->GetID(), {}));
    EXPECT_EQ(m_speech->GetSpeakerQueueCount(), 0);

    std::vector<int16_t> played = PlayAll();
    EXPECT_EQ(SoundingFrames(played), Range(0, 96)) << "one unbroken stream";
    EXPECT_EQ(Runs(played), "BA");
    EXPECT_EQ(Log(), (std::vector<std::string>{"Bob", "Ann", "-"}));
    EXPECT_EQ(m_speech->GetQueueDepth(), 0);
}

// Live, Ann began first: she is heard while she speaks, after the playout delay, and Bob, who
// finished before her, follows her whole.
TEST_F(SpeechIOPlayback, LiveTheUtteranceThatBeganFirstPlaysWhileSpokenAndTheOtherFollowsWhole) {
    ClearLog();
    std::vector<uint8_t> annFrames = CodedTone(15, 440.0);
    std::vector<uint8_t> bobFrames = CodedTone(10, 900.0);
    DeliverPacket(Part(m_ann->GetID(), annFrames, 0, 5));
    m_clock.m_nowMs += 10;
    DeliverPacket(Part(m_bob->GetID(), bobFrames, 0, 5));
    EXPECT_TRUE(m_speech->HasFloor());
    EXPECT_TRUE(SameID(m_speech->GetFloor(), m_ann->GetID()));
    EXPECT_EQ(Speaker()->GetQueuedCount(), 0) << "the first packet waits the playout delay";
    Wait(CPlayoutDelay::kStartMs - 10 - 1);
    EXPECT_EQ(Speaker()->GetQueuedCount(), 0);
    Wait(1);
    EXPECT_EQ(Speaker()->GetQueuedCount(), CSpeechIO::kPlayBufferCount)
        << "due: it plays at once, with no silence before it";
    std::vector<int16_t> played = PlayAll();
    EXPECT_EQ(SoundingFrames(played), Range(0, 5)) << "what has come plays";

    m_clock.m_nowMs += 40;
    DeliverPacket(Part(m_ann->GetID(), annFrames, 5, 5));
    DeliverPacket(Part(m_bob->GetID(), bobFrames, 5, 5));
    DeliverPacket(SpeechPacket(m_bob->GetID(), {}));  // Bob finished first
    std::vector<int16_t> more = PlayAll();
    played.insert(played.end(), more.begin(), more.end());
    EXPECT_EQ(Runs(played), "A") << "Bob waits, whole";
    m_clock.m_nowMs += 100;
    DeliverPacket(Part(m_ann->GetID(), annFrames, 10, 5));
    DeliverPacket(SpeechPacket(m_ann->GetID(), {}));
    EXPECT_TRUE(SameID(m_speech->GetFloor(), m_bob->GetID()) || !m_speech->HasFloor());
    more = PlayAll();
    played.insert(played.end(), more.begin(), more.end());
    int ann = 0;
    int bob = 0;
    EXPECT_EQ(Runs(played, &ann, &bob), "AB") << "in the order the utterances began";
    EXPECT_EQ(ann, 15);
    EXPECT_EQ(bob, 10);
    EXPECT_EQ(Log(), (std::vector<std::string>{"Ann", "Bob", "-"}));
    EXPECT_EQ(m_speech->GetQueueDepth(), 0);
    EXPECT_FALSE(m_speech->HasFloor());
    EXPECT_EQ(Speaker()->GetQueuedCount(), 0) << "nothing is kept ahead of the device";
    ASSERT_EQ(m_speech->GetHistory().GetCount(), 2) << "both kept whole";
    EXPECT_EQ(m_speech->GetHistory().GetEntries()[0]->GetFrameCount() +
                  m_speech->GetHistory().GetEntries()[1]->GetFrameCount(),
              25);
}

// A packet behind the floor's that does not come within kStallMs ends the floor's utterance
// there; the one waiting behind it plays, and what comes later of the first is an utterance of
// its own.
TEST_F(SpeechIOPlayback, LiveAStalledUtteranceEndsAndTheNextTakesTheFloor) {
    std::vector<uint8_t> annFrames = CodedTone(10, 440.0);
    DeliverPacket(Part(m_ann->GetID(), annFrames, 0, 5));
    Deliver(m_bob->GetID(), 10, true, 900.0, 5);
    Wait(CPlayoutDelay::kStartMs);
    std::vector<int16_t> played = PlayAll();
    EXPECT_EQ(Runs(played), "A");
    Wait(CSpeechIO::kStallMs - CPlayoutDelay::kStartMs - 1);
    EXPECT_TRUE(SameID(m_speech->GetFloor(), m_ann->GetID())) << "not stalled yet";
    Wait(CPlayoutDelay::kStartMs + 1);
    EXPECT_FALSE(m_speech->HasFloor()) << "Bob, whole, has played out of the floor at once";
    std::vector<int16_t> more = PlayAll();
    played.insert(played.end(), more.begin(), more.end());
    EXPECT_EQ(Runs(played), "AB");
    // Ann's late packet and ending: an utterance of its own, heard after.
    DeliverPacket(Part(m_ann->GetID(), annFrames, 5, 5));
    DeliverPacket(SpeechPacket(m_ann->GetID(), {}));
    more = PlayAll();
    played.insert(played.end(), more.begin(), more.end());
    int ann = 0;
    EXPECT_EQ(Runs(played, &ann), "ABA");
    EXPECT_EQ(ann, 10);
    EXPECT_EQ(m_speech->GetQueueDepth(), 0);
}

// Skip ends the utterance playing on the floor: the rest of it, already in and still to come,
// is not played (but kept whole in the history), and the next plays at once.
TEST_F(SpeechIOPlayback, LiveSkipEndsTheUtteranceOnTheFloor) {
    std::vector<uint8_t> annFrames = CodedTone(15, 440.0);
    DeliverPacket(Part(m_ann->GetID(), annFrames, 0, 5));
    DeliverPacket(Part(m_ann->GetID(), annFrames, 5, 5));
    Deliver(m_bob->GetID(), 10, true, 900.0, 5);
    Wait(CPlayoutDelay::kStartMs);
    std::vector<int16_t> played = Play(2);
    SkipButton()->Click();
    EXPECT_FALSE(m_speech->HasFloor() && SameID(m_speech->GetFloor(), m_ann->GetID()));
    DeliverPacket(Part(m_ann->GetID(), annFrames, 10, 5));  // dropped as it comes
    DeliverPacket(SpeechPacket(m_ann->GetID(), {}));
    std::vector<int16_t> more = PlayAll();
    played.insert(played.end(), more.begin(), more.end());
    int ann = 0;
    int bob = 0;
    EXPECT_EQ(Runs(played, &ann, &bob), "AB");
    EXPECT_EQ(ann, 10) << "the packet playing plays to its end; the third is not heard";
    EXPECT_EQ(bob, 10);
    EXPECT_EQ(m_speech->GetQueueDepth(), 0);
    bool annWhole = false;
    for (const auto& kept : m_speech->GetHistory().GetEntries()) {
        annWhole |= kept->m_nickName == "Ann" && kept->GetFrameCount() == 15;
    }
    EXPECT_TRUE(annWhole) << "the history keeps the skipped utterance whole";
}

// The window's line says who is talking; a user who talks over them hears a short cue and reads
// whom they will be heard after, and the speech that comes meanwhile plays after the release.
TEST_F(SpeechIOPlayback, WhoHasTheFloorIsShownAndTalkingOverThemPlaysACue) {
    SpeechIOWnd* window = m_speech->GetWindow();
    EXPECT_EQ(window->GetFloorText(), "");
    std::vector<uint8_t> annFrames = CodedTone(15, 440.0);
    DeliverPacket(Part(m_ann->GetID(), annFrames, 0, 5));
    EXPECT_EQ(window->GetFloorText(), "Ann is talking");
    Wait(CPlayoutDelay::kStartMs);
    Play(2);
    EXPECT_EQ(window->GetFloorText(), "Ann is talking");

    plat::CScriptedSoundDevice* playback = Speaker();
    PressTalk();
    ASSERT_TRUE(m_speech->IsTalking());
    EXPECT_EQ(window->GetFloorText(), "you will be heard after Ann");
    plat::CScriptedSoundDevice* cue = Speaker();
    ASSERT_NE(cue, nullptr) << "the cue plays while speech playback is closed";
    EXPECT_NE(cue, playback);
    std::vector<int16_t> heard;
    while (cue->ReturnOldest()) {
        RunPosted();
    }
    const std::vector<uint8_t>& bytes = cue->GetPlayed();
    heard.resize(bytes.size() / 2);
    if (!heard.empty()) {
        std::memcpy(heard.data(), bytes.data(), heard.size() * 2);
    }
    EXPECT_EQ(SoundingFrames(heard), Range(0, CSpeechIO::kCueFrames));

    DeliverPacket(Part(m_ann->GetID(), annFrames, 5, 5));
    DeliverPacket(Part(m_ann->GetID(), annFrames, 10, 5));
    DeliverPacket(SpeechPacket(m_ann->GetID(), {}));
    ReleaseTalk();
    EXPECT_EQ(window->GetFloorText(), "Ann is talking") << "her utterance plays on";
    PlayAll();
    EXPECT_EQ(window->GetFloorText(), "") << "nobody talks now";
    EXPECT_EQ(m_speech->GetQueueDepth(), 0);
}

TEST_F(SpeechIOPlayback, SpeechArrivingWhileTheUserTalksPlaysAfterTheRelease) {
    for (bool live : {true, false}) {
        SCOPED_TRACE(live ? "live" : "whole utterances");
        SetLive(live);
        PressTalk();
        ClearLog();
        Deliver(m_ann->GetID(), 24);
        EXPECT_EQ(Speaker(), nullptr) << "nothing plays while the user talks";
        ReleaseTalk();
        std::vector<int16_t> played = PlayAll();
        EXPECT_EQ(SoundingFrames(played), Range(0, 24));
        EXPECT_EQ(Log(), (std::vector<std::string>{"Ann", "-"}));
    }
}

TEST_F(SpeechIOPlayback, UserHearsThemselvesOnlyWithoutConnections) {
    std::vector<int16_t> voice = Tone(24 * kFrameSamples, 300.0, 6000.0);
    PressTalk();
    Speak(voice);
    ReleaseTalk();
    EXPECT_EQ(SoundingFrames(PlayAll()), Range(0, 24));

    m_session.AddConnection(std::make_unique<CMySocket>());  // not open: it sends nothing
    PressTalk();
    Speak(voice);
    ReleaseTalk();
    EXPECT_EQ(m_speech->GetQueueDepth(), 0);
    EXPECT_TRUE(SoundingFrames(PlayAll()).empty());
}

// Skip while the second of five packets plays: packets 3 to 5 and the ending packet go, the
// second plays to its end, and the utterance queued behind plays next.
TEST_F(SpeechIOPlayback, SkipDropsTheRestOfTheWaitingUtteranceOnly) {
    for (bool live : {true, false}) {
        SCOPED_TRACE(live ? "live" : "whole utterances");
        SetLive(live);
        ClearLog();
        Deliver(m_ann->GetID(), 5 * 24);
        Deliver(m_bob->GetID(), 24);
        EXPECT_EQ(m_speech->GetQueueDepth(), 7) << "the first packet plays at once";
        // Packet 1, and the first frames of packet 2 (the rest of which is in the device).
        std::vector<int16_t> played = Play(24 + 4);
        EXPECT_EQ(m_speech->GetQueueDepth(), 6);

        ASSERT_NE(SkipButton(), nullptr);
        SkipButton()->Click();
        EXPECT_EQ(m_speech->GetQueueDepth(), 2);
        EXPECT_EQ(m_speech->GetWindow()->GetQueueDepth(), 2);

        std::vector<int16_t> rest = PlayAll();
        played.insert(played.end(), rest.begin(), rest.end());
        EXPECT_EQ(SoundingFrames(played), Range(0, 48 + 24));
        EXPECT_EQ(Log(), (std::vector<std::string>{"Ann", "Bob", "-"}));
        EXPECT_EQ(m_speech->GetQueueDepth(), 0);
    }
}

TEST_F(SpeechIOPlayback, QueueDepthNeverGoesBelowZero) {
    SkipButton()->Click();
    EXPECT_EQ(m_speech->GetQueueDepth(), 0);
    Deliver(m_ann->GetID(), 24);
    SkipButton()->Click();
    SkipButton()->Click();
    EXPECT_EQ(m_speech->GetQueueDepth(), 0);
    PlayAll();
    EXPECT_EQ(m_speech->GetQueueDepth(), 0);
    EXPECT_EQ(m_speech->GetWindow()->GetQueueDepth(), 0);
}

TEST_F(SpeechIOPlayback, PacketsDroppedByAFullSpeakerQueueLeaveTheDepth) {
    // A speaker queue holds kSpeakerQueueCapacity packets: the rest of an overlong utterance is
    // dropped and must not stay counted as waiting.
    SetLive(false);
    const int capacity = CSpeechIO::kSpeakerQueueCapacity;
    const std::vector<uint8_t> frame = CodedTone(1, 440.0);
    for (int i = 0; i < capacity + 10; ++i) {
        DeliverPacket(SpeechPacket(m_ann->GetID(), frame));
    }
    EXPECT_EQ(m_speech->GetQueueDepth(), capacity);
    DeliverPacket(SpeechPacket(m_ann->GetID(), {}));  // the ending packet, dropped as well
    // The utterance plays at once: the first packets (a frame each) went into the device.
    EXPECT_EQ(m_speech->GetQueueDepth(), capacity - CSpeechIO::kPlayBufferCount);
    PlayAll();
    EXPECT_EQ(m_speech->GetQueueDepth(), 0);
    EXPECT_EQ(m_speech->GetWindow()->GetQueueDepth(), 0);
}

TEST_F(SpeechIOPlayback, SpeakerWhoLeavesMidUtteranceHasWhatArrivedPlayed) {
    for (bool live : {true, false}) {
        SCOPED_TRACE(live ? "live" : "whole utterances");
        SetLive(live);
        CAvatar* cid = AddAvatar(live ? 4 : 5, "Cid");
        Deliver(cid->GetID(), 48, false);
        // Live, Cid has the floor; otherwise Cid's utterance waits in a queue of its own.
        EXPECT_EQ(m_speech->GetSpeakerQueueCount(), live ? 0 : 1);
        EXPECT_EQ(m_speech->HasFloor(), live);
        m_session.RemoveParty(cid);
        DestroyLeftParties();
        EXPECT_EQ(m_speech->GetSpeakerQueueCount(), 0);
        EXPECT_FALSE(m_speech->HasFloor());
        // The first packet plays at once; the second and the ending made for Cid wait.
        EXPECT_EQ(m_speech->GetQueueDepth(), 2) << "the ending made for Cid counts too";
        EXPECT_EQ(SoundingFrames(PlayAll()), Range(0, 48));
    }
}

TEST_F(SpeechIOPlayback, OtherFormatIsReportedAndSkippedWithoutSound) {
    DeliverPacket(SpeechPacket(m_ann->GetID(), CodedTone(24), 3));
    DeliverPacket(SpeechPacket(m_ann->GetID(), {}));
    Deliver(m_bob->GetID(), 24);
    std::vector<int16_t> played = PlayAll();
    EXPECT_TRUE(SawStatus("received unknown speech format."));
    EXPECT_EQ(SoundingFrames(played), Range(0, 24)) << "Bob follows at once";
}

TEST_F(SpeechIOPlayback, LeavingUserListIsNotUsedAgain) {
    m_session.RemoveParty(m_list);
    DestroyLeftParties();
    m_list = nullptr;
    EXPECT_EQ(m_speech->GetUserList(), nullptr);
    Deliver(m_ann->GetID(), 24);
    EXPECT_EQ(SoundingFrames(PlayAll()), Range(0, 24));
}

TEST_F(SpeechIOPlayback, ReceivingLampLightsForTheTickAfterArrivals) {
    SpeechIOWnd* window = m_speech->GetWindow();
    Deliver(m_ann->GetID(), 24);  // two arrivals within one period
    EXPECT_EQ(window->GetReceiveMeter().GetValue(), 0) << "shown at the tick";
    window->GetTimer().Tick();
    EXPECT_EQ(window->GetReceiveMeter().GetValue(), 1);
    EXPECT_EQ(window->GetQueueMeter().GetValue(), 1) << "the first packet plays";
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
            expected.push_back(frame);
        }
        std::vector<int> bob = Range(c.framesTaken, 24);
        expected.insert(expected.end(), bob.begin(), bob.end());
        std::vector<int16_t> played = PlayAll();
        EXPECT_EQ(played.size(), static_cast<size_t>((c.framesTaken + 24) * kFrameSamples));
        EXPECT_EQ(SoundingFrames(played), expected);
        EXPECT_EQ(m_speech->GetQueueDepth(), 0);
    }
}
