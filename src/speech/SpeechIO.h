// CSpeechIO: the speech module (kind 9, persistent): push-to-talk speech for the session. While the
// user holds Talk it records, compresses each 20 ms frame with GSM 06.10 and hands packets of 5
// frames (100 ms; 24 frames under the whole-utterance rule) to its container (the user's avatar),
// which sends them to the session; releasing Talk sends the last frames and an ending packet.
// Playback decodes the ready queue one utterance after another, never mixing two, selecting the
// speaker in the user list while it plays, and keeps nothing ahead of the device while nothing
// plays (the device plays its own silence), so that speech that becomes ready starts at once.
// Two rules of playback ([User] live_playback):
// - live (the default): the oldest utterance under way has the floor: its packets go to the ready
//   queue as they come, and it begins to play once its first packet has waited the playout delay
//   (CPlayoutDelay, about 60 ms). Every other speaker's utterance waits whole in a queue of its
//   own, in the order the utterances began, and takes the floor when the one before it has
//   ended: by its ending packet, Skip, its speaker leaving, or kStallMs without a packet.
// - whole utterances: every speaker's packets wait in a queue of their own until that speaker's
//   ending packet comes; the utterance then moves whole to the ready queue, in the order the
//   utterances ended.
// Every utterance that begins to play, and every one the user sends, is kept in the speech
// history, from which Replay puts one back into the ready queue: it then plays behind what waits,
// Skip drops it like any other, and the user list does not show its speaker as talking.
// Speech packet (PKT_PARTY_DATA): dataFormat 2 (SPEECH_GSM610) at 56, dataLength (whole 33-byte
// frames, 0 in an ending packet) at 58, dataOffset at 60, the frames from dataOffset.
// Ownership: owned by its session, like every party; owns its window, its two streams, its two
// codecs and its packet queues, and a reference to each packet it holds (m_outPacket,
// m_inPacket). m_userList and m_container are the session's. Threading: main thread only.
#pragma once

#include <cstdint>
#include <ctime>
#include <deque>
#include <list>
#include <memory>
#include <string>
#include <vector>

#include "kit/KitRect.h"
#include "kit/KitTimer.h"
#include "modules/RectStatement.h"
#include "net/PacketRef.h"
#include "session/Party.h"
#include "sound/SoundDevice.h"
#include "speech/PlayoutDelay.h"
#include "speech/Preprocessor.h"
#include "speech/SpeechHistory.h"
#include "speech/SpeechSettings.h"

class CAudioBuffer;
class CCueStream;
class CSpeakerPrefs;
class CGSMPub610;
class CListUsers;
class CPacketQueue;
class CSpeechAudStr;
class SpeechIOWnd;
struct PacketHeader;

// Speech data formats of PKT_PARTY_DATA.
constexpr uint16_t SPEECH_GSM610 = 2;

class CSpeechIO : public CParty {
public:
    // Playback: buffers of 20 ms, at most four ahead of the device while speech plays (SDL asks
    // for 32 ms at a time); recording: buffers of 20 ms, six in the device.
    static constexpr int kPlayFramesPerBuffer = 1;
    static constexpr int kPlayBufferCount = 4;
    static constexpr int kRecordFramesPerBuffer = 1;
    static constexpr int kRecordBufferCount = 6;
    static constexpr int kFramesPerPacket = 24;     // 480 ms: a packet of the whole-utterance rule
    static constexpr int kLiveFramesPerPacket = 5;  // 100 ms: a packet when live
    static constexpr int kMaxUtteranceFrames = 9600;    // 192 s: what is kept of one utterance
    static constexpr int kSpeakerQueueCapacity = 2000;  // packets of one waiting utterance
    static constexpr int kReadyQueueCapacity = 6000;    // packets ready to play
    // An utterance on the floor whose packets stop coming for this long is ended there.
    static constexpr int kStallMs = 3000;
    // Voice activation lets Talk go after this long below the threshold.
    static constexpr int kVoiceHangOverMs = 300;
    static constexpr int kCueFrames = 3;  // the tone before an utterance: 60 ms
    // Speakers with an unfinished utterance at once: a newcomer past them ends the oldest one.
    static constexpr int kMaxSpeakers = 64;

    CSpeechIO();
    // Window first, then the packets held, the queues, the codecs and the streams.
    ~CSpeechIO() override;

