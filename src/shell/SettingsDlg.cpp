/*
 * Builds the settings form and moves values between it and a ClientSettings object. ToControls
 * fills the widgets before the dialog runs and FromControls reads them back after OK, so a
 * cancelled dialog leaves the stored settings alone. While it is open, a timer draws the
 * microphone level and the test button plays a tone, both using the controls' current values
 * rather than the saved ones. The dialog itself saves nothing; its caller reads the result and
 * applies it.
 */
#include "shell/SettingsDlg.h"

#include <QCheckBox>
#include <QComboBox>
#include <QDialogButtonBox>
#include <QFormLayout>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QKeySequenceEdit>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QProgressBar>
#include <QPushButton>
#include <QScreen>
#include <QScrollArea>
#include <QScrollBar>
#include <QSlider>
#include <QVBoxLayout>
#include <algorithm>
#include <random>

#include "lang/SessionFile.h"
#include "os/ModalScope.h"
#include "sound/SoundDevice.h"
#include "speech/SampleGain.h"

namespace {

// Shared by the gain and volume sliders, so both have the same range and tick marks.
QSlider* PercentSlider(QWidget* parent, const char* name) {
    auto* slider = new QSlider(Qt::Horizontal, parent);
    slider->setObjectName(QString::fromUtf8(name));
    slider->setRange(0, SpeechSettings::kMaxPercent);
    slider->setPageStep(10);
    slider->setTickInterval(50);
    slider->setTickPosition(QSlider::TicksBelow);
    return slider;
}

// A slider with its value in percent beside it.
QWidget* WithPercent(QSlider* slider, QWidget* extra) {
    // The row has no parent here; the form layout that receives it adopts it, and the row's own
    // layout takes over the slider and the extra widget in the same way.
    auto* row = new QWidget;
    auto* layout = new QHBoxLayout(row);
    layout->setContentsMargins(0, 0, 0, 0);
    auto* value = new QLabel(row);
    // Reserves the width of a three-digit value, so the slider does not change length while it is
    // dragged from, say, 90 to 110.
    value->setMinimumWidth(value->fontMetrics().horizontalAdvance(QStringLiteral("200 %")));
    // The label is the connection's context object, so Qt drops the connection when the label is
    // destroyed and the captured pointer is not used after that.
    QObject::connect(slider, &QSlider::valueChanged, value,
                     [value](int percent) { value->setText(QStringLiteral("%1 %").arg(percent)); });
    layout->addWidget(slider, 1);
    layout->addWidget(value);
    if (extra != nullptr) {
        layout->addWidget(extra);
    }
    return row;
}

}  // namespace

