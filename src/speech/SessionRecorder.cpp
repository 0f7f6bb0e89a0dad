/*
 * Writes heard utterances as WAV files and transcript lines as text, sorted below one directory by
 * session and day. With a wake callback set, an utterance from the watched history is queued,
 * decoded in slices by DoPendingWork and then stored by WriteWave; without one it is decoded and
 * stored at once. Session and speaker names go through SafeName before they enter a path. Both
 * kinds of write first ask WithinDailyLimit, and a failure is shown through the status callback
 * once until a write succeeds again.
 */
#include "speech/SessionRecorder.h"

#include <cerrno>

#include "modules/TranscriptLine.h"
#include "os/FileStore.h"
#include "os/Format.h"
#include "os/LocalTime.h"
#include "speech/GSMPub610.h"
#include "speech/WaveFile.h"

namespace {

// The length of the UTF-8 character that begins at text[i], or 0 when none well-formed does.
size_t Utf8Length(const std::string& text, size_t i) {
    // ASCII bytes give 0 as well, because SafeName accepts the ones it wants before asking here; a
    // space or a slash thus becomes an underscore.
    const unsigned char c = static_cast<unsigned char>(text[i]);
    size_t length = 0;
    if (c >= 0xC2 && c <= 0xDF) {
        length = 2;
    } else if (c >= 0xE0 && c <= 0xEF) {
        length = 3;
    } else if (c >= 0xF0 && c <= 0xF4) {
        length = 4;
    } else {
        return 0;
    }
    // A character cut off by the end of the text is refused before its missing bytes would be
    // read.
    if (i + length > text.size()) {
        return 0;
    }
    for (size_t k = 1; k < length; ++k) {
        if ((static_cast<unsigned char>(text[i + k]) & 0xC0) != 0x80) {
            return 0;
        }
    }
    return length;
}

// Whether the UTF-8 character of length bytes at text[i] turns the direction of the text around
// it or shows nothing at all: a file manager would show the name in another order, or the same
// name twice for two files.
bool IsHiddenFormatCharacter(const std::string& text, size_t i, size_t length) {
    auto byte = [&](size_t k) { return static_cast<unsigned char>(text[i + k]); };
    if (length == 2) {
        return byte(0) == 0xD8 && byte(1) == 0x9C;  // U+061C
    }
    if (length != 3) {
        return false;
    }
    if (byte(0) == 0xE2 && byte(1) == 0x80) {
        return (byte(2) >= 0x8B && byte(2) <= 0x8F) ||  // U+200B-U+200F
               (byte(2) >= 0xAA && byte(2) <= 0xAE);    // U+202A-U+202E
    }
    if (byte(0) == 0xE2 && byte(1) == 0x81) {
        return byte(2) >= 0xA6 && byte(2) <= 0xA9;  // U+2066-U+2069
    }
    return byte(0) == 0xEF && byte(1) == 0xBB && byte(2) == 0xBF;  // U+FEFF
}

bool EndsWithMvl(const std::string& name) {
    if (name.size() < 4) {
        return false;
    }
    std::string end = name.substr(name.size() - 4);
    for (char& c : end) {
        c = static_cast<char>(c >= 'A' && c <= 'Z' ? c - 'A' + 'a' : c);
    }
    return end == ".mvl";
}

}  // namespace

CSessionRecorder::CSessionRecorder(std::string recordDir,
                                   std::function<void(const std::string&)> status)
    : m_recordDir(std::move(recordDir)), m_status(std::move(status)) {}

// An utterance being decoded for its file, a slice at a time.
struct CSessionRecorder::PendingWave {
    std::string folder;  // the session's when the utterance was heard
    CUtterance utterance;
    CGSMPub610 decoder;
    bool decoderOpen = false;
    std::vector<int16_t> samples;
    int nextFrame = 0;
};

CSessionRecorder::~CSessionRecorder() {
    // Leaves the history first, so that it keeps no pointer to a destroyed observer and adds
    // nothing to the queue being emptied.
    Watch(nullptr);
    // What waits is still written: a recording does not lose its last utterances.
    while (DoPendingWork(1 << 30)) {
    }
}

