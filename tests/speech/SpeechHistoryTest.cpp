// The speech history: what playback and sending keep, the limits that drop the oldest (to the
// frame), replays that play the very samples of the first playing behind what waits (also of a
// muted speaker, and that Skip drops), and the user list left alone while a replay plays.
#include <algorithm>
#include <climits>

#include "host/SpeakerPrefs.h"
#include "speech/PacketQueue.h"
#include "speech/SpeechHistory.h"
#include "speech/SpeechIOFixture.h"

using namespace speechtest;

namespace {

class SpeechHistoryPlayback : public CSpeechIOTest {
protected:
    void SetUp() override {
        SetUpSession();
        m_ann = AddAvatar(2, "Ann");
        m_bob = AddAvatar(3, "Bob");
    }
    CSpeechHistory& History() { return m_speech->GetHistory(); }

    CAvatar* m_ann = nullptr;
    CAvatar* m_bob = nullptr;
};

// Records every change of the replayed serial, in order.
class CReplayLog : public CSpeechHistory::CObserver {
public:
    void OnReplayChanged(uint64_t serial) override { m_serials.push_back(serial); }
    void OnUtteranceHeard(const CUtterance& utterance) override {
        m_heard.push_back(utterance.m_nickName);
    }
    std::vector<uint64_t> m_serials;
    std::vector<std::string> m_heard;
};

CUtterance Frames(int count, const std::string& nick = "x") {
    CUtterance utterance;
    utterance.m_nickName = nick;
    utterance.m_frames.assign(static_cast<size_t>(count) * CUtterance::kFrameBytes, 0xD0);
    return utterance;
}

}  // namespace

TEST_F(SpeechHistoryPlayback, UtteranceIsKeptWhenItBeginsToPlayWithSpeakerAndFrames) {
    std::vector<uint8_t> coded = CodedTone(30);
    Deliver(m_bob->GetID(), 24, true, 900.0);  // playing
    Deliver(m_ann->GetID(), 30);
    EXPECT_EQ(History().GetCount(), 1) << "kept when it begins to play, not when it arrives";
    PlayAll();
    ASSERT_EQ(History().GetCount(), 2);
    const CUtterance& kept = *History().GetNewest();
    EXPECT_EQ(kept.m_nickName, "Ann");
    EXPECT_TRUE(SameID(kept.m_speaker, m_ann->GetID()));
    EXPECT_EQ(kept.m_frames, coded);
    EXPECT_EQ(kept.GetDurationMs(), 600);
    EXPECT_NE(kept.m_began, 0);
}

TEST_F(SpeechHistoryPlayback, ReplayPlaysTheSamplesOfTheFirstPlayingBehindWhatWaits) {
    // Bob first, so that Ann's first playing follows other speech through the one decoder.
    Deliver(m_bob->GetID(), 24, true, 900.0);
    Deliver(m_ann->GetID(), 30);
    std::vector<int16_t> first = PlayAll();
    ASSERT_EQ(History().GetCount(), 2);
    std::shared_ptr<const CUtterance> ann = History().GetNewest();
    ASSERT_EQ(ann->m_nickName, "Ann");
    std::vector<int16_t> annFirst(first.begin() + 24 * kFrameSamples,
                                  first.begin() + 54 * kFrameSamples);

    // An utterance of Bob plays; the replay goes behind it.
    List()->m_log.clear();
    Deliver(m_bob->GetID(), 24, true, 900.0);
    CReplayLog log;
    History().AddObserver(&log);
    ASSERT_TRUE(m_speech->Replay(ann->m_serial));
    std::vector<int16_t> second = PlayAll();
    History().RemoveObserver(&log);
    std::vector<int> sounding = SoundingFrames(second);
    ASSERT_FALSE(sounding.empty());
    // Bob's 24 frames, then the replay.
    EXPECT_EQ(sounding.front(), 0);
    std::vector<int16_t> replayed(second.begin() + 24 * kFrameSamples,
                                  second.begin() + 54 * kFrameSamples);
    EXPECT_TRUE(replayed == annFirst) << "the replay sounds exactly as the first playing";
    EXPECT_EQ(History().GetCount(), 3) << "Bob's second utterance is kept; the replay is not";
    EXPECT_EQ(log.m_serials, (std::vector<uint64_t>{ann->m_serial, 0}));
    EXPECT_EQ(List()->m_log, (std::vector<std::string>{"Bob", "-"}))
        << "the replay does not show Ann as talking now";
}