CSettingsDlg::CSettingsDlg(QWidget* parent) : QDialog(parent) {
    setWindowTitle(QStringLiteral("Settings"));
    setObjectName(QStringLiteral("Settings"));
    auto* layout = new QVBoxLayout(this);
    // The groups scroll when the screen is too short for them all (a display scale of 2 on a
    // small screen); OK and Cancel stay below them, always in view.
    auto* content = new QWidget;
    auto* contentLayout = new QVBoxLayout(content);
    contentLayout->setContentsMargins(0, 0, 0, 0);
    m_scroll = new QScrollArea(this);
    m_scroll->setObjectName(QStringLiteral("groups"));
    m_scroll->setFrameShape(QFrame::NoFrame);
    m_scroll->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    m_scroll->setWidgetResizable(true);

    auto* you = new QGroupBox(QStringLiteral("You"), content);
    auto* youForm = new QFormLayout(you);
    m_nickName = new QLineEdit(you);
    m_nickName->setObjectName(QStringLiteral("nickName"));
    // Caps the name at the token length of the session file, since the name is later written
    // there.
    m_nickName->setMaxLength(CSessionFile::kMaxTokenChars);
    youForm->addRow(QStringLiteral("&Nickname:"), m_nickName);
    auto* idRow = new QWidget(you);
    auto* idLayout = new QHBoxLayout(idRow);
    idLayout->setContentsMargins(0, 0, 0, 0);
    m_avatarId = new QLabel(idRow);
    m_avatarId->setObjectName(QStringLiteral("avatarId"));
    m_avatarId->setTextInteractionFlags(Qt::TextSelectableByMouse);
    m_newId = new QPushButton(QStringLiteral("New &id"), idRow);
    m_newId->setObjectName(QStringLiteral("newId"));
    // Push buttons in a QDialog are auto-default, so Enter could press this one when it has the
    // focus. Turning that off here, and on Test and Forget, keeps Enter for OK.
    m_newId->setAutoDefault(false);
    m_newId->setToolTip(QStringLiteral("Give your avatar a fresh id (the others see a new user)"));
    idLayout->addWidget(m_avatarId, 1);
    idLayout->addWidget(m_newId);
    youForm->addRow(QStringLiteral("Avatar id:"), idRow);
    connect(m_newId, &QPushButton::clicked, this, [this] {
        // The new numbers go to the members and the label alone. They reach the settings through
        // FromControls, so Cancel discards them.
        MakeAvatarNumbers(m_stamp, m_serial);
        ShowAvatarId();
    });
    contentLayout->addWidget(you);

    auto* sound = new QGroupBox(QStringLiteral("Sound"), content);
    auto* soundForm = new QFormLayout(sound);
    m_inputDevice = new QComboBox(sound);
    m_inputDevice->setObjectName(QStringLiteral("inputDevice"));
    soundForm->addRow(QStringLiteral("&Microphone:"), m_inputDevice);
    m_inputGain = PercentSlider(sound, "inputGain");
    soundForm->addRow(QStringLiteral("Microphone &gain:"), WithPercent(m_inputGain, nullptr));
    m_micMeter = new QProgressBar(sound);
    m_micMeter->setObjectName(QStringLiteral("micMeter"));
    // Full scale for 16-bit samples: the lowest one, -32768, has this magnitude.
    m_micMeter->setRange(0, 32768);
    m_micMeter->setTextVisible(false);
    m_micMeter->setMaximumHeight(m_micMeter->fontMetrics().height() / 2 + 4);
    soundForm->addRow(QStringLiteral("Level:"), m_micMeter);
    m_noiseSuppression = new QCheckBox(QStringLiteral("Suppress n&oise"), sound);
    m_noiseSuppression->setObjectName(QStringLiteral("noiseSuppression"));
    soundForm->addRow(m_noiseSuppression);
    m_autoGain = new QCheckBox(QStringLiteral("Automatic gain &control"), sound);
    m_autoGain->setObjectName(QStringLiteral("autoGain"));
    soundForm->addRow(m_autoGain);
    m_voiceActivation =
        new QCheckBox(QStringLiteral("Talk wh&en I speak (instead of holding Talk)"), sound);
    m_voiceActivation->setObjectName(QStringLiteral("voiceActivation"));
    soundForm->addRow(m_voiceActivation);
    // The threshold in percent of full scale, under the level meter of the same scale.
    m_voiceThreshold = new QSlider(Qt::Horizontal, sound);
    m_voiceThreshold->setObjectName(QStringLiteral("voiceThreshold"));
    // Starts at 1, so a threshold of zero, which any sound would pass, cannot be chosen.
    m_voiceThreshold->setRange(1, 100);
    m_voiceThreshold->setPageStep(5);
    m_voiceThreshold->setToolTip(
        QStringLiteral("Speech above this level (the meter above) starts talking"));
    soundForm->addRow(QStringLiteral("Voice t&hreshold:"), WithPercent(m_voiceThreshold, nullptr));
    m_outputDevice = new QComboBox(sound);
    m_outputDevice->setObjectName(QStringLiteral("outputDevice"));
    soundForm->addRow(QStringLiteral("&Speaker:"), m_outputDevice);
    m_outputVolume = PercentSlider(sound, "outputVolume");
    m_test = new QPushButton(QStringLiteral("&Test"), sound);
    m_test->setObjectName(QStringLiteral("test"));
    m_test->setAutoDefault(false);
    m_test->setToolTip(QStringLiteral("Play a short tone on the chosen speaker"));
    soundForm->addRow(QStringLiteral("&Volume:"), WithPercent(m_outputVolume, m_test));
    m_speechCue =
        new QCheckBox(QStringLiteral("Play a short tone when someone starts &speaking"), sound);
    m_speechCue->setObjectName(QStringLiteral("speechCue"));
    soundForm->addRow(m_speechCue);
    contentLayout->addWidget(sound);
    connect(m_test, &QPushButton::clicked, this, [this] { OnTest(); });
    // Picking another microphone moves the meter to it at once. ToControls has to block this
    // signal while it fills the box.
    connect(m_inputDevice, &QComboBox::currentIndexChanged, this, [this] { RestartMeter(); });

    auto* talk = new QGroupBox(QStringLiteral("Talking and the session"), content);
    auto* talkForm = new QFormLayout(talk);
    m_talkKey = new QKeySequenceEdit(talk);
    m_talkKey->setObjectName(QStringLiteral("talkKey"));
    talkForm->addRow(QStringLiteral("Talk &key:"), m_talkKey);
    m_talkKeyGlobal =
        new QCheckBox(QStringLiteral("Talk key works while another &window is active"), talk);
    m_talkKeyGlobal->setObjectName(QStringLiteral("talkKeyGlobal"));
    talkForm->addRow(m_talkKeyGlobal);
    m_reconnect = new QCheckBox(QStringLiteral("&Reconnect when the connection is lost"), talk);
    m_reconnect->setObjectName(QStringLiteral("reconnect"));
    talkForm->addRow(m_reconnect);
    m_joinLeave =
        new QCheckBox(QStringLiteral("Show &join and leave lines in the transcript"), talk);
    m_joinLeave->setObjectName(QStringLiteral("joinLeaveLines"));
    talkForm->addRow(m_joinLeave);
    m_textNotifications = new QCheckBox(
        QStringLiteral("&Notify me of text that comes while MERVOX is in the background"), talk);
    m_textNotifications->setObjectName(QStringLiteral("textNotifications"));
    talkForm->addRow(m_textNotifications);
    contentLayout->addWidget(talk);

    // The servers trusted by their fingerprint; one forgotten here is asked about again at the
    // next contact (the way to accept an operator's new certificate).
    auto* known = new QGroupBox(QStringLiteral("Remembered servers"), content);
    auto* knownLayout = new QVBoxLayout(known);
    m_knownServers = new QListWidget(known);
    m_knownServers->setObjectName(QStringLiteral("knownServers"));
    m_knownServers->setToolTip(
        QStringLiteral("Servers trusted by the SHA-256 fingerprint of their certificate"));
    knownLayout->addWidget(m_knownServers);
    auto* forget = new QPushButton(QStringLiteral("&Forget"), known);
    forget->setObjectName(QStringLiteral("forgetServer"));
    forget->setAutoDefault(false);
    forget->setToolTip(QStringLiteral("Forget the chosen server's fingerprint"));
    knownLayout->addWidget(forget, 0, Qt::AlignRight);
    // takeItem hands the item over to the caller, hence the delete. With no row chosen currentRow
    // is -1, takeItem returns null and the delete does nothing. The server leaves the list here;
    // its fingerprint is forgotten after OK, when the caller compares the lists.
    connect(forget, &QPushButton::clicked, this,
            [this] { delete m_knownServers->takeItem(m_knownServers->currentRow()); });
    contentLayout->addWidget(known);
    // Given to the scroll area once its layout is filled; from here the scroll area owns content
    // and the groups in it.
    m_scroll->setWidget(content);
    layout->addWidget(m_scroll, 1);

    auto* buttons = new QDialogButtonBox(QDialogButtonBox::Ok | QDialogButtonBox::Cancel, this);
    m_buttons = buttons;
    buttons->button(QDialogButtonBox::Ok)->setObjectName(QStringLiteral("1"));
    buttons->button(QDialogButtonBox::Cancel)->setObjectName(QStringLiteral("2"));
    connect(buttons, &QDialogButtonBox::accepted, this, &QDialog::accept);
    connect(buttons, &QDialogButtonBox::rejected, this, &QDialog::reject);
    layout->addWidget(buttons);

    // Twenty updates a second. DoModal starts the timer, so a dialog that is built but not run
    // does not tick.
    m_meterTimer.setInterval(50);
    connect(&m_meterTimer, &QTimer::timeout, this, [this] { OnMeterTick(); });
}

