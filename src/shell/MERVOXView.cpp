/*
 * Shows the session's background and connects the host it owns with the rest of the client: link,
 * recorder, transcript, talk key, settings and window title. OnCreate starts the host and then
 * hangs callbacks on its session and modules; those callbacks lead back here to change the title,
 * ask the user or record a line. Modules are looked up through the client session each time they
 * are needed, so no pointer to one is kept here. The destructor takes the callbacks off again
 * before the host shuts down.
 */
#include "shell/MERVOXView.h"

#include <QImage>
#include <QPaintEvent>
#include <QPainter>
#include <QTimer>
#include <algorithm>
#include <cmath>

#include <QDir>
#include <QFileDialog>
#include <QTreeWidget>

#include "host/Secure.h"
#include "kit/Bitmap.h"
#include "kit/Palette.h"
#include "kit/qt/QtDesignArea.h"
#include "kit/qt/QtWindow.h"
#include "modules/TextIO.h"
#include "modules/TextIOWnd.h"
#include "os/FileStore.h"
#include "os/Format.h"
#include "os/LocalTime.h"
#include "os/ModalScope.h"
#include "session/Location.h"
#include "session/Party.h"
#include "session/Session.h"
#include "shell/GoToUrlDlg.h"
#include "shell/MERVOXApp.h"
#include "shell/PasswordDlg.h"
#include "shell/SettingsCommand.h"
#include "shell/SpeechHistoryDlg.h"
#include "shell/SplashWnd.h"
#include "shell/TalkKey.h"
#include "shell/TextNotifier.h"
#include "shell/UserListMenu.h"
#include "speech/SessionRecorder.h"
#include "speech/SpeechIO.h"
#include "speech/SpeechIOWnd.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QMessageBox>
#include <QPushButton>

CMERVOXView::CMERVOXView(CMERVOXApp& app, plat::CKitFrame* frame, QWidget* parent)
    : QWidget(parent), m_app(app), m_frame(frame) {
    setObjectName(QStringLiteral("view"));
    const double smallest = SmallestScaleAt(devicePixelRatioF());
    // Rounded up, so that the smallest window still holds the whole design at the smallest scale.
    setMinimumSize(static_cast<int>(std::ceil(kDesignWidth * smallest)),
                   static_cast<int>(std::ceil(kDesignHeight * smallest)));
    plat::CQtDesignArea::Fit(this, QSize(kDesignWidth, kDesignHeight));
}

// A higher device pixel ratio allows a smaller scale, since the same scale covers more physical
// pixels: going from ratio 1 to 2 halves the quotient. The result stays between kSmallestScale and
// 1.0, and a ratio of zero or less counts as 1, which also avoids a division by zero.
double CMERVOXView::SmallestScaleAt(double ratio) {
    if (ratio <= 0) {
        ratio = 1;
    }
    return std::clamp(kSmallestShownScale / ratio, kSmallestScale, 1.0);
}

double CMERVOXView::GetDesignScale() const {
    return plat::CQtDesignArea::ScaleOf(this);
}

QRect CMERVOXView::GetDesignArea() const {
    return plat::CQtDesignArea::ToArea(this, QRect(0, 0, kDesignWidth, kDesignHeight));
}

void CMERVOXView::resizeEvent(QResizeEvent* event) {
    QWidget::resizeEvent(event);
    // The fit depends on the widget's size, so it is done again here, and the background is
    // redrawn at the new scale.
    plat::CQtDesignArea::Fit(this, QSize(kDesignWidth, kDesignHeight));
    update();
}

CMERVOXView::~CMERVOXView() {
    // No idle call may reach the host once its shutdown has begun.
    if (m_app.GetHost() == &m_host) {
        m_app.SetHost(nullptr);
    }
    // The talk key's callback runs HoldTalk on this view, so it must be gone before the view is
    // taken apart.
    m_talkKey.reset();
    // These handlers capture this view, while the host and its link live on until the members are
    // destroyed. Left in place, they could call into a half-destroyed view. The quiet lookup keeps
    // a message box from opening while the window closes.
    if (CSession* session = FindClientSessionQuietly()) {
        session->GetLink().SetHandler(nullptr);
        session->GetLink().SetPasswordHandler(nullptr);
        session->GetLink().SetNicknameTakenHandler(nullptr);
    }
    m_host.SetNoSoundDeviceHandler(nullptr);
    m_userListMenu.reset();
    m_settingsCommand.reset();
    m_splash.reset();
    m_lastLocation.clear();
    // The recorder outlives the host, and writes what still waits when it goes: its failures
    // then have no status line to go to.
    if (m_recorder) {
        m_recorder->SetStatusOutput(nullptr);
    }
    // m_host shuts down next, while this widget and the frame still stand.
}

