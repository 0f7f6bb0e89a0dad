#include "speech/SpeechIO.h"

#include <algorithm>
#include <array>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <new>
#include <utility>

#include "host/SpeakerPrefs.h"
#include "kit/KitText.h"
#include "lang/SessionFile.h"
#include "modules/ListUsers.h"
#include "net/Packet.h"
#include "os/Clock.h"
#include "os/Format.h"
#include "os/MessageBox.h"
#include "session/Host.h"
#include "session/Session.h"
#include "speech/AudioBuffer.h"
#include "speech/CueStream.h"
#include "speech/GSMPub610.h"
#include "speech/PacketQueue.h"
#include "speech/Preprocessor.h"
#include "speech/SampleGain.h"
#include "speech/SpeechAudStr.h"
#include "speech/SpeechIOWnd.h"

namespace {

// The level mask of every high byte h of a sample: with s the byte read as signed, the class
// (s, or -1 - s when negative) >> 3 runs from 0 to 15, and the entry is 1 << class.
constexpr std::array<uint16_t, 256> MakeLevelTable() {
    std::array<uint16_t, 256> table{};
    for (int h = 0; h < 256; ++h) {
        int s = h < 128 ? h : h - 256;
        // -1 - s folds the negative half onto 0 to 127: 0xFF is -1 and gives 0, 0x80 is -128 and
        // gives 127. Plain negation would turn -128 into 128, whose class 16 does not fit the
        // 16-bit mask.
        int magnitude = s >= 0 ? s : -1 - s;
        table[static_cast<size_t>(h)] = static_cast<uint16_t>(1u << (magnitude >> 3));
    }
    return table;
}

constexpr std::array<uint16_t, 256> kLevelTable = MakeLevelTable();

}  // namespace

uint16_t CSpeechIO::LevelMask(uint8_t highByte) {
    return kLevelTable[highByte];
}

CSpeechIO::CSpeechIO() {
    SetKind(kKindSpeechIO);
    SetPersistent(true);
}

CSpeechIO::~CSpeechIO() {
    m_window.reset();
    m_outPacket.Reset();
    m_outWrite = nullptr;
    ReleaseInPacket();
    m_speakerQueues.clear();
    m_encoder.reset();
    m_decoder.reset();
    m_encoderOpen = m_decoderOpen = false;
    m_readyQueue.reset();
    // Each closes its device without delivering or keeping anything, so neither calls back.
    m_cueStream.reset();
    m_recordStream.reset();
    m_playStream.reset();
}

bool CSpeechIO::ParseKeyword(CSessionFile& file) {
    if (file.NextToken() == TOK_KEYWORD) {
        struct Statement {
            const char* keyword;
            plat::KitRect* rect;
        };
        const Statement statements[] = {
            {"windowAt", &m_layout.window},      {"talkBtnAt", &m_layout.talkButton},
            {"skipBtnAt", &m_layout.skipButton}, {"micLevelAt", &m_layout.micLevel},
            {"sendAt", &m_layout.sending},       {"receiveAt", &m_layout.receiving},
            {"queueAt", &m_layout.queueDepth},
        };
        for (const Statement& statement : statements) {
            if (file.IsKeyword(statement.keyword)) {
                return ParseRectStatement(file, *statement.rect);
            }
        }
    }
    file.PushBackToken();
    return CParty::ParseKeyword(file);
}

void CSpeechIO::Status(const std::string& text) {
    if (GetSession() != nullptr) {
        GetSession()->Status(text);
    }
}

bool CSpeechIO::IsTalking() const {
    return m_sending;
}

bool CSpeechIO::IsListeningForVoice() const {
    return !m_sending && m_recordStream && m_recordStream->IsOpen();
}

bool CSpeechIO::IsPlaying() const {
    return m_playStream && m_playStream->IsOpen();
}

bool CSpeechIO::Start() {
    m_window = std::make_unique<SpeechIOWnd>();
    plat::CKitWindow* parent = nullptr;
    if (GetSession() != nullptr && GetSession()->GetHost() != nullptr) {
        parent = GetSession()->GetHost()->GetMainWindow();
    }
    if (!m_window->Create(this, parent, m_layout.window, m_layout.talkButton, m_layout.skipButton,
                          m_layout.micLevel, m_layout.sending, m_layout.receiving,
                          m_layout.queueDepth)) {
        return false;
    }

    // A codec that cannot be opened is reported and then left unused; the module still runs.
    m_encoder = std::make_unique<CGSMPub610>();
    m_encoderOpen = m_encoder->OpenCodec();
    if (!m_encoderOpen) {
        plat::MessageBox("Can't open audio compressor");
    }
    m_decoder = std::make_unique<CGSMPub610>();
    m_decoderOpen = m_decoder->OpenCodec();
    if (!m_decoderOpen) {
        plat::MessageBox("Can't open audio decompressor");
    }
    const CodecFrameInfo* info = m_encoder->GetFrameInfo();
    if (info != nullptr && info->pcmBytes > 0 && info->codedBytes > 0) {
        m_pcmBytes = info->pcmBytes;
        m_codedBytes = info->codedBytes;
    }

    // The sound settings come before the first device is opened: they name the devices.
    if (GetSession() != nullptr && GetSession()->GetHost() != nullptr) {
        ApplySettings(SpeechSettings::Load(GetSession()->GetHost()->GetIniPath()));
    }

    m_format = plat::AudioFormat{plat::WAVE_FORMAT_PCM, 1, 8000, 16000, 2, 16, 0};

    m_playStream = std::make_unique<CSpeechAudStr>();
    if (!m_playStream->Create(true, &m_format, kPlayBufferCount,
                              m_pcmBytes * kPlayFramesPerBuffer / 2)) {
        plat::MessageBox("Failed to create the audio output stream.");
        return false;
    }
    m_playStream->SetOwner(this);
    m_recordStream = std::make_unique<CSpeechAudStr>();
    if (!m_recordStream->Create(false, &m_format, kRecordBufferCount,
                                m_pcmBytes * kRecordFramesPerBuffer / 2)) {
        plat::MessageBox("Failed to create the audio input stream.");
        return false;
    }
    m_recordStream->SetOwner(this);
    m_cueStream = std::make_unique<CCueStream>();
    if (!m_cueStream->Create(true, &m_format, 2, m_pcmBytes / 2)) {
        m_cueStream.reset();  // no cue: talking over someone is still said in words
    }

    m_readyQueue = std::make_unique<CPacketQueue>();
    if (!m_readyQueue->Init(NullPartyID(), kReadyQueueCapacity)) {
        m_readyQueue.reset();
        plat::MessageBox("failed to create the ready speech queue.");
        return false;
    }

    if (GetSession() != nullptr && GetSession()->GetHost() != nullptr) {
        const HostSettings& settings = GetSession()->GetHost()->GetSettings();
        m_history.SetLimits(settings.history_count, settings.history_minutes);
    }

    CParty::Start();
    if (GetSession() != nullptr) {
        for (CParty* party : GetSession()->GetParties()) {
            NoteUserList(party);
        }
    }

    m_liveTimer.SetTickHandler([this] { OnLiveTimer(); });
    // Nothing waits yet: the device starts with nothing of ours, playing its own silence.
    if (m_playStream->OpenOutput() != plat::kSoundOk) {
        const std::string message = "wave play failed.";
        CHost* host = GetSession() != nullptr ? GetSession()->GetHost() : nullptr;
        if (host == nullptr || !host->ReportNoSoundDevice(m_layout.window, message)) {
            plat::MessageBox(message);
        }
        return false;
    }
    ReportDeviceNotice();
    return true;
}