TEST_F(SpeechHistoryPlayback, ReplayAskedForPlaysAlsoWhenItsSpeakerIsMuted) {
    // Two packets, so that the replay's second packet is a muted speaker's too.
    Deliver(m_ann->GetID(), 30);
    const std::vector<int16_t> first = PlayAll();
    ASSERT_EQ(History().GetCount(), 1);
    ASSERT_TRUE(m_host.GetSpeakerPrefs().SetMuted(m_ann->GetID(), true));
    ASSERT_TRUE(m_speech->ReplayNewest());
    const std::vector<int16_t> again = PlayAll();
    EXPECT_EQ(SoundingFrames(again), SoundingFrames(first));
    EXPECT_TRUE(again == first) << "the replay sounds as the first playing";
}

TEST_F(SpeechHistoryPlayback, SkipDropsAWaitingReplayLikeAnyUtterance) {
    Deliver(m_ann->GetID(), 24);
    PlayAll();
    PressTalk();  // nothing plays: the replay waits
    ASSERT_TRUE(m_speech->ReplayNewest());
    EXPECT_EQ(m_speech->GetQueueDepth(), 2);
    ASSERT_NE(SkipButton(), nullptr);
    SkipButton()->Click();
    RunPosted();
    EXPECT_EQ(m_speech->GetQueueDepth(), 0);
    ReleaseTalk();
    // The marker: an utterance of Bob delivered after the Skip plays, and nothing before it.
    Deliver(m_bob->GetID(), 24, true, 900.0);
    std::vector<int16_t> played = PlayAll();
    std::vector<int> sounding = SoundingFrames(played);
    ASSERT_EQ(sounding.size(), 24u);
    EXPECT_EQ(sounding.front(), 0) << "Bob plays at once: the replay is gone";
    EXPECT_EQ(History().GetReplaying(), 0u);
}

TEST_F(SpeechHistoryPlayback, OwnUtteranceIsKeptAsSentOnceAlsoWhenHeardBack) {
    // Without connections the user hears themselves; the history keeps the utterance once.
    PressTalk();
    Speak(Tone(24 * kFrameSamples, 440.0, 8000.0));
    ReleaseTalk();
    std::vector<uint8_t> sent;
    for (const CPacketRef& held : m_probe->m_packets) {
        const PacketHeader* packet = held.Get();
        const uint8_t* data = GetData(packet);
        sent.insert(sent.end(), data, data + GetDataLength(packet));
    }
    ASSERT_EQ(sent.size(), 24u * kCodedFrame);
    ASSERT_EQ(History().GetCount(), 1);
    EXPECT_EQ(History().GetNewest()->m_nickName, "Me");
    EXPECT_EQ(History().GetNewest()->m_frames, sent);
    PlayAll();
    EXPECT_EQ(History().GetCount(), 1) << "played back, and not kept again";
}