CSettingsDlg::~CSettingsDlg() {
    m_meterTimer.stop();
}

// Draws both halves of an avatar id straight from the system's random source. The range leaves out
// 0 and keeps the top bit clear, so the numbers also fit a signed 32-bit integer.
void CSettingsDlg::MakeAvatarNumbers(uint32_t& stamp, uint32_t& serial) {
    std::random_device device;
    std::uniform_int_distribution<uint32_t> number(1, 0x7FFFFFFFu);
    stamp = number(device);
    serial = number(device);
}

void CSettingsDlg::ShowAvatarId() {
    m_avatarId->setText(QStringLiteral("%1.%2").arg(m_stamp).arg(m_serial));
}

// Fills a device box with the system default first. The visible text and the attached data differ
// on purpose: the data is the plain device name, or empty for the default, and it is what
// ChosenDevice returns. If "USB Mic" is chosen but unplugged, the box shows "USB Mic (not
// present)" while its data stays "USB Mic", so pressing OK does not alter the setting.
void CSettingsDlg::FillDevices(QComboBox* box, bool isOutput, const std::string& chosen) {
    box->clear();
    box->addItem(QString::fromUtf8(kSystemDefault), QString());
    bool listed = chosen.empty();
    for (const std::string& name : plat::ListSoundDeviceNames(isOutput)) {
        box->addItem(QString::fromStdString(name), QString::fromStdString(name));
        listed = listed || name == chosen;
    }
    // A chosen device that is not there now stays chosen: it may come back.
    if (!listed) {
        box->addItem(QString::fromStdString(chosen) + QStringLiteral(" (not present)"),
                     QString::fromStdString(chosen));
    }
    // findData gives -1 when nothing matches; the max turns that into row 0, the system default,
    // instead of an empty selection.
    box->setCurrentIndex(std::max(0, box->findData(QString::fromStdString(chosen))));
}