void CSpeechIO::ReportDeviceNotice() {
    const std::string notice = plat::TakeSoundDeviceNotice();
    if (!notice.empty()) {
        Status(notice);
    }
}

void CSpeechIO::ApplySettings(const SpeechSettings& settings) {
    const bool outputChanged = settings.outputDevice != m_settings.outputDevice;
    const bool liveChanged = settings.livePlayback != m_settings.livePlayback;
    m_settings = settings;
    // A live talker sends small packets; under the whole-utterance rule, those of 24 frames.
    m_framesPerPacket = settings.livePlayback ? kLiveFramesPerPacket : kFramesPerPacket;
    if (liveChanged) {
        SetLive(settings.livePlayback);
    }
    plat::SetSoundDeviceName(false, settings.inputDevice);
    plat::SetSoundDeviceName(true, settings.outputDevice);
    m_inputGain = GainFromPercent(settings.inputGain);
    m_preprocessor.Configure(settings.noiseSuppression, settings.autoGain);
    if (!settings.voiceActivation && m_heldByVoice && m_window) {
        m_window->HoldTalk(false);  // the voice held Talk: the utterance ends here
    }
    UpdateVoiceListening();
    if (m_cue.empty()) {
        m_cue = MakeToneSamples(kCueFrames * m_pcmBytes / 2, 880, 6000);
    }
    // The playback device changes at once; while the user talks it is opened after Talk.
    if (outputChanged && IsPlaying()) {
        m_playStream->CloseOutput(true);
        const uint32_t error = m_playStream->OpenOutput();
        if (error != plat::kSoundOk) {
            Status(plat::WithSoundErrorWords(plat::Format("can't restart playback: %u", error),
                                             error));
        }
        ReportDeviceNotice();
    }
}

const CSpeakerPrefs* CSpeechIO::GetSpeakerPrefs() const {
    if (GetSession() == nullptr || GetSession()->GetHost() == nullptr) {
        return nullptr;
    }
    return &GetSession()->GetHost()->GetSpeakerPrefs();
}

bool CSpeechIO::IsMutedSpeaker(const PartyID& id) const {
    const CSpeakerPrefs* prefs = GetSpeakerPrefs();
    // Without a session or host there are no preferences, and nobody counts as muted.
    return prefs != nullptr && prefs->IsMuted(id);
}

void CSpeechIO::ForgetSpeaker(const PartyID& id) {
    if (m_hasFloor && SameID(m_floor, id)) {
        // What is in the ready queue is passed over as it comes out; the others go on.
        m_floorHeard = CUtterance();
        EndFloor(true);
        Kick();
    }
    if (CPacketQueue* queue = FindSpeakerQueue(id, false)) {
        CountTaken(queue->GetCount());
        DeleteSpeakerQueue(queue);
    }
}

void CSpeechIO::NoteUserList(CParty* party) {
    // Keeps the first user list met; another is ignored while m_userList is set. OnPartyDeleted
    // clears the pointer when that list leaves.
    if (m_userList == nullptr && party != nullptr && party != this &&
        party->IsKind(kKindListUsers)) {
        m_userList = dynamic_cast<CListUsers*>(party);
    }
}

void CSpeechIO::OnPartyAdded(CParty* other) {
    NoteUserList(other);
}

// Sending.

void CSpeechIO::OnLinkChanged(LinkState state, const std::string& host, bool /*retrying*/) {
    if (!m_window) {
        return;
    }
    m_talkOpen = state == LinkState::kJoined;
    m_window->SetTalkOpen(m_talkOpen, WhyNotJoined(state, host, "no one would hear you"));
    UpdateVoiceListening();
}

void CSpeechIO::UpdateVoiceListening() {
    if (!m_recordStream || !m_encoderOpen) {
        return;
    }
    const bool wanted = m_settings.voiceActivation && m_talkOpen;
    if (wanted && !m_recordStream->IsOpen()) {
        const uint32_t error = m_recordStream->OpenInput();
        ReportDeviceNotice();
        if (error != plat::kSoundOk) {
            Status(
                plat::WithSoundErrorWords(plat::Format("can't start recording: %u", error), error));
        }
        m_voiceQuietMs = 0;
    } else if (!wanted && m_recordStream->IsOpen() && !m_sending) {
        m_recordStream->CloseInput(false);
    }
}

