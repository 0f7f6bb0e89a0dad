// CSessionRecorder: keeps a record of a session below the user's record directory: every
// utterance heard or sent as SESSION/YYYY-MM-DD/HHMMSS-NICKNAME.wav (16-bit mono 8 kHz) and every
// transcript line appended to SESSION/YYYY-MM-DD/transcript.txt. SESSION is the session's name
// from the location joined ("local" before any), and like the nickname it is made into one safe
// file name, so nothing a peer or a location names can write outside the record directory. A
// failure to write is shown once on the status line (again only after a write has succeeded);
// the chat goes on.
// Utterances shorter than 0.2 s (a click of Talk) are not recorded. What is written in a day,
// every session's folder of that day together (what an earlier run wrote included), is bounded:
// past the daily limit recording stops until the next day, said once on the status line.
// Utterances kept by the history are decoded a slice at a time when the owner gives a scheduler
// (a long one takes a tenth of a second to decode at once), and each file is written when its
// utterance is whole, in the folder of the session it was heard in; whatever still waits is
// written when the recorder goes.
// Ownership: owned by the client's main view; watches a speech history it does not own, which
// tells it when it goes. Threading: main thread only.
#pragma once

#include <cstdint>
#include <ctime>
#include <deque>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "speech/SpeechHistory.h"

struct CTranscriptLine;

class CSessionRecorder : public CSpeechHistory::CObserver {
public:
    static constexpr size_t kMaxNameBytes = 64;
    static constexpr int kFramesPerStep = 100;  // 2 s of speech, about a millisecond of work
    static constexpr int64_t kMinUtteranceMs = 200;

    CSessionRecorder(std::string recordDir, std::function<void(const std::string&)> status);
    ~CSessionRecorder() override;
    CSessionRecorder(const CSessionRecorder&) = delete;
    CSessionRecorder& operator=(const CSessionRecorder&) = delete;

    // Where failures are said; null: nowhere (the owner's status line is going).
    void SetStatusOutput(std::function<void(const std::string&)> status) {
        m_status = std::move(status);
    }
    // Bytes written a day at most (record_max_mb); 0: no limit.
    void SetDailyLimit(uint64_t bytes) { m_dailyLimit = bytes; }
    // The session part of the location joined (".mvl" at its end left off); empty: "local".
    void SetSessionName(const std::string& sessionName);
    const std::string& GetSessionFolder() const { return m_sessionFolder; }
    // Records every utterance that history keeps; null: none.
    void Watch(CSpeechHistory* history);

    // Writes the utterance as a WAV file; a name taken already gets "-2", "-3", ... False when
    // it could not be written.
    bool RecordUtterance(const CUtterance& utterance);
    bool RecordLine(const CTranscriptLine& line);
    // The path of the last file written, below the record directory.
    const std::string& GetLastFile() const { return m_lastFile; }

    // text as one file name: letters, digits, '-', '_', '.' and whole UTF-8 characters stay;
    // any other byte (a '/', '\', ':', a blank or a control character) becomes '_', a leading
    // '.' too, and so does each character that changes the direction of the text around it or
    // shows nothing (U+061C, U+200B-U+200F, U+202A-U+202E, U+2066-U+2069, U+FEFF), so that a
    // name reads as the bytes it holds; at most maxBytes bytes; "_" when nothing is left.
    static std::string SafeName(const std::string& text, size_t maxBytes = kMaxNameBytes);

    // wake is called when work is waiting, to have DoPendingWork run soon; without one, every
    // utterance the history tells of is written at once.
    void SetScheduler(std::function<void()> wake) { m_wake = std::move(wake); }
    // Decodes up to maxFrames of the waiting utterances, writing each one that is whole. True
    // while work is left.
    bool DoPendingWork(int maxFrames = kFramesPerStep);
    bool HasPendingWork() const { return !m_pending.empty(); }

    void OnUtteranceHeard(const CUtterance& utterance) override;
    void OnHistoryDestroyed() override { m_history = nullptr; }

private:
    struct PendingWave;
    // Writes the file in the given session folder: the one the utterance was heard in.
    bool WriteWave(const std::string& folder, const CUtterance& utterance,
                   const std::vector<int16_t>& samples);
    // Whether size more bytes may be written on day; past the limit, recording stops for the
    // day (said once).
    bool WithinDailyLimit(const std::string& day, size_t size);
    void Written(size_t size) { m_dayBytes += size; }
    void Succeeded();
    void Failed(const std::string& what, int error);

    std::string m_recordDir;
    std::function<void(const std::string&)> m_status;
    std::string m_sessionFolder = "local";
    CSpeechHistory* m_history = nullptr;
    std::string m_lastFile;
    bool m_failureShown = false;
    std::function<void()> m_wake;
    std::deque<std::unique_ptr<PendingWave>> m_pending;
    uint64_t m_dailyLimit = 0;
    std::string m_budgetDay;  // the day m_dayBytes counts
    uint64_t m_dayBytes = 0;
    bool m_stoppedForDay = false;
};