plat::CKitWindow* CMERVOXView::GetKitWindow() const {
    return m_window.get();
}

// False only when the widget cannot be wrapped as a kit window. A failed splash screen or host
// start shows a message and still returns true: the window stays open, but the application gets no
// host and so runs no idle passes.
bool CMERVOXView::OnCreate(const std::string& commandLine) {
    m_window = plat::CQtWindow::Wrap(this, m_frame);
    if (!m_window) {
        return false;
    }

    m_splash = std::make_unique<CSplashWnd>(this);
    if (!m_splash->Create()) {
        m_splash.reset();
        plat::MessageBox("Can't create splash screen.");
        return true;
    }
    // The window is never made too small for the About box, whose OK button must show.
    setMinimumSize(minimumSize().expandedTo(m_splash->size()));
    m_splash->show();
    // Painted at once, because an ordinary update would wait for the event loop while the host is
    // starting below.
    m_splash->repaint();

    m_host.SetCommandLine(commandLine);
    // Set before the start, so that a missing sound device found during InitHost already reaches
    // the panel.
    m_host.SetNoSoundDeviceHandler([this](const plat::KitRect& rect, const std::string& message) {
        ShowNoSoundPanel(rect, message);
    });
    const bool started = m_host.InitHost(false, m_window.get(), nullptr);
    auto findSession = [this] { return FindClientSessionForDisplay(); };
    // The settings command and the user list menu are made before the result of the start is
    // looked at, so both exist after a failed start as well.
    m_settingsCommand = std::make_unique<CSettingsCommand>(m_host, this, findSession);
    m_userListMenu = std::make_unique<CUserListMenu>(m_host, findSession);
    m_userListMenu->Attach();
    if (!started) {
        plat::MessageBox("Init Failed");
        return true;
    }
    if (!m_host.GetSettings().home_url.empty()) {
        m_lastLocation = m_host.GetSettings().home_url;
    }
    m_app.SetHost(&m_host);
    // The talk key must exist before ApplyUserSettings runs, since that call gives it its key and
    // skips the step when there is no talk key.
    m_talkKey = std::make_unique<CTalkKey>([this](bool down) { HoldTalk(down); });
    ApplyUserSettings(CUserSettings::Load(m_host.GetIniPath()));
    WatchLink();
    StartRecording();
    WatchTranscript();
    return true;
}

// Without a record directory, or in a server, no recorder is made; the other methods therefore
// test m_recorder before using it.
void CMERVOXView::StartRecording() {
    std::string dir = m_host.GetSettings().record_dir;
    if (dir.empty() || m_host.IsServer()) {
        return;
    }
    // As session_dir: a relative directory lies below the home directory.
    if (dir[0] != '/' && !m_host.GetHomeDir().empty()) {
        // A home directory "/srv/m" and a record directory "rec" give "/srv/m/rec".
        dir = m_host.GetHomeDir() + "/" + dir;
    }
    m_recorder = std::make_unique<CSessionRecorder>(
        dir, [this](const std::string& text) { m_host.ShowStatus(text); });
    if (m_host.GetSettings().record_max_mb > 0) {
        // Megabytes to bytes: 5 becomes 5242880. The value is widened before the shift because
        // 2048 megabytes would already overflow a 32-bit int.
        m_recorder->SetDailyLimit(static_cast<uint64_t>(m_host.GetSettings().record_max_mb) << 20);
    }
    // Utterances are decoded for their files a slice at a time, between other events.
    m_recordTimer = new QTimer(this);
    m_recordTimer->setSingleShot(true);
    // A zero interval fires once the event loop has dealt with what is waiting. Each firing does
    // one piece of work and starts the timer again only while DoPendingWork reports more.
    m_recordTimer->setInterval(0);
    connect(m_recordTimer, &QTimer::timeout, this, [this] {
        if (m_recorder && m_recorder->DoPendingWork()) {
            m_recordTimer->start();
        }
    });
    // The recorder asks for a turn through this callback; while one is already due, further
    // requests change nothing.
    m_recorder->SetScheduler([this] {
        if (!m_recordTimer->isActive()) {
            m_recordTimer->start();
        }
    });
    // The session name is set before the speech history is watched, so that the recorder knows it
    // when the first utterance arrives.
    NoteRecordedLocation(m_host.GetLocation());
    if (CSpeechIO* speech = FindSpeechModule()) {
        m_recorder->Watch(&speech->GetHistory());
    }
}