void CSessionRecorder::OnUtteranceHeard(const CUtterance& utterance) {
    if (utterance.GetDurationMs() < kMinUtteranceMs) {
        return;
    }
    // Without a wake callback there is nobody to ask for DoPendingWork, so the whole utterance is
    // decoded and written within this call.
    if (!m_wake) {
        RecordUtterance(utterance);
        return;
    }
    auto pending = std::make_unique<PendingWave>();
    // The folder is copied now because SetSessionName may change it before the file is written.
    pending->folder = m_sessionFolder;
    pending->utterance = utterance;
    // Each waiting utterance has its own decoder, since the decoding state must carry over from
    // one slice to the next.
    pending->decoderOpen = pending->decoder.OpenCodec();
    pending->samples.assign(
        static_cast<size_t>(utterance.GetFrameCount()) * CUtterance::kFrameSamples, 0);
    m_pending.push_back(std::move(pending));
    m_wake();
}

bool CSessionRecorder::DoPendingWork(int maxFrames) {
    // The frame budget runs across utterances: with 50 frames allowed, one with 30 left is
    // finished and written, and the next gets the other 20. The result tells the caller whether to
    // call again.
    while (!m_pending.empty() && maxFrames > 0) {
        PendingWave& wave = *m_pending.front();
        const int count = std::min(maxFrames, wave.utterance.GetFrameCount() - wave.nextFrame);
        if (wave.decoderOpen) {
            CSpeechHistory::DecodeFrames(wave.decoder, wave.utterance, wave.nextFrame, count,
                                         wave.samples);
        }
        wave.nextFrame += count;
        maxFrames -= count;
        if (wave.nextFrame >= wave.utterance.GetFrameCount()) {
            // Taken off the queue before the write, so an utterance whose write fails is not tried
            // again.
            std::unique_ptr<PendingWave> done = std::move(m_pending.front());
            m_pending.pop_front();
            WriteWave(done->folder, done->utterance, done->samples);
        }
    }
    return !m_pending.empty();
}

void CSessionRecorder::Watch(CSpeechHistory* history) {
    // Leaving the old history before joining the new one keeps a single registration even when
    // both are the same. A watched history must outlive the recorder or be replaced here first,
    // because this pointer is used again.
    if (m_history != nullptr) {
        m_history->RemoveObserver(this);
    }
    m_history = history;
    if (m_history != nullptr) {
        m_history->AddObserver(this);
    }
}

void CSessionRecorder::SetSessionName(const std::string& sessionName) {
    std::string name = sessionName;
    // A name that is nothing but the extension keeps it, and SafeName then turns its leading dot
    // into an underscore.
    if (EndsWithMvl(name) && name.size() > 4) {
        name.resize(name.size() - 4);
    }
    m_sessionFolder = name.empty() ? std::string("local") : SafeName(name);
}