void CSpeechIO::StartTalking() {
    if (!m_recordStream || !m_playStream || m_sending) {
        return;
    }
    if (!m_encoderOpen) {
        // Nothing could be coded: the user goes on listening.
        return;
    }
    m_playStream->CloseOutput(true);
    // While voice activation listens the microphone is open already.
    uint32_t error = m_recordStream->IsOpen() ? plat::kSoundOk : m_recordStream->OpenInput();
    ReportDeviceNotice();
    if (error != plat::kSoundOk) {
        // The user goes on listening: playback resumes where it stopped, and Talk lets go, so
        // that nothing shows the user on the air.
        Status(plat::WithSoundErrorWords(plat::Format("can't start recording: %u", error), error));
        ResumePlayback();
        if (m_window) {
            m_window->LetGoOfTalk();
        }
        return;
    }
    m_sending = true;
    m_voiceQuietMs = 0;
    m_sentFrames.clear();
    m_talkBegan = std::time(nullptr);
    if (m_window) {
        m_window->SetSending(true);
    }
    // Someone has the floor: the user hears a short cue and reads whom they will follow.
    m_heardAfter.clear();
    if (m_speakerPlaying) {
        m_heardAfter = ShownNickName(m_playingSpeaker);
    } else if (m_hasFloor) {
        m_heardAfter = ShownNickName(m_floor);
    }
    if (!m_heardAfter.empty() && m_cueStream) {
        m_cueStream->SetSamples(MakeToneSamples(kCueFrames * m_pcmBytes / 2, 660, 5000));
        if (m_cueStream->OpenOutput() != plat::kSoundOk) {
            m_cueStream->CloseOutput(false);
        }
    }
    ShowFloor();
}

std::string CSpeechIO::ShownNickName(const PartyID& id) const {
    CParty* party = GetSession() != nullptr ? GetSession()->FindParty(id) : nullptr;
    return party != nullptr ? plat::KitShownText(party->GetNickName()) : std::string();
}

void CSpeechIO::ShowFloor() {
    if (!m_window) {
        return;
    }
    std::string text;
    if (IsTalking() && !m_heardAfter.empty()) {
        text = "you will be heard after " + m_heardAfter;
    } else if (m_speakerPlaying) {
        const std::string nick = ShownNickName(m_playingSpeaker);
        text = nick.empty() ? std::string() : nick + " is talking";
    } else if (m_hasFloor) {
        const std::string nick = ShownNickName(m_floor);
        text = nick.empty() ? std::string() : nick + " is talking";
    }
    m_window->SetFloorText(text);
}

void CSpeechIO::OnRecorded(CAudioBuffer* buffer) {
    plat::AudioBlock* header = buffer->GetHeader();
    uint8_t* data = buffer->GetData();
    int n = static_cast<int16_t>(header->filledBytes);
    header->filledBytes = 0;
    n = std::clamp(n, 0, static_cast<int>(std::min<uint32_t>(header->capacityBytes, 0x7FFF)));
    // A short last buffer is completed with silence to its next frame boundary.
    const int samplesPerFrame = m_pcmBytes / 2;
    int frames = (n / 2 + samplesPerFrame - 1) / samplesPerFrame;
    frames = std::min(frames, static_cast<int>(header->capacityBytes) / m_pcmBytes);
    int whole = n & ~1;
    if (frames * m_pcmBytes > whole) {
        std::memset(data + whole, 0, static_cast<size_t>(frames * m_pcmBytes - whole));
    }
    // The gain comes first, then noise suppression and gain control: the meter shows, and the
    // coder gets, what the others will hear.
    auto* samples = reinterpret_cast<int16_t*>(data);
    ApplyGain(samples, n / 2, m_inputGain);
    if (m_preprocessor.IsActive() && samplesPerFrame == CPreprocessor::kFrameSamples) {
        for (int f = 0; f < frames; ++f) {
            m_preprocessor.Process(samples + f * samplesPerFrame);
        }
    }

    // The level: one table look-up and one OR per whole sample (its high byte is the second).
    uint16_t mask = 0;
    int peak = 0;
    for (int i = 0; i + 1 < n; i += 2) {
        mask |= kLevelTable[data[i + 1]];
        peak = std::max(peak, std::abs(static_cast<int>(samples[i / 2])));
    }
    if (m_window) {
        m_window->SetMicLevel(mask);
    }
    if (!m_encoderOpen || n == 0) {
        return;
    }

    // Voice activation: a buffer as loud as the threshold holds Talk, as the talk key does;
    // 300 ms below it let it go. What is recorded while nobody talks is not sent.
    const bool voice = peak * 100 >= m_settings.voiceThreshold * 32768;
    if (!m_sending && m_settings.voiceActivation && voice && m_window && m_talkOpen) {
        m_heldByVoice = true;
        m_window->HoldTalk(true);  // starts talking
        if (!m_sending) {
            m_heldByVoice = false;
        }
    }
    if (!m_sending) {
        return;
    }

    const int capacity = m_codedBytes * m_framesPerPacket;
    int remaining = frames * m_pcmBytes;
    const uint8_t* in = data;
    while (remaining > 0) {
        if (!m_outPacket) {
            m_outPacket = MakeDataPacket(GetID(), SPEECH_GSM610, static_cast<int16_t>(capacity));
            if (!m_outPacket) {
                Status("can't create speech buffer");
                return;
            }
            m_outSpace = static_cast<int16_t>(capacity);
            m_outWrite = GetData(m_outPacket.Get());
        }
        int k = std::min(m_outSpace / m_codedBytes, remaining / m_pcmBytes);
        int16_t w = m_encoder->Encode(reinterpret_cast<const int16_t*>(in), m_outWrite,
                                      static_cast<int16_t>(k * m_pcmBytes), m_outSpace);
        if (w > 0) {
            KeepSentFrames(m_outWrite, w);
            m_outSpace = static_cast<int16_t>(m_outSpace - w);
            m_outWrite += w;
            SetDataLength(m_outPacket.Get(),
                          static_cast<uint16_t>(GetDataLength(m_outPacket.Get()) + w));
        }
        remaining -= k * m_pcmBytes;
        in += k * m_pcmBytes;
        // Frames the coder refuses are lost; the packet waits for the next ones.
        if (m_outSpace <= 0) {
            SendOutPacket();
        }
    }
    if (m_heldByVoice) {
        m_voiceQuietMs = voice ? 0 : m_voiceQuietMs + frames * CUtterance::kFrameMs;
        if (m_voiceQuietMs >= kVoiceHangOverMs && m_window) {
            m_window->HoldTalk(false);  // ends the utterance; the microphone stays open
        }
    }
}