void CMERVOXView::WatchTranscript() {
    // Needed without a recorder too, since the observer also counts the unseen lines.
    if (CTextIO* text = FindTextModule(); text != nullptr && text->GetWindow() != nullptr) {
        text->GetWindow()->SetLineObserver(
            [this](const CTranscriptLine& line) { OnTranscriptLine(line); });
    }
}

void CMERVOXView::OnTranscriptLine(const CTranscriptLine& line) {
    // The program's own lines (joins, leaves) are not text anyone sent: a recording holds what
    // was said, and they are not counted. A line the user typed comes while the window is active.
    if (line.m_notice) {
        return;
    }
    // Recording comes before the test for the active window, so lines the user reads as they
    // arrive are recorded as well.
    if (m_recorder) {
        m_recorder->RecordLine(line);
    }
    if (window()->isActiveWindow()) {
        return;
    }
    // Three lines arriving while another window is active bring the count to 3, and the title then
    // starts with "(3) ". The notifier gets the running count with the newest line.
    ++m_unseenLines;
    UpdateTitle();
    if (m_userSettings.text_notifications) {
        GetTextNotifier()->Notify(m_unseenLines, line.m_nickName + ":  " + line.m_text);
    }
}

void CMERVOXView::OnWindowActivated() {
    if (m_unseenLines == 0) {
        return;
    }
    // The count is cleared before the title is rebuilt, because LinkTitle reads it. The notifier
    // is tested directly, since GetTextNotifier would create one just to clear it.
    m_unseenLines = 0;
    UpdateTitle();
    if (m_notifier) {
        m_notifier->Clear();
    }
}

// Made on first use, so a client that never notifies has none.
CTextNotifier* CMERVOXView::GetTextNotifier() {
    if (!m_notifier) {
        m_notifier = std::make_unique<CTextNotifier>();
    }
    return m_notifier.get();
}

// Takes ownership and destroys the notifier used before. After a null, GetTextNotifier makes a
// standard one again when next asked.
void CMERVOXView::UseTextNotifier(std::unique_ptr<CTextNotifier> notifier) {
    m_notifier = std::move(notifier);
}

void CMERVOXView::NoteRecordedLocation(const std::string& location) {
    CSession* session = FindClientSessionForDisplay();
    if (!m_recorder || session == nullptr || location.empty()) {
        return;
    }
    SessionLocation parts;
    // A location that does not parse leaves the recorder with the name it had.
    if (ParseLocation(location, m_host.GetPortNet(), parts)) {
        // A location without a session name joins the server's default session.
        m_recorder->SetSessionName(parts.sessionName.empty() ? std::string("default")
                                                             : parts.sessionName);
    }
}

// Returns the first speech module of the client session, or null in a server, without a session or
// without such a module. The session keeps ownership, so callers use the pointer at once and do
// not store it.
CSpeechIO* CMERVOXView::FindSpeechModule() {
    CSession* session = m_host.IsServer() ? nullptr : FindClientSessionForDisplay();
    if (session == nullptr) {
        return nullptr;
    }
    for (CParty* party : session->GetParties()) {
        if (party->IsKind(kKindSpeechIO)) {
            if (auto* speech = dynamic_cast<CSpeechIO*>(party)) {
                return speech;
            }
        }
    }
    return nullptr;
}

CTextIO* CMERVOXView::FindTextModule() {
    CSession* session = m_host.IsServer() ? nullptr : FindClientSessionForDisplay();
    if (session == nullptr) {
        return nullptr;
    }
    for (CParty* party : session->GetParties()) {
        if (party->IsKind(kKindTextIO)) {
            if (auto* text = dynamic_cast<CTextIO*>(party)) {
                return text;
            }
        }
    }
    return nullptr;
}