    // The seven rectangle statements, then the statements of every party.
    bool ParseKeyword(CSessionFile& file) override;
    // Window, codecs, streams and ready queue, then the container and the user list; playback
    // starts (silence while nothing waits). False when the module cannot run.
    bool Start() override;
    // Only notes a user list; a container that comes later is not taken up.
    void OnPartyAdded(CParty* other) override;
    // A speaker who leaves has what they sent played as if their utterance had ended.
    void OnPartyDeleted(CParty* other) override;
    // Collects speech packets per speaker; the caller keeps its reference.
    void OnData(PacketHeader* packet, CParty* sender) override;
    // Talk is open only while the client session is joined: talking to no one would light
    // "ON THE AIR" for nothing. A link lost while talking ends the utterance.
    void OnLinkChanged(LinkState state, const std::string& host, bool retrying) override;

    // Commands of the window: 105, 106, 107. Talk pressed while someone else has the floor plays
    // a short cue and says "you will be heard after NICKNAME": the utterance is sent as ever and
    // waits at the others behind the one that began before it.
    void StartTalking();
    void StopTalking();
    void SkipSpeech();

    // Queues a kept utterance to be played again behind whatever waits. False (with a status
    // line when the queue is too full) when it is not queued.
    bool Replay(uint64_t serial);
    bool ReplayNewest();
    CSpeechHistory& GetHistory() { return m_history; }

    // The playback stream asks for the next buffer to play, and the recording stream hands over
    // each recorded buffer.
    // False, with the buffer untouched, when there is nothing to play now.
    virtual bool FillPlayback(CAudioBuffer* buffer);
    virtual void OnRecorded(CAudioBuffer* buffer);

    // The level mask of a 16-bit sample's high byte: 1 shifted left by the sample's peak
    // amplitude in steps of 2048 (0 .. 15).
    static uint16_t LevelMask(uint8_t highByte);

    // Takes the sound settings: the devices (the playback device is opened again when it
    // changed; the recording device is opened at each Talk), the gain and the volume, the cue.
    void ApplySettings(const SpeechSettings& settings);
    const SpeechSettings& GetSettings() const { return m_settings; }
    // Drops what a speaker has sent of an utterance not yet finished (they were just muted).
    void ForgetSpeaker(const PartyID& id);

    SpeechIOWnd* GetWindow() const { return m_window.get(); }
    CListUsers* GetUserList() const { return m_userList; }
    int GetQueueDepth() const { return m_queueDepth; }
    // The user's utterance is being sent (Talk held, by the pointer, the key or the voice).
    bool IsTalking() const;
    // Voice activation has the microphone open and waits for the user to speak.
    bool IsListeningForVoice() const;
    bool IsPlaying() const;
    // Utterances waiting in queues of their own: unfinished ones, and when live, finished ones
    // that wait for the floor.
    int GetSpeakerQueueCount() const { return static_cast<int>(m_speakerQueues.size()); }
    // The queue of a speaker's unfinished utterance; with create, a new one when there is none
    // (null, with a status line, when it cannot be made). With kMaxSpeakers queues already, the
    // oldest one's utterance is ended first and goes to be played as it stands (when live: the
    // floor's is ended, and the oldest waiting one takes the floor).
    CPacketQueue* FindSpeakerQueue(const PartyID& id, bool create);
    void DeleteSpeakerQueue(CPacketQueue* queue);

    // Live playback: whose utterance has the floor (false when none has).
    bool IsLive() const { return m_settings.livePlayback; }
    bool HasFloor() const { return m_hasFloor; }
    const PartyID& GetFloor() const { return m_floor; }
    const CPlayoutDelay& GetPlayoutDelay() const { return m_playoutDelay; }
    // What the live timer does when it fires: a stalled floor ends, a due utterance plays.
    void OnLiveTimer();
    plat::CKitTimer& GetLiveTimer() { return m_liveTimer; }

