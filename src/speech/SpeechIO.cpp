#include "speech/SpeechIO.h"

#include <algorithm>
#include <array>
#include <cstring>
#include <ctime>
#include <new>
#include <utility>

#include "host/SpeakerPrefs.h"
#include "lang/SessionFile.h"
#include "modules/ListUsers.h"
#include "net/Packet.h"
#include "os/Clock.h"
#include "os/Format.h"
#include "os/MessageBox.h"
#include "session/Host.h"
#include "session/Session.h"
#include "speech/AudioBuffer.h"
#include "speech/GSMPub610.h"
#include "speech/PacketQueue.h"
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
    return m_recordStream && m_recordStream->IsOpen();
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
    const int samplesPerBuffer = m_pcmBytes * kFramesPerBuffer / 2;

    m_playStream = std::make_unique<CSpeechAudStr>();
    if (!m_playStream->Create(true, &m_format, kBufferCount, samplesPerBuffer)) {
        plat::MessageBox("Failed to create the audio output stream.");
        return false;
    }
    m_playStream->SetOwner(this);
    m_recordStream = std::make_unique<CSpeechAudStr>();
    if (!m_recordStream->Create(false, &m_format, kBufferCount, samplesPerBuffer)) {
        plat::MessageBox("Failed to create the audio input stream.");
        return false;
    }
    m_recordStream->SetOwner(this);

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

    while (m_playStream->FillNext()) {
    }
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
    m_settings = settings;
    plat::SetSoundDeviceName(false, settings.inputDevice);
    plat::SetSoundDeviceName(true, settings.outputDevice);
    m_inputGain = GainFromPercent(settings.inputGain);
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
    return prefs != nullptr && prefs->IsMuted(id);
}

void CSpeechIO::ForgetSpeaker(const PartyID& id) {
    if (CPacketQueue* queue = FindSpeakerQueue(id, false)) {
        CountTaken(queue->GetCount());
        DeleteSpeakerQueue(queue);
    }
}

void CSpeechIO::NoteUserList(CParty* party) {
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
    m_window->SetTalkOpen(state == LinkState::kJoined,
                          WhyNotJoined(state, host, "no one would hear you"));
}

void CSpeechIO::StartTalking() {
    if (!m_recordStream || !m_playStream || m_recordStream->IsOpen()) {
        return;
    }
    if (!m_encoderOpen) {
        // Nothing could be coded: the user goes on listening.
        return;
    }
    m_playStream->CloseOutput(true);
    uint32_t error = m_recordStream->OpenInput();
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
    m_sentFrames.clear();
    m_talkBegan = std::time(nullptr);
    if (m_window) {
        m_window->SetSending(true);
    }
}

void CSpeechIO::OnRecorded(CAudioBuffer* buffer) {
    plat::AudioBlock* header = buffer->GetHeader();
    uint8_t* data = buffer->GetData();
    int n = static_cast<int16_t>(header->filledBytes);
    header->filledBytes = 0;
    n = std::clamp(n, 0, static_cast<int>(std::min<uint32_t>(header->capacityBytes, 0x7FFF)));
    // The gain comes first: the meter shows, and the coder gets, what the others will hear.
    ApplyGain(reinterpret_cast<int16_t*>(data), n / 2, m_inputGain);

    // The level: one table look-up and one OR per whole sample (its high byte is the second).
    uint16_t mask = 0;
    for (int i = 0; i + 1 < n; i += 2) {
        mask |= kLevelTable[data[i + 1]];
    }
    if (m_window) {
        m_window->SetMicLevel(mask);
    }
    if (!m_encoderOpen || n == 0) {
        return;
    }

    // A short last buffer is completed with silence to its next frame boundary.
    const int samplesPerFrame = m_pcmBytes / 2;
    int frames = (n / 2 + samplesPerFrame - 1) / samplesPerFrame;
    frames = std::min(frames, static_cast<int>(header->capacityBytes) / m_pcmBytes);
    int whole = n & ~1;
    if (frames * m_pcmBytes > whole) {
        std::memset(data + whole, 0, static_cast<size_t>(frames * m_pcmBytes - whole));
    }

    const int capacity = m_codedBytes * kFramesPerPacket;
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
    if (!m_recordStream || !m_recordStream->IsOpen()) {
        return;
    }
    m_recordStream->CloseInput(true);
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
    }
}