void CSpeechIO::SendToContainer(CPacketRef packet) {
    if (GetContainer() != nullptr) {
        GetContainer()->SendData(std::move(packet));
    }
}

void CSpeechIO::SendOutPacket() {
    SendToContainer(std::move(m_outPacket));
    m_outWrite = nullptr;
    m_outSpace = 0;
}

void CSpeechIO::StopTalking() {
    if (!m_recordStream || !m_sending) {
        return;
    }
    // Voice activation keeps the microphone open to hear the next utterance begin; otherwise
    // every buffer recorded so far is sent.
    const bool keepListening = m_settings.voiceActivation && m_talkOpen;
    if (!keepListening) {
        m_recordStream->CloseInput(true);
    }
    m_sending = false;
    m_heldByVoice = false;
    if (m_outPacket) {
        SendOutPacket();
    }
    CPacketRef ending = MakeDataPacket(GetID(), SPEECH_GSM610, 0);
    if (ending) {
        SendToContainer(std::move(ending));
    } else {
        Status("can't create ending packet");
    }
    KeepSentUtterance();
    if (m_window) {
        m_window->SetSending(false);
    }
    if (m_cueStream) {
        m_cueStream->CloseOutput(false);
    }
    m_heardAfter.clear();
    ShowFloor();
    ResumePlayback();
}

void CSpeechIO::ResumePlayback() {
    if (m_playStream && !m_playStream->IsOpen()) {
        uint32_t error = m_playStream->OpenOutput();
        if (error != plat::kSoundOk) {
            Status(plat::WithSoundErrorWords(plat::Format("can't restart playback: %u", error),
                                             error));
        }
        ReportDeviceNotice();
    }
}

// Receiving.

void CSpeechIO::OnData(PacketHeader* packet, CParty* sender) {
    if (packet == nullptr || GetType(packet) != PKT_PARTY_DATA) {
        return;
    }
    if (GetContainer() != nullptr && SameID(GetContainer()->GetID(), packet->source) &&
        GetSession() != nullptr && GetSession()->GetConnections().Count() > 0) {
        return;  // the user's own speech, delivered back locally
    }
    if (IsMutedSpeaker(packet->source)) {
        // Dropped as it comes: it takes no room in any queue and delays nobody's speech.
        ForgetSpeaker(packet->source);
        return;
    }
    if (m_window) {
        m_window->SetReceiving();
    }
    ++m_queueDepth;
    if (m_window) {
        m_window->SetQueueDepth(m_queueDepth);
    }
    bool isEnding = GetDataLength(packet) == 0;
    if (IsLive()) {
        OnLiveData(packet, isEnding);
        return;
    }

    // A packet that is dropped here will never be taken for playback, so it leaves the depth
    // again; otherwise a full queue would leave the meter above zero for good.
    CPacketQueue* queue = FindSpeakerQueue(packet->source, true);
    if (queue == nullptr) {
        CountTaken();
        return;
    }
    if (!queue->Push(CPacketRef::Share(packet))) {  // a full queue drops the packet
        CountTaken();
    }
    if (isEnding) {
        const int waiting = queue->GetCount();
        ReadyUtterance ready = NoteUtterance(*queue, sender);
        int kept = 0;
        if (m_readyQueue) {
            const int before = m_readyQueue->GetCount();
            queue->MoveAllTo(*m_readyQueue);
            kept = m_readyQueue->GetCount() - before;
        }
        if (waiting > kept) {
            CountTaken(waiting - kept);
        } else if (ready.first != nullptr) {
            m_readyUtterances.push_back(std::move(ready));
        }
        DeleteSpeakerQueue(queue);
        Kick();
    }
}

// Live playback.

void CSpeechIO::OnLiveData(PacketHeader* packet, bool isEnding) {
    const int64_t now = plat::MonotonicMs();
    if (m_hasSkipped && SameID(m_skipped, packet->source)) {
        // The rest of an utterance skipped on the floor: not played, but kept.
        CountTaken();
        AppendFrames(m_skippedHeard, packet);
        if (isEnding) {
            m_hasSkipped = false;
            KeepHeard(std::move(m_skippedHeard));
            m_skippedHeard = CUtterance();
        }
        return;
    }
    if (m_hasFloor && SameID(m_floor, packet->source)) {
        m_playoutDelay.OnPacket(now, m_floorSpeechMs);
        m_floorLastMs = now;
        m_floorSpeechMs +=
            static_cast<int64_t>(AppendFrames(m_floorHeard, packet)) * CUtterance::kFrameMs;
        PushFloorPacket(CPacketRef::Share(packet));
        if (isEnding) {
            EndFloor(false);
        }
        ArmLiveTimer();
        Kick();
        return;
    }
    CPacketQueue* queue = FindSpeakerQueue(packet->source, true);
    if (queue == nullptr) {
        CountTaken();
        return;
    }
    if (!queue->Push(CPacketRef::Share(packet))) {  // a full queue drops the packet
        CountTaken();
    }
    if (isEnding) {
        for (Waiting& waiting : m_speakerQueues) {
            if (waiting.queue.get() == queue) {
                waiting.ended = true;
            }
        }
    }
    if (!m_hasFloor) {
        PassFloor();
    }
    ArmLiveTimer();
    Kick();
}

int CSpeechIO::AppendFrames(CUtterance& heard, const PacketHeader* packet) const {
    if (GetDataFormat(packet) != SPEECH_GSM610) {
        return 0;
    }
    const int dataLength = GetDataLength(packet);
    const int frames = dataLength / m_codedBytes;
    // The user's own speech played back in a session without connections was kept as sent.
    if (GetContainer() != nullptr && SameID(GetContainer()->GetID(), packet->source)) {
        return frames;
    }
    const uint8_t* data = GetData(packet);
    const size_t limit =
        static_cast<size_t>(kMaxUtteranceFrames) * static_cast<size_t>(m_codedBytes);
    if (dataLength > GetDataRoom(packet) || data == nullptr || heard.m_frames.size() >= limit) {
        return frames;  // played as silence, or past what is kept: nothing to keep
    }
    const size_t whole = std::min(static_cast<size_t>(frames) * static_cast<size_t>(m_codedBytes),
                                  limit - heard.m_frames.size());
    heard.m_frames.insert(heard.m_frames.end(), data, data + whole);
    return frames;
}