    // Where the window and its controls go: the window in the main view's client coordinates,
    // the controls in the window's. Each is read from its statement ("windowAt", "talkBtnAt",
    // "skipBtnAt", "micLevelAt", "sendAt", "receiveAt", "queueAt"); Start uses them.
    struct Layout {
        plat::KitRect window = kDefaultModuleRect;
        plat::KitRect talkButton = kDefaultModuleRect;
        plat::KitRect skipButton = kDefaultModuleRect;
        plat::KitRect micLevel = kDefaultModuleRect;
        plat::KitRect sending = kDefaultModuleRect;
        plat::KitRect receiving = kDefaultModuleRect;
        plat::KitRect queueDepth = kDefaultModuleRect;
    };
    const Layout& GetLayout() const { return m_layout; }
    void SetLayout(const Layout& layout) { m_layout = layout; }

private:
    void SendToContainer(CPacketRef packet);
    // Sends the packet being filled (m_outPacket) and starts none until the next frames come.
    void SendOutPacket();
    // Voice activation's microphone: open while it is on and Talk is open, closed otherwise.
    void UpdateVoiceListening();
    // Opens playback again after talking (or a Talk that could not record); a failure is said on
    // the status line, and the next Talk cycle tries again.
    void ResumePlayback();
    void NoteUserList(CParty* party);
    void Status(const std::string& text);
    // Takes the next packet to play from the ready queue into m_inPacket; false when it is empty.
    bool TakeNextPacket();
    void ReleaseInPacket();
    void CountTaken(int count = 1);
    // The host's choices of mute and volume per speaker, or null without a host.
    const CSpeakerPrefs* GetSpeakerPrefs() const;
    bool IsMutedSpeaker(const PartyID& id) const;
    // Passes the device's line about a chosen device that has gone to the status line.
    void ReportDeviceNotice();
    // Ends the utterance of the speaker whose queue is oldest, as if their ending had come.
    void EndOldestSpeaker();
    // Live playback.
    // A packet of a speaker who is not muted (OnData's reference is shared when kept).
    void OnLiveData(PacketHeader* packet, bool isEnding);
    // Ends the floor's utterance: with an ending packet of its own when its ending did not come
    // (stalled, skipped, muted, too many speakers); its frames go to the history; the next
    // waiting utterance takes the floor.
    void EndFloor(bool addEnding);
    // While nobody has the floor, the oldest waiting utterance takes it: its packets move to the
    // ready queue; a finished one leaves at once and the next is taken.
    void PassFloor();
    // A packet of the floor's utterance goes to the ready queue (false when it has no room).
    bool PushFloorPacket(CPacketRef packet);
    // Adds the packet's whole frames to an utterance kept for the history (none for the user's
    // own, nor past kMaxUtteranceFrames); the frames the packet takes in playback.
    int AppendFrames(CUtterance& heard, const PacketHeader* packet) const;
    void KeepHeard(CUtterance heard);
    // The next moment the live timer must look: the floor's first packet due, or its stall.
    void ArmLiveTimer();
    // Switches between the two rules of playback, keeping every utterance.
    void SetLive(bool live);
    // Playback writes what became ready to the device at once.
    void Kick();
    // Who has the floor, in the window's line: the user who talks over someone hears who they
    // will be heard after; otherwise the speaker playing (or on the floor, about to play).
    void ShowFloor();
    // The nickname of a party of the session, cut for showing; empty when it is not there.
    std::string ShownNickName(const PartyID& id) const;
    // Plays what a speaker sent of an unfinished utterance as if its ending packet had come.
    void EndSpeaker(const PartyID& id, CParty* sender);

    // An utterance waiting whole in the ready queue, from its first packet on: what playback
    // keeps (or replays) when that packet comes out. The packet is only compared, never used.
    struct ReadyUtterance {
        const PacketHeader* first = nullptr;
        uint64_t replaySerial = 0;  // a replay of this kept utterance; 0: heard for the first time
        CUtterance heard;           // to be kept when it begins to play (no frames: nothing)
    };
    // Pops the ready queue; when the packet begins an utterance noted in m_readyUtterances, that
    // note is moved into begun (when given).
    CPacketRef PopReady(ReadyUtterance* begun);
    // The note of the utterance in a speaker's queue, about to move whole to the ready queue;
    // first stays null when there is nothing to keep.
    ReadyUtterance NoteUtterance(const CPacketQueue& queue, CParty* sender) const;
    // Playback takes the first packet of an utterance (ready.first null: one without a note).
    void BeginUtterance(ReadyUtterance& ready);
    // Moves a waiting utterance to the ready queue, its note with it when it fits whole.
    void MoveToReady(CPacketQueue& queue, ReadyUtterance ready);
    void EndReplay();
    // The user's own speech as sent: frames are collected while Talk is held.
    void KeepSentFrames(const uint8_t* frames, int bytes);
    void KeepSentUtterance();

