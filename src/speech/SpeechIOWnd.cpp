/*
 * Builds the speech module's panel (Talk and Skip buttons, four meters and a line naming who is
 * talking) and passes commands between it and the CSpeechIO that owns it. Button presses arrive in
 * OnCommand as command numbers and become calls on the owner. In the other direction the owner's
 * state comes in through setters: microphone level, sending lamp and floor text show at once,
 * while receiving and queue depth are only stored until the next timer tick draws them. Create
 * must succeed before the timer runs, and key text or Talk state set earlier is kept and used when
 * the controls are named.
 */
#include "speech/SpeechIOWnd.h"

#include <algorithm>
#include <bit>

#include "kit/ButtonBitmaps.h"
#include "kit/KitFactory.h"
#include "kit/KitStyle.h"
#include "os/Format.h"
#include "os/MessageBox.h"
#include "speech/SpeechIO.h"

SpeechIOWnd::SpeechIOWnd() = default;

// The tick and click handlers capture this, so they are detached before the members go. With
// m_timerId back at 0, OnTimer would also turn away a late tick.
SpeechIOWnd::~SpeechIOWnd() {
    m_timer.SetTickHandler(nullptr);
    m_timer.KillTimer();
    m_timerId = 0;
    if (m_skipButton) {
        m_skipButton->SetClickHandler(nullptr);
    }
}

// Returns false at the first control that cannot be made. What was created by then stays in the
// members until the destructor, and m_timerId stays 0.
bool SpeechIOWnd::Create(CSpeechIO* owner, plat::CKitWindow* parent, const plat::KitRect& windowAt,
                         const plat::KitRect& talkBtnAt, const plat::KitRect& skipBtnAt,
                         const plat::KitRect& micLevelAt, const plat::KitRect& sendAt,
                         const plat::KitRect& receiveAt, const plat::KitRect& queueAt) {
    m_owner = owner;
    // A child of the main view when there is one; otherwise a window of its own on the desktop.
    if (parent != nullptr) {
        m_window = parent->CreateChildWindow("SpeechIOWnd", windowAt, plat::kStyleVisible);
    } else {
        m_window = plat::CreatePopupWindow("SpeechIOWnd", windowAt, plat::kStyleVisible);
    }
    if (!m_window) {
        return false;
    }

    const unsigned buttonStyle = plat::kStyleVisible | plat::kStyleTabStop;
    if (!m_talkButton.Create(m_window.get(), "Talk", talkBtnAt, kTalkButtonId, buttonStyle,
                             [this](int command) { OnCommand(command); })) {
        return false;
    }
    if (!CreateButton(*m_talkButton.GetButton(), plat::kTalkUpBitmap, plat::kTalkDownBitmap)) {
        return false;
    }
    // Talk needs two commands because speech lasts as long as the button is held; Skip below sends
    // a single one per click.
    m_talkButton.SetCommands(kStartTalkingCommand, kStopTalkingCommand);

    m_skipButton = m_window->CreateBitmapButton("Skip", skipBtnAt, kSkipButtonId, buttonStyle);
    if (!m_skipButton || !CreateButton(*m_skipButton, plat::kSkipUpBitmap, plat::kSkipDownBitmap)) {
        return false;
    }
    m_skipButton->SetClickHandler([this] { OnCommand(kSkipSpeechCommand); });

    const plat::KitColor green = plat::KitRGB(0, 255, 0);
    if (!CreateMeter(m_micMeter, "Mic Level", micLevelAt, green)) {
        return false;
    }
    m_micMeter.SetMin(0);
    m_micMeter.SetMax(16);

    if (!CreateMeter(m_sendMeter, "Sending", sendAt, green)) {
        return false;
    }
    // A range of 0 to 1 turns the meter into a lamp: 0 is empty, 1 is full. The receiving meter
    // works the same way.
    m_sendMeter.SetMin(0);
    m_sendMeter.SetMax(1);
    m_sendMeter.SetValue(0);

    if (!CreateMeter(m_receiveMeter, "Receiving", receiveAt, plat::KitRGB(255, 0, 0))) {
        return false;
    }
    m_receiveMeter.SetMin(0);
    m_receiveMeter.SetMax(1);
    m_receiveMeter.SetValue(0);

    if (!CreateMeter(m_queueMeter, "Queue Depth", queueAt, plat::KitRGB(128, 128, 128))) {
        return false;
    }
    // Under the queue meter, to the window's right edge.
    const plat::KitRect floorAt{queueAt.left, queueAt.bottom + 6,
                                std::max(queueAt.right, windowAt.Width() - 8), queueAt.bottom + 26};
    m_floorLine =
        m_window->CreateEdit(floorAt, kFloorLineId, plat::kStyleVisible | plat::kStyleReadOnly);
    if (!m_floorLine) {
        return false;
    }

    NameControls();

    m_timer.SetTickHandler([this] { OnTimer(m_timerId); });
    if (!m_timer.SetTimer(kTimerPeriodMs)) {
        plat::MessageBox("Couldn't set timer");
        return false;
    }
    // Set only once the timer runs, since 0 means no timer to OnTimer. The tick handler reads the
    // member at each tick, so it sees this value although it was installed earlier.
    m_timerId = kTimerId;
    return true;
}