void CMERVOXView::ShowSpeechHistory() {
    if (!m_historyDlg) {
        m_historyDlg = std::make_unique<CSpeechHistoryDlg>(this);
        m_historyDlg->setWindowFlag(Qt::Window);
    }
    // The dialog is made once and reused, so it is pointed at the current module on each showing;
    // that may be null.
    m_historyDlg->Watch(FindSpeechModule());
    m_historyDlg->show();
    // Showing a window that is already visible does not bring it forward, hence the raise and the
    // activation.
    m_historyDlg->raise();
    m_historyDlg->activateWindow();
    m_historyDlg->GetList()->setFocus();
}

bool CMERVOXView::ReplayLast() {
    CSpeechIO* speech = FindSpeechModule();
    return speech != nullptr && speech->ReplayNewest();
}

void CMERVOXView::OnSaveTranscript() {
    CTextIO* text = FindTextModule();
    if (text == nullptr || text->GetWindow() == nullptr) {
        return;
    }
    // The name is built from local time down to the minute, so two saves within one minute are
    // offered the same name.
    const std::string suggested =
        plat::FormatLocalTime("transcript-%Y-%m-%d-%H%M.txt", std::time(nullptr));
    QString path;
    {
        plat::CModalScope modal;
        path =
            QFileDialog::getSaveFileName(this, QStringLiteral("Save Transcript"),
                                         QDir::home().filePath(QString::fromStdString(suggested)),
                                         QStringLiteral("Text files (*.txt);;All files (*)"));
    }
    if (!path.isEmpty()) {
        // Only the path is passed on. The text module is looked up again there, because events
        // were handled while the file dialog was open and the module may have gone. An empty path
        // means the user cancelled.
        SaveTranscriptTo(path.toStdString());
    }
}

bool CMERVOXView::SaveTranscriptTo(const std::string& path) {
    CTextIO* text = FindTextModule();
    if (text == nullptr || text->GetWindow() == nullptr) {
        return false;
    }
    const std::string saved = text->GetWindow()->GetSavedText();
    int error = 0;
    if (!plat::WriteWholeFile(path, saved.data(), saved.size(), &error)) {
        plat::MessageBox(
            plat::Format("Can't save %s: %s", path.c_str(), plat::ErrorText(error).c_str()));
        return false;
    }
    return true;
}

// Looks for the session with a temporary message sink in place, so what the search reports is
// caught and dropped. This suits callers that run unasked, such as title updates and the
// destructor.
CSession* CMERVOXView::FindClientSessionQuietly() {
    if (m_host.IsServer()) {
        return nullptr;
    }
    CHeldMessage held;
    plat::CMessageSink* previous = plat::GetMessageSink();
    plat::SetMessageSink(&held);
    CSession* session = m_host.FindClientSession();
    // The sink is a local object, so the previous one must be back before this method returns.
    plat::SetMessageSink(previous);
    return session;
}

// The settings are stored and the talk key is set even without a session; only the steps for the
// link and the modules need one. It runs at the start and again after each saved change, so it
// must bear repetition.
void CMERVOXView::ApplyUserSettings(const CUserSettings& settings) {
    m_userSettings = settings;
    if (!settings.text_notifications && m_notifier) {
        m_notifier->Clear();
    }
    if (m_talkKey) {
        // A key that is refused falls back to the default, so the talk key is not left without one
        // because of a bad setting.
        if (!m_talkKey->SetKey(settings.talk_key)) {
            m_talkKey->SetKey(CUserSettings::kDefaultTalkKey);
        }
        m_talkKey->SetGlobal(settings.talk_key_global);
    }
    // Read after the fallback, so the speech window names the key that is in force and not the one
    // that was asked for.
    const std::string keyText =
        m_talkKey ? m_talkKey->GetKeyText() : std::string(CUserSettings::kDefaultTalkKey);
    CSession* session = FindClientSessionQuietly();
    if (session == nullptr) {
        return;
    }
    session->GetLink().SetReconnect(settings.reconnect);
    for (CParty* party : session->GetParties()) {
        if (party->IsKind(kKindTextIO)) {
            // The plain cast relies on the kind just tested: a party of this kind must be a
            // CTextIO, and likewise a CSpeechIO below.
            static_cast<CTextIO*>(party)->SetJoinLeaveLines(settings.join_leave_lines);
        } else if (party->IsKind(kKindSpeechIO)) {
            if (SpeechIOWnd* window = static_cast<CSpeechIO*>(party)->GetWindow()) {
                window->SetTalkKeyText(keyText);
            }
        }
    }
}

