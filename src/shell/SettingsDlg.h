// CSettingsDlg: the Settings dialog (Edit > Settings..., Ctrl+,): the nickname and avatar id,
// the sound devices with the microphone's gain (and a live level meter) and the loudspeaker's
// volume (and a test tone), the talk key and whether it works while another window is active,
// reconnecting, the join and leave lines of the transcript and the tone at the start of speech.
// It only shows and edits a ClientSettings value: m_settings is written into the controls when
// the dialog opens and read back from them when the user presses OK; Cancel leaves it as it was.
// Ownership: made on the stack by the command that runs it, with the main view as its parent.
// Threading: main thread only.
#pragma once

#include <QDialog>
#include <QTimer>
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "sound/SoundCheck.h"
#include "speech/SpeechSettings.h"

class QCheckBox;
class QComboBox;
class QKeySequenceEdit;
class QLabel;
class QLineEdit;
class QListWidget;
class QProgressBar;
class QDialogButtonBox;
class QPushButton;
class QScrollArea;
class QSlider;

// Everything the dialog edits.
struct ClientSettings {
    std::string nickName;
    uint32_t avatarStamp = 0;  // the avatar id's second and third numbers
    uint32_t avatarSerial = 0;
    SpeechSettings speech;
    std::string talkKey = "Ctrl+Space";  // a key sequence in Qt's portable text
    bool talkKeyGlobal = false;
    bool reconnect = true;
    bool joinLeaveLines = true;
    bool textNotifications = true;
    // The servers trusted by their certificate's fingerprint (key "host:port", fingerprint);
    // after an OK, those the user did not forget.
    std::vector<std::pair<std::string, std::string>> knownServers;
    bool operator==(const ClientSettings&) const = default;
};

class CSettingsDlg : public QDialog {
public:
    static constexpr const char* kSystemDefault = "System default";

    explicit CSettingsDlg(QWidget* parent);
    ~CSettingsDlg() override;

    // Runs the dialog in its own loop. True when the user pressed OK; m_settings then holds what
    // the controls show, otherwise it is left as it was.
    bool DoModal();

    // Sizes the dialog to at most available pixels high: the groups scroll inside it when they
    // need more, OK and Cancel stay in view. DoModal does this for the screen it opens on.
    void FitHeight(int available);

    // A fresh avatar id's two numbers (from 1 to 2^31 - 1 each).
    static void MakeAvatarNumbers(uint32_t& stamp, uint32_t& serial);

    QLineEdit* GetNickNameEdit() const { return m_nickName; }
    QComboBox* GetInputDevice() const { return m_inputDevice; }
    QComboBox* GetOutputDevice() const { return m_outputDevice; }
    QSlider* GetInputGain() const { return m_inputGain; }
    QSlider* GetOutputVolume() const { return m_outputVolume; }
    QCheckBox* GetSpeechCue() const { return m_speechCue; }
    QCheckBox* GetNoiseSuppression() const { return m_noiseSuppression; }
    QCheckBox* GetVoiceActivation() const { return m_voiceActivation; }
    QPushButton* GetNewIdButton() const { return m_newId; }

    // The settings the dialog shows, and after an OK what the user chose.
    const ClientSettings& GetSettings() const { return m_settings; }
    void SetSettings(const ClientSettings& settings) { m_settings = settings; }

private:
    ClientSettings m_settings;
    void ToControls();
    void FromControls();
    void FillDevices(QComboBox* box, bool isOutput, const std::string& chosen);
    static std::string ChosenDevice(const QComboBox* box);
    void ShowAvatarId();
    void RestartMeter();
    void OnMeterTick();
    void OnTest();

    uint32_t m_stamp = 0;
    uint32_t m_serial = 0;
    QLineEdit* m_nickName = nullptr;
    QLabel* m_avatarId = nullptr;
    QPushButton* m_newId = nullptr;
    QComboBox* m_inputDevice = nullptr;
    QComboBox* m_outputDevice = nullptr;
    QSlider* m_inputGain = nullptr;
    QProgressBar* m_micMeter = nullptr;
    QSlider* m_outputVolume = nullptr;
    QPushButton* m_test = nullptr;
    QKeySequenceEdit* m_talkKey = nullptr;
    QCheckBox* m_talkKeyGlobal = nullptr;
    QCheckBox* m_reconnect = nullptr;
    QCheckBox* m_joinLeave = nullptr;
    QCheckBox* m_textNotifications = nullptr;
    QListWidget* m_knownServers = nullptr;
    QCheckBox* m_speechCue = nullptr;
    QCheckBox* m_noiseSuppression = nullptr;
    QCheckBox* m_autoGain = nullptr;
    QCheckBox* m_voiceActivation = nullptr;
    QSlider* m_voiceThreshold = nullptr;
    QScrollArea* m_scroll = nullptr;
    QDialogButtonBox* m_buttons = nullptr;
    QTimer m_meterTimer;
    plat::CSoundCheck m_soundCheck;
};