void CSpeechIO::KeepHeard(CUtterance heard) {
    if (heard.m_frames.empty()) {
        return;
    }
    m_history.Add(std::move(heard));
}

bool CSpeechIO::PushFloorPacket(CPacketRef packet) {
    if (!m_readyQueue || !m_readyQueue->Push(std::move(packet))) {
        CountTaken();
        return false;
    }
    return true;
}

void CSpeechIO::MoveToReady(CPacketQueue& queue, ReadyUtterance ready) {
    if (!m_readyQueue) {
        return;
    }
    const int waiting = queue.GetCount();
    const int before = m_readyQueue->GetCount();
    queue.MoveAllTo(*m_readyQueue);
    const int kept = m_readyQueue->GetCount() - before;
    if (waiting > kept) {
        CountTaken(waiting - kept);
    } else if (ready.first != nullptr) {
        m_readyUtterances.push_back(std::move(ready));
    }
}

void CSpeechIO::PassFloor() {
    while (IsLive() && !m_hasFloor && !m_speakerQueues.empty()) {
        Waiting waiting = std::move(m_speakerQueues.front());
        m_speakerQueues.pop_front();
        CPacketQueue& queue = *waiting.queue;
        if (waiting.ended) {
            // Finished while it waited: it plays whole, kept in the history as it begins.
            ReadyUtterance ready;
            if (waiting.replaySerial != 0) {
                ready.first = queue.Peek(0);
                ready.replaySerial = waiting.replaySerial;
            } else {
                ready = NoteUtterance(queue, nullptr);
            }
            MoveToReady(queue, std::move(ready));
            continue;
        }
        // Under way: it has the floor, and what it sends from now on goes to the ready queue.
        m_hasFloor = true;
        m_floor = queue.GetOwner();
        m_floorHeard = CUtterance();
        m_floorHeard.m_speaker = m_floor;
        m_floorHeard.m_began = std::time(nullptr);
        if (GetSession() != nullptr) {
            if (CParty* speaker = GetSession()->FindParty(m_floor)) {
                m_floorHeard.m_nickName = speaker->GetNickName();
            }
        }
        m_floorSpeechMs = 0;
        for (int i = 0; i < queue.GetCount(); ++i) {
            m_floorSpeechMs += static_cast<int64_t>(AppendFrames(m_floorHeard, queue.Peek(i))) *
                               CUtterance::kFrameMs;
        }
        m_floorLastMs = plat::MonotonicMs();
        m_playoutDelay.BeginUtterance(waiting.firstMs);
        ReadyUtterance ready;
        ready.first = queue.Peek(0);  // no frames: it is kept once it has ended
        m_floorFirst = ready.first;
        m_floorDueMs = waiting.firstMs + m_playoutDelay.GetDelayMs();
        MoveToReady(queue, std::move(ready));
    }
    ShowFloor();
}

void CSpeechIO::EndFloor(bool addEnding) {
    if (!m_hasFloor) {
        return;
    }
    m_hasFloor = false;
    if (addEnding) {
        CPacketRef ending = MakeDataPacket(m_floor, SPEECH_GSM610, 0);
        if (ending) {
            SetSource(ending.Get(), m_floor);
            SetDest(ending.Get(), m_floor);
            ++m_queueDepth;
            if (m_window) {
                m_window->SetQueueDepth(m_queueDepth);
            }
            PushFloorPacket(std::move(ending));
        } else {
            Status("can't create ending packet");
        }
    }
    // Kept as it begins to play, as every utterance is, or now when it has begun already.
    bool noted = false;
    if (m_floorFirst != nullptr) {
        for (ReadyUtterance& ready : m_readyUtterances) {
            if (ready.first == m_floorFirst) {
                ready.heard = std::move(m_floorHeard);
                noted = true;
                break;
            }
        }
    }
    if (!noted) {
        KeepHeard(std::move(m_floorHeard));
    }
    m_floorHeard = CUtterance();
    m_floorFirst = nullptr;  // a finished utterance need not wait for packets behind it
    m_playoutDelay.EndUtterance();
    PassFloor();
    ArmLiveTimer();
    ShowFloor();
}

void CSpeechIO::ArmLiveTimer() {
    if (!m_hasFloor) {
        m_liveTimer.KillTimer();
        return;
    }
    const int64_t now = plat::MonotonicMs();
    int64_t next = m_floorLastMs + kStallMs;
    if (m_floorFirst != nullptr && m_floorDueMs > now) {
        next = std::min(next, m_floorDueMs);
    }
    m_liveTimer.SetTimer(static_cast<int>(std::clamp<int64_t>(next - now, 1, kStallMs)));
}

void CSpeechIO::OnLiveTimer() {
    m_liveTimer.KillTimer();
    if (m_hasFloor && plat::MonotonicMs() - m_floorLastMs >= kStallMs) {
        EndFloor(true);  // a stalled link holds nobody for ever
    }
    Kick();
    ArmLiveTimer();
}

void CSpeechIO::SetLive(bool live) {
    if (live) {
        PassFloor();
        ArmLiveTimer();
    } else {
        // The floor's utterance ends as it stands; finished ones that waited for the floor play
        // now, in their order; unfinished ones are collected whole from now on.
        EndFloor(true);
        for (auto it = m_speakerQueues.begin(); it != m_speakerQueues.end();) {
            if (!it->ended) {
                ++it;
                continue;
            }
            ReadyUtterance ready;
            if (it->replaySerial != 0) {
                ready.first = it->queue->Peek(0);
                ready.replaySerial = it->replaySerial;
            } else {
                ready = NoteUtterance(*it->queue, nullptr);
            }
            MoveToReady(*it->queue, std::move(ready));
            it = m_speakerQueues.erase(it);
        }
        if (m_hasSkipped) {
            m_hasSkipped = false;
            KeepHeard(std::move(m_skippedHeard));
            m_skippedHeard = CUtterance();
        }
        m_liveTimer.KillTimer();
    }
    Kick();
}

void CSpeechIO::Kick() {
    if (m_playStream && m_playStream->IsOpen()) {
        m_playStream->FillAndWrite();
    }
}