TEST(SpeechHistoryLimits, TheOldestGoFirst) {
    struct Case {
        const char* what;
        int maxCount;
        int maxMinutes;
        std::vector<int> frames;      // utterances added, oldest first
        std::vector<int> keptFrames;  // what stays, oldest first
    };
    const int tenSeconds = 500;
    const Case cases[] = {
        {"count", 3, 30, {1, 2, 3, 4, 5}, {3, 4, 5}},
        {"minutes of speech",
         50,
         1,
         {3 * tenSeconds, 3 * tenSeconds, 2 * tenSeconds},
         {3 * tenSeconds, 2 * tenSeconds}},
        {"one longer than the whole limit is cut", 50, 1, {7 * tenSeconds}, {6 * tenSeconds}},
        // One minute is 3000 frames.
        {"exactly the minutes limit in two: both stay", 50, 1, {1500, 1500}, {1500, 1500}},
        {"one frame over the minutes limit: the oldest goes", 50, 1, {1500, 1501}, {1501}},
        {"one exactly as long as the limit is kept whole", 50, 1, {3000}, {3000}},
        {"one a frame longer than the limit loses that frame", 50, 1, {3001}, {3000}},
        {"count 0 keeps nothing", 0, 30, {1, 2}, {}},
        {"minutes 0 keeps nothing", 50, 0, {1, 2}, {}},
        {"a negative count keeps nothing", -1, 30, {1, 2}, {}},
        {"negative minutes keep nothing", 50, -7, {1, 2}, {}},
    };
    for (const Case& c : cases) {
        CSpeechHistory history(c.maxCount, c.maxMinutes);
        CReplayLog heard;
        history.AddObserver(&heard);
        for (int frames : c.frames) {
            history.Add(Frames(frames));
        }
        std::vector<int> kept;
        for (const auto& entry : history.GetEntries()) {
            kept.push_back(entry->GetFrameCount());
        }
        EXPECT_EQ(kept, c.keptFrames) << c.what;
        EXPECT_EQ(heard.m_heard.size(), c.frames.size()) << c.what << ": every one is told";
        size_t bytes = 0;
        for (int frames : kept) {
            bytes += static_cast<size_t>(frames) * CUtterance::kFrameBytes;
        }
        EXPECT_EQ(history.GetFrameBytes(), bytes) << c.what;
        EXPECT_LE(history.GetTotalMs(), int64_t{std::max(c.maxMinutes, 0)} * 60000) << c.what;
        history.RemoveObserver(&heard);
    }
}

TEST(SpeechHistoryLimits, HugeLimitsAreHeldToCeilingsSoThatMemoryStaysBounded) {
    // What an INI value of 2147483647 (or one that wraps to a large number) asks for.
    CSpeechHistory many(INT_MAX, INT_MAX);
    for (int i = 0; i < CSpeechHistory::kMaxCount + 5; ++i) {
        many.Add(Frames(1));
    }
    EXPECT_EQ(many.GetCount(), CSpeechHistory::kMaxCount);
    EXPECT_EQ(many.GetEntries().front()->m_serial, 6u) << "the oldest went";

    CSpeechHistory lasting(50, 30);
    lasting.SetLimits(INT_MAX, INT_MAX);
    // Utterances of 192 s, the longest a listener holds, past the ceiling of minutes.
    const int utterances = CSpeechHistory::kMaxMinutes * 60 / 192 + 10;
    for (int i = 0; i < utterances; ++i) {
        lasting.Add(Frames(9600));
    }
    EXPECT_LE(lasting.GetTotalMs(), int64_t{CSpeechHistory::kMaxMinutes} * 60000);
    EXPECT_GT(lasting.GetTotalMs(), int64_t{CSpeechHistory::kMaxMinutes - 4} * 60000);
    EXPECT_EQ(lasting.GetNewest()->m_serial, static_cast<uint64_t>(utterances));
}

TEST(SpeechHistoryLimits, DefaultsHoldAboutThreeMegabytesAtMost) {
    CSpeechHistory history;
    // Utterances of 192 s, the longest a listener holds, until both limits bite.
    for (int i = 0; i < 60; ++i) {
        history.Add(Frames(9600));
    }
    EXPECT_LE(history.GetTotalMs(), 30 * 60000);
    EXPECT_LE(history.GetFrameBytes(), size_t{30} * 60 * 50 * 33);
    EXPECT_EQ(history.GetNewest()->m_serial, 60u);
}