    Layout m_layout;
    CListUsers* m_userList = nullptr;
    std::unique_ptr<SpeechIOWnd> m_window;
    plat::AudioFormat m_format{};
    std::unique_ptr<CSpeechAudStr> m_playStream;
    std::unique_ptr<CSpeechAudStr> m_recordStream;
    std::unique_ptr<CGSMPub610> m_encoder;
    std::unique_ptr<CGSMPub610> m_decoder;
    // A codec that could not be opened is never used: no recording without the encoder, and
    // silence in place of every frame without the decoder.
    bool m_encoderOpen = false;
    bool m_decoderOpen = false;
    int m_pcmBytes = 320;   // per frame, from the codec's frame information
    int m_codedBytes = 33;  // likewise

    CPacketRef m_outPacket;
    int16_t m_outSpace = 0;
    uint8_t* m_outWrite = nullptr;

    CPacketRef m_inPacket;
    int16_t m_inRemaining = 0;
    // The next frame to decode, or null while the packet plays as silence (its data does not lie
    // inside it).
    const uint8_t* m_inRead = nullptr;

    SpeechSettings m_settings;
    int m_inputGain = 256;  // the microphone's, in 1/256 steps
    int m_playGain = 256;   // the volume times the speaker's own for m_inPacket
    int m_cueFramesLeft = 0;
    std::vector<int16_t> m_cue;  // kCueFrames frames of the tone

    int m_queueDepth = 0;
    // A waiting utterance in a queue of its own.
    struct Waiting {
        std::unique_ptr<CPacketQueue> queue;
        bool ended = false;         // its ending packet is in (live: it waits for the floor)
        int64_t firstMs = 0;        // when its first packet came
        uint64_t replaySerial = 0;  // a replay that waits for the floor
    };
    std::list<Waiting> m_speakerQueues;  // in the order the utterances began
    std::unique_ptr<CPacketQueue> m_readyQueue;
    int64_t m_speakersSaidMs = 0;  // when the line about too many speakers was last said
    bool m_speakersSaid = false;
    int m_speakersEnded = 0;  // utterances ended for want of room since that line

    CSpeechHistory m_history;
    std::deque<ReadyUtterance> m_readyUtterances;  // in ready-queue order
    bool m_utteranceOpen = false;  // playback is inside an utterance (its ending not yet taken)
    bool m_playingReplay = false;  // ... and that utterance is a replay
    bool m_speakerShown = false;   // the user list shows the speaker playing
    std::vector<uint8_t> m_sentFrames;
    std::time_t m_talkBegan = 0;
    int m_framesPerPacket = kLiveFramesPerPacket;

    // Live playback: the utterance on the floor.
    bool m_hasFloor = false;
    PartyID m_floor{};
    const PacketHeader* m_floorFirst = nullptr;  // its first packet while it waits to play
    int64_t m_floorDueMs = 0;                    // when that packet may begin to play
    int64_t m_floorLastMs = 0;                   // when its last packet came
    int64_t m_floorSpeechMs = 0;                 // its speech so far
    CUtterance m_floorHeard;                     // for the history, once it has ended
    uint64_t m_floorReplay = 0;                  // a replay on the floor
    // A speaker whose utterance was skipped on the floor: the rest of it is dropped as it comes,
    // and kept for the history.
    bool m_hasSkipped = false;
    PartyID m_skipped{};
    CUtterance m_skippedHeard;
    CPlayoutDelay m_playoutDelay;
    plat::CKitTimer m_liveTimer;
    PartyID m_playingSpeaker{};  // the speaker of the utterance playing (not a replay)
    bool m_speakerPlaying = false;
    std::string m_heardAfter;  // while the user talks over someone: who that is
    // The short cue the user hears on talking over someone, while playback is closed.
    std::unique_ptr<CCueStream> m_cueStream;
    CPreprocessor m_preprocessor;
    bool m_sending = false;      // the user's utterance is being sent
    bool m_talkOpen = true;      // Talk may be held (the session is joined, or has no server)
    bool m_heldByVoice = false;  // ... and voice activation holds it
    int m_voiceQuietMs = 0;      // recorded below the threshold since the voice last was above
};