CPacketQueue* CSpeechIO::FindSpeakerQueue(const PartyID& id, bool create) {
    for (const Waiting& waiting : m_speakerQueues) {
        if (!waiting.ended && SameID(waiting.queue->GetOwner(), id)) {
            return waiting.queue.get();
        }
    }
    if (!create) {
        return nullptr;
    }
    // The floor's speaker counts among them.
    if (static_cast<int>(m_speakerQueues.size()) + (m_hasFloor ? 1 : 0) >= kMaxSpeakers) {
        EndOldestSpeaker();
    }
    auto queue = std::make_unique<CPacketQueue>();
    if (!queue->Init(id, kSpeakerQueueCapacity)) {
        Status("can't init packet queue");
        return nullptr;
    }
    Waiting waiting;
    waiting.queue = std::move(queue);
    waiting.firstMs = plat::MonotonicMs();
    m_speakerQueues.push_back(std::move(waiting));
    return m_speakerQueues.back().queue.get();
}

void CSpeechIO::EndOldestSpeaker() {
    if (m_speakerQueues.empty()) {
        return;
    }
    const PartyID oldest = m_speakerQueues.front().queue->GetOwner();
    ++m_speakersEnded;
    // Said the first time, then at most once a minute with the count since.
    const int64_t now = plat::MonotonicMs();
    if (!m_speakersSaid || now - m_speakersSaidMs >= 60'000) {
        Status(
            plat::Format("more than %d speakers at once: %d unfinished utterance(s) ended and "
                         "played as they stand",
                         kMaxSpeakers, m_speakersEnded));
        m_speakersSaid = true;
        m_speakersSaidMs = now;
        m_speakersEnded = 0;
    }
    if (IsLive() && m_hasFloor) {
        // The oldest waiting utterance cannot go before the floor's: the floor's ends here (what
        // its speaker sends after it waits as an utterance of its own), and the oldest takes the
        // floor, which frees its queue.
        const size_t before = m_speakerQueues.size();
        EndFloor(true);
        if (m_speakerQueues.size() < before) {
            return;
        }
    } else {
        EndSpeaker(oldest, GetSession() != nullptr ? GetSession()->FindParty(oldest) : nullptr);
    }
    // Whatever happened, the oldest queue is gone, so the number of queues stays bounded.
    if (!m_speakerQueues.empty() && SameID(m_speakerQueues.front().queue->GetOwner(), oldest)) {
        CountTaken(m_speakerQueues.front().queue->GetCount());
        m_speakerQueues.pop_front();
    }
}

void CSpeechIO::EndSpeaker(const PartyID& id, CParty* sender) {
    const CPacketRef ending = MakeDataPacket(id, SPEECH_GSM610, 0);
    if (!ending) {
        Status("can't create ending packet");
        return;
    }
    SetSource(ending.Get(), id);
    SetDest(ending.Get(), id);
    OnData(ending.Get(), sender);
}

void CSpeechIO::DeleteSpeakerQueue(CPacketQueue* queue) {
    m_speakerQueues.remove_if([queue](const Waiting& held) { return held.queue.get() == queue; });
}

void CSpeechIO::CountTaken(int count) {
    // Stops at 0: taking 3 from a depth of 2 leaves 0, not -1.
    m_queueDepth = m_queueDepth > count ? m_queueDepth - count : 0;
    if (m_window) {
        m_window->SetQueueDepth(m_queueDepth);
    }
}

void CSpeechIO::ReleaseInPacket() {
    m_inPacket.Reset();
    m_inRead = nullptr;
    m_inRemaining = 0;
}

bool CSpeechIO::TakeNextPacket() {
    while (!m_inPacket) {
        // The floor's first packet waits for the playout delay, so that the packets behind it
        // come before they are due.
        if (m_floorFirst != nullptr && m_readyQueue && m_readyQueue->Peek(0) == m_floorFirst &&
            plat::MonotonicMs() < m_floorDueMs) {
            return false;
        }
        ReadyUtterance ready;
        CPacketRef taken = PopReady(&ready);
        if (!taken) {
            return false;
        }
        const PacketHeader* packet = taken.Get();
        CountTaken();
        int remaining = 0;
        const uint8_t* read = nullptr;
        if (GetDataFormat(packet) == SPEECH_GSM610) {
            int dataLength = GetDataLength(packet);
            int room = GetDataRoom(packet);
            if (dataLength <= room) {
                remaining = dataLength;
                read = GetData(packet);
            } else {
                // The data would reach past the packet (or dataOffset lies outside it): the
                // packet plays as silence, for at most the frames a packet carries.
                remaining = std::min(dataLength, m_codedBytes * kFramesPerPacket);
            }
        } else {
            Status("received unknown speech format.");
        }
        // A muted speaker's queued speech is not played; a replay the user asked for is.
        const bool replay =
            ready.first != nullptr ? ready.replaySerial != 0 : m_utteranceOpen && m_playingReplay;
        const bool muted = !replay && IsMutedSpeaker(packet->source);
        if (remaining <= 0 || muted) {
            if (!muted && static_cast<int16_t>(GetDataLength(packet)) <= 0) {
                m_utteranceOpen = false;  // the utterance's ending packet
            }
            continue;
        }
        const bool begins = ready.first != nullptr || !m_utteranceOpen;
        if (begins) {
            BeginUtterance(ready);
        }
        m_inPacket = std::move(taken);
        m_inRemaining = static_cast<int16_t>(remaining);
        m_inRead = read;
        const CSpeakerPrefs* prefs = GetSpeakerPrefs();
        m_playGain = GainFromPercents(
            m_settings.outputVolume,
            prefs != nullptr ? prefs->GetVolume(packet->source) : CSpeakerPrefs::kFullVolume);
        if (begins && m_settings.speechCue) {
            m_cueFramesLeft = kCueFrames;
        }
        // A replay is not someone talking now: the history view shows it instead.
        if (m_userList != nullptr && !m_playingReplay) {
            m_userList->SelectPartyByID(packet->source);
            m_speakerShown = true;
        }
        if (begins) {
            m_speakerPlaying = !m_playingReplay;
            m_playingSpeaker = packet->source;
            ShowFloor();
        }
    }
    return true;
}

