// SpeechIOWnd: the speech module's window: the Talk button (control 104, hold to talk: commands
// 105 down and 106 up), the Skip button (control 107, command 107) and four bar meters (control
// 108 each, found by their window texts "Mic Level", "Sending", "Receiving" and "Queue Depth").
// It turns button actions into the module's commands and shows what the module reports: the
// microphone level and the Sending lamp at once, the Receiving lamp and the queue depth at each
// tick of its 300 ms timer, and in a line under the queue meter (control 109) who has the floor
// ("NICKNAME is talking", "you will be heard after NICKNAME"). It has no speech logic of its own
// and draws nothing itself.
// Ownership: owned by its CSpeechIO (m_owner, not owned here); owns its kit window, its buttons,
// meters and timer, which go with it. Threading: main thread only.
#pragma once

#include <cstdint>
#include <memory>
#include <string>

#include "kit/Bitmap.h"
#include "kit/KitButton.h"
#include "kit/KitEdit.h"
#include "kit/KitRect.h"
#include "kit/KitTimer.h"
#include "kit/KitWindow.h"
#include "speech/MeterWnd.h"
#include "speech/PushButton.h"

class CSpeechIO;

class SpeechIOWnd {
public:
    static constexpr int kTalkButtonId = 104;
    static constexpr int kSkipButtonId = 107;
    static constexpr int kMeterId = 108;
    static constexpr int kFloorLineId = 109;
    static constexpr int kStartTalkingCommand = 105;
    static constexpr int kStopTalkingCommand = 106;
    static constexpr int kSkipSpeechCommand = 107;
    static constexpr int kTimerId = 6;
    static constexpr int kTimerPeriodMs = 300;

    SpeechIOWnd();
    ~SpeechIOWnd();  // the timer stops and the controls go before the window
    SpeechIOWnd(const SpeechIOWnd&) = delete;
    SpeechIOWnd& operator=(const SpeechIOWnd&) = delete;

    // Makes the window at windowAt as a child of parent (a top-level window when parent is null),
    // its buttons and meters at their rectangles (in the window's client coordinates; the buttons
    // take the sizes of their pictures) and starts the timer. False at the first step that fails;
    // a timer that cannot be started is shown as "Couldn't set timer".
    bool Create(CSpeechIO* owner, plat::CKitWindow* parent, const plat::KitRect& windowAt,
                const plat::KitRect& talkBtnAt, const plat::KitRect& skipBtnAt,
                const plat::KitRect& micLevelAt, const plat::KitRect& sendAt,
                const plat::KitRect& receiveAt, const plat::KitRect& queueAt);

    // What the module reports. The level mask's bit length (0 .. 16) is shown at once; the depth
    // and an arrival of speech at the next tick; the Sending lamp at once.
    void SetMicLevel(uint16_t mask);
    void SetQueueDepth(int depth);
    void SetReceiving();
    void SetSending(bool on);
    // The line that says who has the floor; empty when nobody has.
    void SetFloorText(const std::string& text);
    std::string GetFloorText() const;

    // Opens Talk, or closes it (greyed, whyNot its tip), letting go of it first when held.
    void SetTalkOpen(bool open, const std::string& whyNot);
    bool IsTalkOpen() const { return m_talkOpen; }
    // The talk key as the user reads it ("Ctrl+Space"), named in Talk's tip and accessible name.
    void SetTalkKeyText(const std::string& keyText);
    // The talk key went down (true) or up: Talk is held as a key holds it, with the same
    // commands and picture as the pointer's.
    void HoldTalk(bool down);
    // Talk comes up whatever holds it (the pointer or the key): talking could not start.
    void LetGoOfTalk();

    // A command from a button: 105 starts talking, 106 stops, 107 skips; others are ignored.
    void OnCommand(int command);
    // A timer tick; only the window's own timer (m_timerId) is handled.
    void OnTimer(int timerId);

    plat::CKitWindow* GetWindow() const { return m_window.get(); }
    CPushButton& GetTalkButton() { return m_talkButton; }
    plat::CKitButton* GetSkipButton() const { return m_skipButton.get(); }
    CMeterWnd& GetMicMeter() { return m_micMeter; }
    CMeterWnd& GetSendMeter() { return m_sendMeter; }
    CMeterWnd& GetReceiveMeter() { return m_receiveMeter; }
    CMeterWnd& GetQueueMeter() { return m_queueMeter; }
    plat::CKitTimer& GetTimer() { return m_timer; }
    int GetTimerId() const { return m_timerId; }
    int GetQueueDepth() const { return m_queueDepth; }

    // The speech module the window belongs to (not owned).
    CSpeechIO* GetOwner() const { return m_owner; }

private:
    CSpeechIO* m_owner = nullptr;
    bool CreateButton(plat::CKitButton& button, int upPicture, int downPicture);
    bool CreateMeter(CMeterWnd& meter, const char* name, const plat::KitRect& rect,
                     plat::KitColor barColor);
    // Tips and screen-reader names of the buttons and meters.
    void NameControls();
    std::string TalkLabel() const;

    std::string m_talkKeyText = "Ctrl+Space";
    std::string m_talkWhyNot;
    bool m_talkOpen = true;

    int m_timerId = 0;
    int m_queueDepth = 0;
    bool m_receiving = false;
    // Declared before the controls, so that the controls go first.
    std::unique_ptr<plat::CKitWindow> m_window;
    CPushButton m_talkButton;
    std::unique_ptr<plat::CKitButton> m_skipButton;
    CMeterWnd m_micMeter;
    CMeterWnd m_sendMeter;
    CMeterWnd m_receiveMeter;
    CMeterWnd m_queueMeter;
    std::unique_ptr<plat::CKitEdit> m_floorLine;
    plat::CKitTimer m_timer;
};