std::string CSettingsDlg::ChosenDevice(const QComboBox* box) {
    return box->currentData().toString().toStdString();
}

// Copies the stored settings into the widgets. It runs before FitHeight, because device names and
// list entries affect the size the groups ask for.
void CSettingsDlg::ToControls() {
    const ClientSettings& s = m_settings;
    m_nickName->setText(QString::fromStdString(s.nickName));
    m_stamp = s.avatarStamp;
    m_serial = s.avatarSerial;
    ShowAvatarId();
    {
        // Clearing and refilling the box changes its current index, and each change would reopen
        // the microphone through RestartMeter. DoModal opens the meter once afterwards. The
        // speaker box needs no blocker, as nothing listens to its index.
        const QSignalBlocker blocker(m_inputDevice);
        FillDevices(m_inputDevice, false, s.speech.inputDevice);
    }
    FillDevices(m_outputDevice, true, s.speech.outputDevice);
    m_inputGain->setValue(s.speech.inputGain);
    m_outputVolume->setValue(s.speech.outputVolume);
    m_speechCue->setChecked(s.speech.speechCue);
    m_noiseSuppression->setChecked(s.speech.noiseSuppression);
    m_autoGain->setChecked(s.speech.autoGain);
    m_voiceActivation->setChecked(s.speech.voiceActivation);
    m_voiceThreshold->setValue(s.speech.voiceThreshold);
    // Portable text is the same in every language and on every platform, so the key is read here
    // and written in FromControls in that form.
    m_talkKey->setKeySequence(
        QKeySequence::fromString(QString::fromStdString(s.talkKey), QKeySequence::PortableText));
    m_talkKeyGlobal->setChecked(s.talkKeyGlobal);
    m_reconnect->setChecked(s.reconnect);
    m_joinLeave->setChecked(s.joinLeaveLines);
    m_textNotifications->setChecked(s.textNotifications);
    m_knownServers->clear();
    for (const auto& [key, fingerprint] : s.knownServers) {
        auto* item = new QListWidgetItem(QString::fromStdString(key + "  " + fingerprint));
        // The key and fingerprint are kept apart from the displayed text, so FromControls can
        // rebuild the exact pair without parsing it. The caller compares whole pairs, and a
        // changed one would look like a server that was removed.
        item->setData(Qt::UserRole, QString::fromStdString(key));
        item->setData(Qt::UserRole + 1, QString::fromStdString(fingerprint));
        m_knownServers->addItem(item);
    }
}

// Overwrites the stored settings with what the widgets show. It assigns field by field into the
// same object, so a sound setting that has no control here keeps its loaded value.
void CSettingsDlg::FromControls() {
    ClientSettings& s = m_settings;
    // Surrounding blanks are removed, so a name of spaces alone arrives as empty and is refused by
    // the caller.
    s.nickName = m_nickName->text().trimmed().toStdString();
    s.avatarStamp = m_stamp;
    s.avatarSerial = m_serial;
    s.speech.inputDevice = ChosenDevice(m_inputDevice);
    s.speech.outputDevice = ChosenDevice(m_outputDevice);
    s.speech.inputGain = m_inputGain->value();
    s.speech.outputVolume = m_outputVolume->value();
    s.speech.speechCue = m_speechCue->isChecked();
    s.speech.noiseSuppression = m_noiseSuppression->isChecked();
    s.speech.autoGain = m_autoGain->isChecked();
    s.speech.voiceActivation = m_voiceActivation->isChecked();
    s.speech.voiceThreshold = m_voiceThreshold->value();
    s.talkKey = m_talkKey->keySequence().toString(QKeySequence::PortableText).toStdString();
    s.talkKeyGlobal = m_talkKeyGlobal->isChecked();
    s.reconnect = m_reconnect->isChecked();
    s.joinLeaveLines = m_joinLeave->isChecked();
    s.textNotifications = m_textNotifications->isChecked();
    s.knownServers.clear();
    for (int row = 0; row < m_knownServers->count(); ++row) {
        const QListWidgetItem* item = m_knownServers->item(row);
        s.knownServers.emplace_back(item->data(Qt::UserRole).toString().toStdString(),
                                    item->data(Qt::UserRole + 1).toString().toStdString());
    }
}