CPacketQueue* CSpeechIO::FindSpeakerQueue(const PartyID& id, bool create) {
    for (const std::unique_ptr<CPacketQueue>& queue : m_speakerQueues) {
        if (SameID(queue->GetOwner(), id)) {
            return queue.get();
        }
    }
    if (!create) {
        return nullptr;
    }
    if (static_cast<int>(m_speakerQueues.size()) >= kMaxSpeakers) {
        EndOldestSpeaker();
    }
    auto queue = std::make_unique<CPacketQueue>();
    if (!queue->Init(id, kSpeakerQueueCapacity)) {
        Status("can't init packet queue");
        return nullptr;
    }
    m_speakerQueues.push_back(std::move(queue));
    return m_speakerQueues.back().get();
}

void CSpeechIO::EndOldestSpeaker() {
    if (m_speakerQueues.empty()) {
        return;
    }
    const PartyID oldest = m_speakerQueues.front()->GetOwner();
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
    EndSpeaker(oldest, GetSession() != nullptr ? GetSession()->FindParty(oldest) : nullptr);
    // Whatever happened, the oldest queue is gone, so the number of queues stays bounded.
    if (CPacketQueue* left = FindSpeakerQueue(oldest, false)) {
        DeleteSpeakerQueue(left);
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
    m_speakerQueues.remove_if(
        [queue](const std::unique_ptr<CPacketQueue>& held) { return held.get() == queue; });
}

void CSpeechIO::CountTaken(int count) {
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
        }
    }
    return true;
}

CPacketRef CSpeechIO::PopReady(ReadyUtterance* begun) {
    CPacketRef packet = m_readyQueue ? m_readyQueue->Pop() : CPacketRef();
    if (packet && !m_readyUtterances.empty() && m_readyUtterances.front().first == packet.Get()) {
        if (begun != nullptr) {
            *begun = std::move(m_readyUtterances.front());
        }
        m_readyUtterances.pop_front();
    }
    return packet;
}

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

void CSpeechIO::BeginUtterance(ReadyUtterance& ready) {
    m_utteranceOpen = true;
    // Every utterance decodes from a fresh coder state, so that it sounds the same whatever was
    // played before it: a replay gives back exactly the samples of its first playing.
    if (m_decoderOpen) {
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

void CSpeechIO::EndReplay() {
    m_playingReplay = false;
    m_history.SetReplaying(0);
}

void CSpeechIO::KeepSentFrames(const uint8_t* frames, int bytes) {
    // At most what a listener holds of one utterance.
    const size_t limit = static_cast<size_t>(kSpeakerQueueCapacity) * kFramesPerPacket *
                         static_cast<size_t>(m_codedBytes);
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
    ReadyUtterance ready;
    ready.first = built.front().Get();
    ready.replaySerial = serial;
    for (CPacketRef& packet : built) {
        m_readyQueue->Push(std::move(packet));  // room was checked
    }
    m_readyUtterances.push_back(std::move(ready));
    m_queueDepth += packets;
    if (m_window) {
        m_window->SetQueueDepth(m_queueDepth);
    }
    return true;
}

void CSpeechIO::FillPlayback(CAudioBuffer* buffer) {
    plat::AudioBlock* header = buffer->GetHeader();
    header->filledBytes = 0;
    uint8_t* out = buffer->GetData();
    int space = static_cast<int>(std::min<uint32_t>(header->capacityBytes, 0x7FFF));

    while (space > 0) {
        if (!TakeNextPacket()) {
            std::memset(out, 0, static_cast<size_t>(space));
            if (m_userList != nullptr) {
                m_userList->ClearSelection();
            }
            EndReplay();
            return;
        }
        // Frame by frame: a frame the decoder refuses, a part frame at the end of the data and a
        // packet whose data lies outside it all play as silence of one frame each, so every
        // frame takes its 20 ms and no read leaves the packet.
        int framesLeft = (m_inRemaining + m_codedBytes - 1) / m_codedBytes;
        int k = std::min(framesLeft, space / m_pcmBytes);
        if (k <= 0) {
            // Less than a frame of room (a buffer that is not whole frames): silence to its end.
            std::memset(out, 0, static_cast<size_t>(space));
            return;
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
}

void CSpeechIO::SkipSpeech() {
    if (!m_readyQueue) {
        return;
    }
    while (const CPacketRef packet = PopReady(nullptr)) {
        CountTaken();
        const bool isEnding = static_cast<int16_t>(GetDataLength(packet.Get())) <= 0;
        if (isEnding) {
            m_utteranceOpen = false;
            break;
        }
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
    if (FindSpeakerQueue(other->GetID(), false) == nullptr) {
        return;
    }
    EndSpeaker(other->GetID(), other);
}