// Passes on both the press and the release, so a speech window told to hold the talk state is also
// told when to let go.
void CMERVOXView::HoldTalk(bool down) {
    CSession* session = FindClientSessionQuietly();
    if (session == nullptr) {
        return;
    }
    for (CParty* party : session->GetParties()) {
        if (party->IsKind(kKindSpeechIO)) {
            if (SpeechIOWnd* window = static_cast<CSpeechIO*>(party)->GetWindow()) {
                window->HoldTalk(down);
            }
        }
    }
}

void CMERVOXView::WatchLink() {
    // The title as it stands now is kept, because LinkTitle shows it again whenever the link is
    // not joined.
    m_documentTitle = window()->windowTitle().toStdString();
    CSession* session = FindClientSessionQuietly();
    if (session == nullptr) {
        return;
    }
    session->GetLink().SetHandler([this] { UpdateTitle(); });
    // Who the server is, or whether a password may go in the clear: a box with the two answers.
    m_host.SetQuestionHandler([this](const std::string& text, const std::string& yes,
                                     const std::string& no) {
        QMessageBox box(QMessageBox::Warning, QString::fromUtf8(CMERVOXApp::kAppTitle),
                        QString::fromStdString(text), QMessageBox::NoButton, this);
        // Plain text keeps markup in the question from being interpreted; it is shown as written.
        box.setTextFormat(Qt::PlainText);
        QPushButton* accept = box.addButton(QString::fromStdString(yes), QMessageBox::AcceptRole);
        QPushButton* refuse = box.addButton(QString::fromStdString(no), QMessageBox::RejectRole);
        // Refusing is both the default and the escape answer, so Enter straight away, Escape or
        // closing the box gives false. Only a click on the accepting button gives true.
        box.setDefaultButton(refuse);
        box.setEscapeButton(refuse);
        const plat::CModalScope modal;
        box.exec();
        return box.clickedButton() == accept;
    });
    // Asked from the event loop, not inside the refusal's own packet handler.
    session->GetLink().SetPasswordHandler(
        [this](const std::string& reason, const std::string& where) {
            // Both strings are copied into the inner callback, since the references are no longer
            // valid when it runs. With this view as the timer's context, the call is dropped if
            // the view goes first.
            QTimer::singleShot(0, this, [this, reason, where] { AskPassword(reason, where); });
        });
    session->GetLink().SetNicknameTakenHandler(
        [this] { QTimer::singleShot(0, this, [this] { OnSettings(); }); });
    // The modules learn where the link stands now: not joined yet, whatever they were made as.
    session->GetLink().Announce();
}

// Builds the caption from the unseen count and the state of the link. Not joined, with two unseen
// lines and the document title "Quorvane - MERVOX", it gives "(2) Quorvane - MERVOX"; joined, it
// names the nickname, the session and the host instead.
std::string CMERVOXView::LinkTitle() const {
    const std::string unseen =
        m_unseenLines > 0 ? "(" + std::to_string(m_unseenLines) + ") " : std::string();
    // The lookup is not const because it goes through the host, so the const is cast away for this
    // call only.
    auto* self = const_cast<CMERVOXView*>(this);
    CSession* session = self->FindClientSessionQuietly();
    if (session == nullptr || session->GetLink().GetState() != LinkState::kJoined) {
        return unseen + m_documentTitle;
    }
    std::string nickname;
    for (CParty* party : session->GetParties()) {
        // The user's own party is the local one that is not persistent; local modules are
        // persistent and are passed over. If there is none, the nickname stays empty.
        if (party->IsLocal() && !party->IsPersistent()) {
            nickname = party->GetNickName();
            break;
        }
    }
    const std::string lock =
        session->GetLink().IsEncrypted() ? std::string("\xF0\x9F\x94\x92 ") : std::string();
    return unseen + lock + nickname + " \xE2\x80\x94 " + session->GetLink().GetSessionName() +
           " on " + session->GetLink().GetHost() + " - " + CMERVOXApp::kAppTitle;
}