// Points the level meter at the microphone now chosen, both when the dialog opens and when the
// choice changes. A device that will not open leaves the bar greyed out.
void CSettingsDlg::RestartMeter() {
    m_soundCheck.OpenMeter(ChosenDevice(m_inputDevice));
    m_micMeter->setEnabled(m_soundCheck.IsMeterOpen());
    // Without the reset the last level of the previous microphone would fade out as if it came
    // from the new one.
    m_micMeter->setValue(0);
}

void CSettingsDlg::OnMeterTick() {
    if (!m_soundCheck.IsMeterOpen()) {
        return;
    }
    // The level as the others would get it: with the gain set here.
    const int peak = m_soundCheck.TakePeak() * GainFromPercent(m_inputGain->value()) / kUnityGain;
    // Falls back slowly, rises at once, as a level meter does.
    m_micMeter->setValue(std::min(32768, std::max(peak, m_micMeter->value() * 3 / 4)));
}

void CSettingsDlg::OnTest() {
    std::vector<int16_t> tone = MakeToneSamples(4000, 660, 8000);  // half a second
    // Uses the slider's position, so the user hears the volume being tried, not the one saved.
    ApplyGain(tone.data(), static_cast<int>(tone.size()), GainFromPercent(m_outputVolume->value()));
    if (!m_soundCheck.PlayTone(ChosenDevice(m_outputDevice), tone)) {
        m_test->setToolTip(QStringLiteral("The speaker could not be opened"));
    }
}

// Sizes the dialog for a given height, letting the groups scroll when they do not fit. Suppose 700
// is available and the margins, spacing and buttons take 60: the room is 640. Groups wanting 900
// then scroll within 640 and the dialog is 700 high; groups wanting 500 are shown whole in a
// dialog of 560.
void CSettingsDlg::FitHeight(int available) {
    QWidget* content = m_scroll->widget();
    const QSize wanted = content->sizeHint();
    const QMargins margins = layout()->contentsMargins();
    const int around =
        margins.top() + margins.bottom() + layout()->spacing() + m_buttons->sizeHint().height();
    // The floor of four text lines keeps the scroll area usable when the available height is tiny
    // or even smaller than the buttons need.
    const int room = std::max(available - around, 4 * fontMetrics().height());
    const bool scrolls = wanted.height() > room;
    // Horizontal scrolling is off, so the vertical bar needs width of its own; otherwise it would
    // cover the right edge of the groups.
    const int bar = scrolls ? m_scroll->verticalScrollBar()->sizeHint().width() : 0;
    m_scroll->setMinimumSize(wanted.width() + bar, std::min(wanted.height(), room));
    // Stops the area from growing past its contents when the user stretches the dialog.
    m_scroll->setMaximumHeight(wanted.height());
    // The scroll area's own size hint is no guide: the dialog takes what the groups leave.
    layout()->activate();
    // The width comes from the layout, which had to be activated first to take in the minimum size
    // just set.
    resize(sizeHint().width(), std::min(wanted.height(), room) + around);
}

// Runs the dialog once, from filling the controls to reading them back. The controls must be
// filled before the height is fitted and before the meter opens, since both depend on them.
// Returns true after OK, with the stored settings updated.
bool CSettingsDlg::DoModal() {
    ToControls();
    // As tall as the groups want, or as the screen's free area allows (less room for a title
    // bar), whichever is less.
    constexpr int kTitleBar = 40;
    // The parent's screen is preferred, because the dialog has not been shown yet and should fit
    // the screen its parent is on.
    const QWidget* near = parentWidget() != nullptr ? parentWidget() : this;
    const QScreen* screen = near->screen();
    // With no screen to ask, the height passed is what the groups want plus 200 for the margins
    // and buttons.
    FitHeight(screen != nullptr ? screen->availableGeometry().height() - kTitleBar
                                : m_scroll->widget()->sizeHint().height() + 200);
    m_nickName->setFocus();
    RestartMeter();
    m_meterTimer.start();
    int result = QDialog::Rejected;
    {
        plat::CModalScope modal;
        result = exec();
    }
    // Cleanup comes before the result is looked at, so Cancel releases the microphone and ends a
    // test tone just as OK does. The timer stops first, so no tick follows the closing of the
    // meter.
    m_meterTimer.stop();
    m_soundCheck.CloseMeter();
    m_soundCheck.StopTone();
    if (result != QDialog::Accepted) {
        return false;
    }
    FromControls();
    return true;
}