// Gives a button its up and pushed pictures, looked up by resource name, and its picture's size.
bool SpeechIOWnd::CreateButton(plat::CKitButton& button, int upPicture, int downPicture) {
    CBitmap up;
    CBitmap down;
    if (!plat::LoadBitmapResource(plat::Format("#%d", upPicture), &up) ||
        !plat::LoadBitmapResource(plat::Format("#%d", downPicture), &down)) {
        return false;
    }
    if (!button.SetBitmaps(up, down)) {
        return false;
    }
    button.SizeToContent();
    return true;
}

bool SpeechIOWnd::CreateMeter(CMeterWnd& meter, const char* name, const plat::KitRect& rect,
                              plat::KitColor barColor) {
    // The meters share one id, so they can be told apart only by their members, not by id.
    if (!meter.Create(m_window.get(), name, rect, kMeterId,
                      plat::kStyleVisible | plat::kStyleBorder)) {
        return false;
    }
    meter.SetBackColor(plat::KitRGB(255, 255, 255));
    meter.SetBarColor(barColor);
    return true;
}

std::string SpeechIOWnd::TalkLabel() const {
    return "Talk (hold " + m_talkKeyText + ")";
}

// Run again whenever the key text or the Talk state changes, as both show in the Talk button's
// texts. While Talk is closed its tooltip gives the reason instead of the label; the accessible
// name stays the label.
void SpeechIOWnd::NameControls() {
    if (plat::CKitButton* talk = m_talkButton.GetButton()) {
        talk->SetAccessibleName(TalkLabel());
        talk->SetToolTip(m_talkOpen ? TalkLabel() : m_talkWhyNot);
    }
    if (m_skipButton) {
        m_skipButton->SetAccessibleName("Skip");
        m_skipButton->SetToolTip("Skip the rest of the speech waiting to be played");
    }
    m_micMeter.SetAccessibleInfo("Microphone level", "Microphone level");
    m_sendMeter.SetAccessibleInfo("Sending", "Sending: lit while your speech goes out");
    m_receiveMeter.SetAccessibleInfo("Receiving", "Receiving: lit while speech arrives");
    m_queueMeter.SetAccessibleInfo("Speech waiting", "Speech waiting to be played");
    if (m_floorLine) {
        m_floorLine->SetAccessibleName("Who is talking");
        m_floorLine->SetToolTip("Who is talking now");
    }
}

void SpeechIOWnd::SetTalkKeyText(const std::string& keyText) {
    m_talkKeyText = keyText;
    NameControls();
}

// The state is stored before the button is checked, so a call ahead of Create still decides the
// tooltip that Create sets.
void SpeechIOWnd::SetTalkOpen(bool open, const std::string& whyNot) {
    plat::CKitButton* talk = m_talkButton.GetButton();
    m_talkOpen = open;
    m_talkWhyNot = whyNot;
    if (talk == nullptr) {
        return;
    }
    if (!open) {
        // Let go first, while the button still takes it; whatever holds it, talking ends.
        talk->HoldByKey(false);
        // Called directly as well, because voice activation can hold Talk without the button being
        // down.
        if (m_owner != nullptr) {
            m_owner->StopTalking();
        }
    }
    talk->Enable(open);
    NameControls();
}

// Works through the button, not the owner, and does nothing until Create has made the button.
void SpeechIOWnd::HoldTalk(bool down) {
    if (plat::CKitButton* talk = m_talkButton.GetButton()) {
        talk->HoldByKey(down);
    }
}

void SpeechIOWnd::LetGoOfTalk() {
    if (plat::CKitButton* talk = m_talkButton.GetButton()) {
        talk->LetGo();
    }
}

// Only the highest set bit counts: a mask of 4 shows level 3, and so does 5. This is why the
// meter's range is 0 to 16.
void SpeechIOWnd::SetMicLevel(uint16_t mask) {
    // The level is the number of bits needed to write the mask: 0 for 0, 16 with bit 15 set.
    m_micMeter.SetValue(std::bit_width(mask));
}

void SpeechIOWnd::SetFloorText(const std::string& text) {
    // Unchanged text is not written again, so callers may repeat it freely.
    if (m_floorLine && m_floorLine->GetWindowText() != text) {
        m_floorLine->SetWindowText(text);
    }
}

std::string SpeechIOWnd::GetFloorText() const {
    return m_floorLine ? m_floorLine->GetWindowText() : std::string();
}

void SpeechIOWnd::SetQueueDepth(int depth) {
    m_queueDepth = depth;
}

// Stays set until the next tick has shown it, so even a single short packet lights the lamp for a
// timer period.
void SpeechIOWnd::SetReceiving() {
    m_receiving = true;
}

void SpeechIOWnd::SetSending(bool on) {
    m_sendMeter.SetValue(on ? 1 : 0);
}

void SpeechIOWnd::OnCommand(int command) {
    if (m_owner == nullptr) {
        return;
    }
    switch (command) {
        case kStartTalkingCommand:
            m_owner->StartTalking();
            break;
        case kStopTalkingCommand:
            m_owner->StopTalking();
            break;
        case kSkipSpeechCommand:
            m_owner->SkipSpeech();
            break;
        default:
            break;
    }
}

// Clearing the flag after showing it makes the lamp go out one tick later unless SetReceiving is
// called again in between. Queue depth is not cleared: it holds until the owner sets another.
void SpeechIOWnd::OnTimer(int timerId) {
    if (timerId == 0 || timerId != m_timerId) {
        return;
    }
    m_receiveMeter.SetValue(m_receiving ? 1 : 0);
    m_receiving = false;
    m_queueMeter.SetValue(m_queueDepth);
}