CPacketRef CSpeechIO::PopReady(ReadyUtterance* begun) {
    CPacketRef packet = m_readyQueue ? m_readyQueue->Pop() : CPacketRef();
    if (packet && packet.Get() == m_floorFirst) {
        m_floorFirst = nullptr;  // the floor's utterance has begun to play
    }
    if (packet && !m_readyUtterances.empty() && m_readyUtterances.front().first == packet.Get()) {
        if (begun != nullptr) {
            *begun = std::move(m_readyUtterances.front());
        }
        m_readyUtterances.pop_front();
    }
    return packet;
}

// Collects the coded frames of a finished utterance, with its speaker and nickname, for the
// history. When nothing is to be kept, first stays null and OnData stores no record, though the
// packets can still play.
CSpeechIO::ReadyUtterance CSpeechIO::NoteUtterance(const CPacketQueue& queue,
                                                   CParty* sender) const {
    ReadyUtterance ready;
    const PacketHeader* first = queue.Peek(0);
    if (first == nullptr) {
        return ready;
    }
    // The user's own speech played back in a session without connections was kept as sent.
    if (GetContainer() != nullptr && SameID(GetContainer()->GetID(), first->source)) {
        return ready;
    }
    CUtterance& heard = ready.heard;
    heard.m_speaker = first->source;
    if (sender == nullptr && GetSession() != nullptr) {
        sender = GetSession()->FindParty(first->source);
    }
    if (sender != nullptr) {
        heard.m_nickName = sender->GetNickName();
    }
    for (int i = 0; i < queue.GetCount(); ++i) {
        const PacketHeader* packet = queue.Peek(i);
        if (GetDataFormat(packet) != SPEECH_GSM610) {
            continue;
        }
        const int dataLength = GetDataLength(packet);
        if (dataLength > GetDataRoom(packet)) {
            continue;  // played as silence; nothing to keep
        }
        const uint8_t* data = GetData(packet);
        // Part frames are cut from each packet so that the frames of the next one stay aligned: 70
        // bytes with 33-byte frames keep 66.
        const int whole = dataLength - dataLength % m_codedBytes;
        if (data != nullptr && whole > 0) {
            heard.m_frames.insert(heard.m_frames.end(), data, data + whole);
        }
    }
    if (!heard.m_frames.empty()) {
        ready.first = first;
    }
    return ready;
}

// Called for the first playable packet of an utterance. A replay is shown in the history but not
// added again; heard speech is added now, with the time it starts to play rather than the time it
// arrived.
void CSpeechIO::BeginUtterance(ReadyUtterance& ready) {
    m_utteranceOpen = true;
    // Every utterance decodes from a fresh coder state, so that it sounds the same whatever was
    // played before it: a replay gives back exactly the samples of its first playing.
    if (m_decoderOpen) {
        // A reset that fails clears m_decoderOpen, and FillPlayback then writes silence in place
        // of speech.
        m_decoderOpen = m_decoder->ResetDecoder();
    }
    if (ready.replaySerial != 0) {
        m_playingReplay = true;
        if (m_userList != nullptr) {
            m_userList->ClearSelection();
        }
        m_history.SetReplaying(ready.replaySerial);
        return;
    }
    EndReplay();
    if (!ready.heard.m_frames.empty()) {
        ready.heard.m_began = std::time(nullptr);
        m_history.Add(std::move(ready.heard));
    }
}

// Also runs for each buffer that finds nothing to play; SetReplaying ignores a value it already
// has.
void CSpeechIO::EndReplay() {
    m_playingReplay = false;
    m_history.SetReplaying(0);
}

void CSpeechIO::KeepSentFrames(const uint8_t* frames, int bytes) {
    const size_t limit =
        static_cast<size_t>(kMaxUtteranceFrames) * static_cast<size_t>(m_codedBytes);
    if (bytes <= 0 || m_sentFrames.size() >= limit) {
        return;
    }
    const size_t take = std::min(static_cast<size_t>(bytes), limit - m_sentFrames.size());
    m_sentFrames.insert(m_sentFrames.end(), frames, frames + take);
}

void CSpeechIO::KeepSentUtterance() {
    if (m_sentFrames.empty()) {
        return;
    }
    CUtterance sent;
    sent.m_frames.swap(m_sentFrames);
    sent.m_began = m_talkBegan;
    if (GetContainer() != nullptr) {
        sent.m_speaker = GetContainer()->GetID();
        sent.m_nickName = GetContainer()->GetNickName();
    }
    m_history.Add(std::move(sent));
}

bool CSpeechIO::ReplayNewest() {
    std::shared_ptr<const CUtterance> newest = m_history.GetNewest();
    return newest != nullptr && Replay(newest->m_serial);
}

bool CSpeechIO::Replay(uint64_t serial) {
    std::shared_ptr<const CUtterance> utterance = m_history.Find(serial);
    if (utterance == nullptr || utterance->m_frames.empty() || !m_readyQueue) {
        return false;
    }
    const int capacity = m_codedBytes * kFramesPerPacket;
    const size_t total = utterance->m_frames.size();
    const int packets = static_cast<int>((total + static_cast<size_t>(capacity) - 1) /
                                         static_cast<size_t>(capacity)) +
                        1;  // and the ending packet
    if (kReadyQueueCapacity - m_readyQueue->GetCount() < packets) {
        Status("too much speech waiting to replay");
        return false;
    }
    // Built whole first: a replay goes into the queue complete or not at all.
    std::vector<CPacketRef> built;
    for (size_t at = 0; at < total; at += static_cast<size_t>(capacity)) {
        const size_t n = std::min(static_cast<size_t>(capacity), total - at);
        CPacketRef packet = BuildPartyData(utterance->m_speaker, GetID(), SPEECH_GSM610,
                                           static_cast<int16_t>(capacity));
        if (!packet) {
            break;
        }
        std::memcpy(GetData(packet.Get()), utterance->m_frames.data() + at, n);
        SetDataLength(packet.Get(), static_cast<uint16_t>(n));
        built.push_back(std::move(packet));
    }
    CPacketRef ending = BuildPartyData(utterance->m_speaker, GetID(), SPEECH_GSM610, 0);
    const bool haveEnding = static_cast<bool>(ending);
    if (haveEnding) {
        built.push_back(std::move(ending));
    }
    if (!haveEnding || static_cast<int>(built.size()) != packets) {
        Status("can't create speech buffer");
        return false;
    }
    m_queueDepth += packets;
    if (m_window) {
        m_window->SetQueueDepth(m_queueDepth);
    }
    if (IsLive() && m_hasFloor) {
        // An utterance is on the floor: the replay waits behind it like any other utterance.
        auto queue = std::make_unique<CPacketQueue>();
        if (!queue->Init(utterance->m_speaker, packets)) {
            CountTaken(packets);
            Status("can't init packet queue");
            return false;
        }
        for (CPacketRef& packet : built) {
            queue->Push(std::move(packet));
        }
        Waiting waiting;
        waiting.queue = std::move(queue);
        waiting.ended = true;
        waiting.firstMs = plat::MonotonicMs();
        waiting.replaySerial = serial;
        m_speakerQueues.push_back(std::move(waiting));
        return true;
    }
    ReadyUtterance ready;
    ready.first = built.front().Get();
    ready.replaySerial = serial;
    for (CPacketRef& packet : built) {
        m_readyQueue->Push(std::move(packet));  // room was checked
    }
    m_readyUtterances.push_back(std::move(ready));
    Kick();
    return true;
}