void CMERVOXView::UpdateTitle() {
    window()->setWindowTitle(QString::fromStdString(LinkTitle()));
    // The label is found by its object name in the window around the view. Where there is none,
    // only the title changes.
    auto* lock = window()->findChild<QLabel*>(QStringLiteral("encryption"));
    CSession* session = FindClientSessionQuietly();
    if (lock == nullptr) {
        return;
    }
    // Encryption is shown only while joined, so the label disappears as soon as the link leaves
    // that state.
    const bool encrypted = session != nullptr &&
                           session->GetLink().GetState() == LinkState::kJoined &&
                           session->GetLink().IsEncrypted();
    lock->setVisible(encrypted);
    lock->setToolTip(encrypted ? QString::fromStdString(
                                     "Encrypted (" + session->GetLink().GetTlsVersion() +
                                     "); the server's certificate has the SHA-256 fingerprint " +
                                     session->GetLink().GetServerFingerprint())
                               : QString());
}

std::string CMERVOXView::CompleteLocation(const std::string& text) {
    if (text.find("mervox") != std::string::npos) {
        return text;
    }
    return std::string("mervox") + "://" + text;
}

void CMERVOXView::OnOpenLocation() {
    if (m_host.IsServer()) {
        plat::MessageBox("ERROR:  A Server can't initiate a connection");
        return;
    }
    CGoToUrlDlg dialog(this);
    dialog.SetUrl(m_lastLocation);
    if (!dialog.DoModal()) {
        return;
    }
    const std::string location = CompleteLocation(dialog.GetUrl());
    // Remembered whether or not it proves valid, so the next dialog offers it for correction.
    m_lastLocation = location;
    ConnectToLocation(location);
}

void CMERVOXView::ConnectToLocation(const std::string& location) {
    if (location.empty()) {
        return;
    }
    // The ordinary lookup is used here, not the quiet one, so that anything it reports reaches the
    // user who asked for the connection.
    CSession* session = m_host.FindClientSession();
    if (session == nullptr) {
        plat::MessageBox("ERROR:  Couldn't find the local session.");
        return;
    }
    // The recorder learns the new session name before the connection starts, so that nothing from
    // the new session is recorded under the old name.
    NoteRecordedLocation(location);
    session->ConnectTo(location);
}

// Runs from the event loop some time after the refusal, so the session is looked up afresh and may
// be gone. Cancelling the dialog sends nothing.
void CMERVOXView::AskPassword(const std::string& reason, const std::string& where) {
    CSession* session = FindClientSessionQuietly();
    if (session == nullptr) {
        return;
    }
    CPasswordDlg dialog(this, reason, where);
    if (!dialog.DoModal()) {
        return;
    }
    std::string password = dialog.TakePassword();
    session->GetLink().JoinWithPassword(password, dialog.GetRemember());
    // The local copy of the password is overwritten once it has been handed over, so the plain
    // text does not linger in freed memory.
    secure::Wipe(password);
}

void CMERVOXView::OnSettings() {
    // The dialog saves the [User] keys; what was saved takes effect in this window at once,
    // the nickname in the caption included.
    if (m_settingsCommand && m_settingsCommand->Run()) {
        ApplyUserSettings(CUserSettings::Load(m_host.GetIniPath()));
        UpdateTitle();
    }
}

void CMERVOXView::ShowNoSoundPanel(const plat::KitRect& rect, const std::string& message) {
    // One panel is enough: later calls, whatever their message, leave the first as it is. As a
    // child widget it is deleted with the view.
    if (m_noSoundPanel != nullptr) {
        return;
    }
    m_noSoundPanel = new QWidget(this);
    m_noSoundPanel->setObjectName(QStringLiteral("noSoundPanel"));
    m_noSoundPanel->setAutoFillBackground(true);
    auto* layout = new QHBoxLayout(m_noSoundPanel);
    // The speech module's message stays on the window where the speech controls would be, for as
    // long as they are missing; no box stops the start or the join to say it once.
    auto* text = new QLabel(
        QString::fromStdString(message) + QStringLiteral("\nNo sound device: speech is off"),
        m_noSoundPanel);
    text->setObjectName(QStringLiteral("noSoundText"));
    auto* settings = new QPushButton(QStringLiteral("Settings..."), m_noSoundPanel);
    settings->setObjectName(QStringLiteral("settings"));
    layout->addWidget(text, 1);
    layout->addWidget(settings);
    connect(settings, &QPushButton::clicked, this, [this] { OnSettings(); });
    // At most 48 design units high: a rectangle from 100 to 400 is cut at 148, while one from 100
    // to 130 keeps its bottom edge.
    plat::CQtDesignArea::Place(m_noSoundPanel, plat::KitRect{rect.left, rect.top, rect.right,
                                                             std::min(rect.bottom, rect.top + 48)});
    m_noSoundPanel->show();
}