std::string CSessionRecorder::SafeName(const std::string& text, size_t maxBytes) {
    std::string out;
    for (size_t i = 0; i < text.size();) {
        const unsigned char c = static_cast<unsigned char>(text[i]);
        const bool plain = (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') ||
                           (c >= '0' && c <= '9') || c == '-' || c == '_' || c == '.';
        size_t length = plain ? 1 : Utf8Length(text, i);
        // Replaces one byte only, so the scan picks up again at the next good character, wherever
        // it begins.
        if (length == 0) {
            out += '_';
            i += 1;
            continue;
        }
        if (IsHiddenFormatCharacter(text, i, length)) {
            if (out.size() + 1 > maxBytes) {
                break;
            }
            out += '_';
            i += length;
            continue;
        }
        // Stops before a character that does not fit whole: with 4 of 5 bytes used, a two-byte
        // character ends the name at 4 bytes.
        if (out.size() + length > maxBytes) {
            break;
        }
        out.append(text, i, length);
        i += length;
    }
    // Only the underscores put in for unusable bytes are added without a length check, so this cut
    // removes nothing but those and splits no character.
    if (out.size() > maxBytes) {
        out.resize(maxBytes);
    }
    // No hidden names, and never "." or "..".
    if (!out.empty() && out[0] == '.') {
        out[0] = '_';
    }
    return out.empty() ? std::string("_") : out;
}

bool CSessionRecorder::RecordUtterance(const CUtterance& utterance) {
    return WriteWave(m_sessionFolder, utterance, CSpeechHistory::Decode(utterance));
}

bool CSessionRecorder::WriteWave(const std::string& folder, const CUtterance& utterance,
                                 const std::vector<int16_t>& samples) {
    if (samples.empty()) {
        return true;
    }
    const std::vector<uint8_t> wave = CWaveFile::Build(samples.data(), samples.size());
    // Day and time come from the start of the utterance, not from the write, so one that waited
    // past midnight still goes into the folder of its own day.
    const std::string day = plat::FormatLocalTime("%Y-%m-%d", utterance.m_began);
    const std::string base =
        plat::FormatLocalTime("%H%M%S", utterance.m_began) + "-" + SafeName(utterance.m_nickName);
    if (!WithinDailyLimit(day, wave.size())) {
        return false;
    }
    int error = 0;
    // Two utterances of one speaker may begin within the same second.
    for (int n = 1; n < 100; ++n) {
        // A second file for the same speaker and second gets "-2" before the extension, and so on
        // up to "-99".
        const std::string name = n == 1 ? base + ".wav" : base + plat::Format("-%d", n) + ".wav";
        if (plat::WriteFileBelow(m_recordDir, {folder, day}, name, wave.data(), wave.size(), true,
                                 &error)) {
            m_lastFile = folder + "/" + day + "/" + name;
            Written(wave.size());
            Succeeded();
            return true;
        }
        // Only a name already taken is worth another try; with any other error a new number would
        // not help. When all 99 names are taken, that last error is the one reported.
        if (error != EEXIST) {
            break;
        }
    }
    Failed(folder + "/" + day + "/" + base + ".wav", error);
    return false;
}

bool CSessionRecorder::RecordLine(const CTranscriptLine& line) {
    const std::string day = plat::FormatLocalTime("%Y-%m-%d", line.m_time);
    const std::string text = line.FormatForFile("%H:%M:%S");
    if (!WithinDailyLimit(day, text.size())) {
        return false;
    }
    int error = 0;
    if (!plat::AppendFileBelow(m_recordDir, {m_sessionFolder, day}, "transcript.txt", text.data(),
                               text.size(), &error)) {
        Failed(m_sessionFolder + "/" + day + "/transcript.txt", error);
        return false;
    }
    m_lastFile = m_sessionFolder + "/" + day + "/transcript.txt";
    Written(text.size());
    Succeeded();
    return true;
}

bool CSessionRecorder::WithinDailyLimit(const std::string& day, size_t size) {
    if (m_dailyLimit == 0) {
        return true;
    }
    // Compares for any difference, so going back to an earlier day also counts its bytes anew and
    // lifts the stop.
    if (day != m_budgetDay) {
        // A new day, or the first write of this run: what is there already counts.
        m_budgetDay = day;
        m_dayBytes = plat::BytesInSubfolders(m_recordDir, day);
        m_stoppedForDay = false;
    }
    // A write that reaches the limit exactly is allowed. After the first refusal the flag also
    // refuses smaller writes that would still fit, so the day's recording ends at one point and
    // the message appears once.
    if (!m_stoppedForDay && m_dayBytes + size <= m_dailyLimit) {
        return true;
    }
    if (!m_stoppedForDay) {
        m_stoppedForDay = true;
        if (m_status) {
            // The shift turns bytes into units of 1048576: a limit of 524288000 is shown as 500.
            m_status(plat::Format(
                "Recording stopped for today: %llu MB written in %s "
                "(record_max_mb)",
                static_cast<unsigned long long>(m_dailyLimit >> 20), m_recordDir.c_str()));
        }
    }
    return false;
}

void CSessionRecorder::Succeeded() {
    m_failureShown = false;
}

void CSessionRecorder::Failed(const std::string& what, int error) {
    // Later failures stay silent, whatever their file or error, until Succeeded clears the flag;
    // otherwise a full disk would bring a message for every line.
    if (m_failureShown) {
        return;
    }
    m_failureShown = true;
    if (m_status) {
        m_status(plat::Format("Can't record %s in %s: %s", what.c_str(), m_recordDir.c_str(),
                              plat::ErrorText(error).c_str()));
    }
}