bool CSpeechIO::FillPlayback(CAudioBuffer* buffer) {
    plat::AudioBlock* header = buffer->GetHeader();
    header->filledBytes = 0;
    uint8_t* out = buffer->GetData();
    const int capacity = static_cast<int>(std::min<uint32_t>(header->capacityBytes, 0x7FFF));
    int space = capacity;

    while (space > 0) {
        if (!TakeNextPacket()) {
            // Between utterances nobody is talking; within one (live, the next packet not in
            // yet) the speaker stays shown.
            if (!m_utteranceOpen) {
                if (m_userList != nullptr && m_speakerShown) {
                    m_userList->ClearSelection();
                }
                m_speakerShown = false;
                EndReplay();
                if (m_speakerPlaying) {
                    m_speakerPlaying = false;
                    ShowFloor();
                }
            }
            if (space == capacity) {
                return false;  // nothing to play: the device plays its own silence
            }
            std::memset(out, 0, static_cast<size_t>(space));
            return true;
        }
        // Frame by frame: a frame the decoder refuses, a part frame at the end of the data and a
        // packet whose data lies outside it all play as silence of one frame each, so every
        // frame takes its 20 ms and no read leaves the packet.
        int framesLeft = (m_inRemaining + m_codedBytes - 1) / m_codedBytes;
        int k = std::min(framesLeft, space / m_pcmBytes);
        if (k <= 0) {
            // Less than a frame of room (a buffer that is not whole frames): silence to its end.
            std::memset(out, 0, static_cast<size_t>(space));
            return true;
        }
        // The cue tone before an utterance takes whole frames of the buffer first.
        while (m_cueFramesLeft > 0 && space >= m_pcmBytes) {
            const size_t frame = static_cast<size_t>(kCueFrames - m_cueFramesLeft);
            std::memcpy(out, m_cue.data() + frame * static_cast<size_t>(m_pcmBytes / 2),
                        static_cast<size_t>(m_pcmBytes));
            ApplyGain(reinterpret_cast<int16_t*>(out), m_pcmBytes / 2,
                      GainFromPercent(m_settings.outputVolume));
            out += m_pcmBytes;
            space -= m_pcmBytes;
            --m_cueFramesLeft;
        }
        k = std::min(k, space / m_pcmBytes);
        for (int i = 0; i < k; ++i) {
            int16_t produced = -1;
            if (m_inRead != nullptr && m_decoderOpen && m_inRemaining >= m_codedBytes) {
                produced = m_decoder->Decode(m_inRead, reinterpret_cast<int16_t*>(out),
                                             static_cast<int16_t>(m_codedBytes),
                                             static_cast<int16_t>(space));
            }
            if (produced != m_pcmBytes) {
                std::memset(out, 0, static_cast<size_t>(m_pcmBytes));
            } else {
                ApplyGain(reinterpret_cast<int16_t*>(out), m_pcmBytes / 2, m_playGain);
            }
            out += m_pcmBytes;
            space -= m_pcmBytes;
            if (m_inRead != nullptr) {
                m_inRead += m_codedBytes;
            }
            m_inRemaining = static_cast<int16_t>(m_inRemaining - m_codedBytes);
        }
        if (m_inRemaining <= 0) {
            ReleaseInPacket();
        }
    }
    return true;
}

void CSpeechIO::SkipSpeech() {
    if (!m_readyQueue) {
        return;
    }
    const bool wasOpen = m_utteranceOpen;
    bool poppedAny = false;
    while (const CPacketRef packet = PopReady(nullptr)) {
        CountTaken();
        poppedAny = true;
        const bool isEnding = static_cast<int16_t>(GetDataLength(packet.Get())) <= 0;
        if (isEnding) {
            m_utteranceOpen = false;
            return;
        }
    }
    // No ending in the ready queue: the utterance skipped is the floor's, still under way. The
    // rest of it is dropped as it comes (and kept for the history), and the next takes the floor.
    if (IsLive() && m_hasFloor && (wasOpen || poppedAny)) {
        m_utteranceOpen = false;
        if (m_hasSkipped) {
            KeepHeard(std::move(m_skippedHeard));
        }
        m_hasSkipped = true;
        m_skipped = m_floor;
        m_skippedHeard = std::move(m_floorHeard);
        m_floorHeard = CUtterance();
        m_hasFloor = false;
        m_floorFirst = nullptr;
        m_playoutDelay.EndUtterance();
        PassFloor();
        Kick();
    }
}

void CSpeechIO::OnPartyDeleted(CParty* other) {
    CParty::OnPartyDeleted(other);
    if (other == nullptr) {
        return;
    }
    // The user list that leaves is forgotten, so playback never selects in a party that is gone.
    if (other == m_userList) {
        m_userList = nullptr;
    }
    const bool onFloor = m_hasFloor && SameID(m_floor, other->GetID());
    if (!onFloor && FindSpeakerQueue(other->GetID(), false) == nullptr) {
        return;
    }
    EndSpeaker(other->GetID(), other);
}
