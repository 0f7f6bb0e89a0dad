// CSpeechHistory: the utterances this client has heard (and those the user sent), newest last,
// each with its speaker, the time it began and its GSM 06.10 frames, so that any of them can be
// played again or saved. It keeps at most a number of utterances and a number of minutes of
// speech in all; the oldest go first. At 33 bytes per 20 ms frame that is about 1.7 KB per
// second of speech, so 30 minutes hold about 3 MB.
// The history also says which kept utterance is being replayed now, for the views that show it.
// Ownership: owned by the speech module; entries are shared with the replays still waiting in
// the playback queue. Observers are not owned and remove themselves (or are told when the
// history goes). Threading: main thread only.
#pragma once

#include <cstddef>
#include <cstdint>
#include <ctime>
#include <deque>
#include <memory>
#include <string>
#include <vector>

#include "net/PartyID.h"

class CGSMPub610;

// One kept utterance: a plain record.
struct CUtterance {
    static constexpr int kFrameBytes = 33;  // a GSM 06.10 frame
    static constexpr int kFrameMs = 20;
    static constexpr int kFrameSamples = 160;

    uint64_t m_serial = 0;  // given by the history, from 1; 0 for one not kept
    PartyID m_speaker;
    std::string m_nickName;
    std::time_t m_began = 0;
    std::vector<uint8_t> m_frames;  // whole frames, in speaking order

    int GetFrameCount() const { return static_cast<int>(m_frames.size() / kFrameBytes); }
    int64_t GetDurationMs() const { return static_cast<int64_t>(GetFrameCount()) * kFrameMs; }
};

class CSpeechHistory {
public:
    static constexpr int kDefaultCount = 50;
    static constexpr int kDefaultMinutes = 30;
    // Ceilings of the limits, whatever the settings ask: at most 10 hours of speech (about 60 MB)
    // in at most 1000 utterances.
    static constexpr int kMaxCount = 1000;
    static constexpr int kMaxMinutes = 600;

    class CObserver {
    public:
        virtual ~CObserver() = default;
        // An utterance was heard or sent (never a replay), whole, whether or not the history
        // keeps it (its serial is 0 when not). Others may have gone to make room.
        virtual void OnUtteranceHeard(const CUtterance& /*utterance*/) {}
        // The utterance being replayed changed: its serial, or 0 when none is.
        virtual void OnReplayChanged(uint64_t /*serial*/) {}
        // The history is being destroyed; the observer must forget it.
        virtual void OnHistoryDestroyed() {}
    };

    // Limits below 0 count as 0 (nothing is kept), those above the ceilings as the ceilings.
    explicit CSpeechHistory(int maxCount = kDefaultCount, int maxMinutes = kDefaultMinutes);
    ~CSpeechHistory();
    CSpeechHistory(const CSpeechHistory&) = delete;
    CSpeechHistory& operator=(const CSpeechHistory&) = delete;

    void SetLimits(int maxCount, int maxMinutes);
    int GetMaxCount() const { return m_maxCount; }
    int GetMaxMinutes() const { return m_maxMinutes; }

    // Keeps the utterance (part frames at its end dropped; one longer than the whole minutes
    // limit cut to it), drops the oldest until both limits hold, then tells the observers. The
    // kept entry, or null when nothing was kept (no frames, or a limit of 0).
    std::shared_ptr<const CUtterance> Add(CUtterance utterance);

    // Oldest first.
    const std::deque<std::shared_ptr<const CUtterance>>& GetEntries() const { return m_entries; }
    std::shared_ptr<const CUtterance> GetNewest() const;
    std::shared_ptr<const CUtterance> Find(uint64_t serial) const;
    int GetCount() const { return static_cast<int>(m_entries.size()); }
    // Frames held, in bytes, and their duration.
    size_t GetFrameBytes() const { return m_frameBytes; }
    int64_t GetTotalMs() const;

    // Set by playback: the serial of the utterance replayed now, 0 for none.
    void SetReplaying(uint64_t serial);
    uint64_t GetReplaying() const { return m_replaying; }

    void AddObserver(CObserver* observer);
    void RemoveObserver(CObserver* observer);

    // The samples of an utterance, decoded by a coder of its own from a fresh state, as playback
    // decodes every utterance; a frame the coder refuses gives 20 ms of silence.
    static std::vector<int16_t> Decode(const CUtterance& utterance);
    // The same in steps: decodes frames first .. first + count - 1 of utterance into samples
    // (already sized for the whole utterance) with decoder, which has decoded every frame before
    // first and nothing else.
    static void DecodeFrames(CGSMPub610& decoder, const CUtterance& utterance, int first, int count,
                             std::vector<int16_t>& samples);

private:
    void Trim();
    // Frames the minutes limit allows.
    size_t MaxFrameBytes() const;

    int m_maxCount = 0;
    int m_maxMinutes = 0;
    std::deque<std::shared_ptr<const CUtterance>> m_entries;
    size_t m_frameBytes = 0;
    uint64_t m_nextSerial = 1;
    uint64_t m_replaying = 0;
    std::vector<CObserver*> m_observers;
};