void CMERVOXView::ShowAbout() {
    // The splash screen serves as the About box and is therefore kept after the start. It is null
    // when it could not be created.
    if (m_splash != nullptr) {
        m_splash->show();
        m_splash->raise();
    }
}

// Like the quiet lookup, but the first message caught is shown to the user, once in the life of
// the view. Painting calls this method, and a box opened there would run an event loop inside the
// paint event, so the message waits for a timer.
CSession* CMERVOXView::FindClientSessionForDisplay() {
    CHeldMessage held;
    plat::CMessageSink* previous = plat::GetMessageSink();
    plat::SetMessageSink(&held);
    CSession* session = m_host.FindClientSession();
    plat::SetMessageSink(previous);
    if (!held.GetText().empty() && !m_reportedSessions) {
        // Set before the timer fires, so that repaints in the meantime do not queue the same box
        // again.
        m_reportedSessions = true;
        QTimer::singleShot(0, this, [text = held.GetText()] { plat::MessageBox(text); });
    }
    return session;
}

// True when the client session has a palette and it was realised, whether or not any colour
// changed.
bool CMERVOXView::RealizeSessionPalette() {
    if (m_host.IsServer()) {
        return false;
    }
    CSession* session = FindClientSessionForDisplay();
    if (session == nullptr || session->GetDescription().palette == nullptr) {
        return false;
    }
    // On a true-colour display realising changes no colour; a palette display would need the
    // view drawn again with the new colours.
    if (session->GetDescription().palette->RealizePalette() > 0) {
        update();
    }
    return true;
}

void CMERVOXView::paintEvent(QPaintEvent* /*event*/) {
    QPainter painter(this);
    OnDraw(painter);
}

void CMERVOXView::OnDraw(QPainter& painter) {
    if (m_host.IsServer()) {
        return;
    }
    CSession* session = FindClientSessionForDisplay();
    // The loader sets bitmap and palette together, so without a background both are null and
    // nothing is painted here.
    if (session == nullptr || session->GetDescription().bitmap == nullptr ||
        session->GetDescription().palette == nullptr) {
        return;
    }
    const CBitmap& bitmap = *session->GetDescription().bitmap;
    // A copy of a fixed area from the picture's origin, scaled with the design area and cut at
    // its edges: what lies beyond a smaller picture comes out black.
    const QRect design = GetDesignArea();
    // The clip is in widget coordinates and must be set before the painter is moved and scaled, or
    // it would be transformed as well.
    painter.setClipRect(design);
    // Moving comes before scaling so that the offset is not scaled. With the area at (20, 10) and
    // a scale of 0.5, picture point (100, 40) lands at (70, 30).
    painter.translate(design.topLeft());
    painter.scale(GetDesignScale(), GetDesignScale());
    painter.setRenderHint(QPainter::SmoothPixmapTransform);
    const QRect area(0, 0, kBackgroundWidth, kBackgroundHeight);
    painter.fillRect(area, Qt::black);
    if (bitmap.IsNull()) {
        return;
    }
    // The image uses the bitmap's own memory without copying it, so the bitmap must outlive the
    // drawing. Rows are packed at four bytes a pixel: a width of 640 gives 2560 bytes a row.
    const QImage image(reinterpret_cast<const uchar*>(bitmap.GetBits()), bitmap.GetWidth(),
                       bitmap.GetHeight(), bitmap.GetWidth() * 4, QImage::Format_ARGB32);
    // Source and target are the same rectangle, so the picture is not stretched to the area: one
    // of 300 x 200 covers at most that much of it, and the black fill shows around it.
    const QRect copied = area.intersected(image.rect());
    painter.drawImage(copied, image, copied);
}
