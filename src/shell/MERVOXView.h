// CMERVOXView: the main view, the client area of the main frame. It owns the host (embedded), and
// so every session and module window; it starts the host while it is created, paints the client
// session's background picture under the module windows (which are its children), and carries
// out the Open Location and About commands.
// Ownership: a child widget of the main frame (CMainFrame), which deletes it first when it goes;
// the view owns m_host and the splash window. Threading: main thread only.
#pragma once

#include <QWidget>
#include <memory>
#include <string>

#include "os/MessageBox.h"
#include "session/Host.h"
#include "shell/UserSettings.h"

class CMERVOXApp;
class QTimer;
class CSessionRecorder;
class CSpeechHistoryDlg;
class CSpeechIO;
class CSettingsCommand;
class CUserListMenu;
class CSplashWnd;
class CTalkKey;
class CTextNotifier;
struct CTranscriptLine;
class CSession;
class CTextIO;
namespace plat {
class CKitFrame;
class CQtWindow;
}  // namespace plat

class CMERVOXView : public QWidget {
public:
    // The area copied from the background picture, whatever the sizes of picture and view.
    static constexpr int kBackgroundWidth = 800;
    static constexpr int kBackgroundHeight = 600;
    // The design area: the session file's positions are in its coordinates (the view's size in
    // the default window). The view scales it to its own size, keeping its proportions, centred.
    static constexpr int kDesignWidth = 640;
    static constexpr int kDesignHeight = 460;
    // How small the view may be made: nothing in it is drawn smaller than three quarters of its
    // size in the first window, counted in the screen's own pixels, so that the text (9 points
    // at first) and the writing on the Talk key stay legible; at a display scale of 1 that is
    // three quarters of the design area, at a scale of 1.5 or more half of it (never less).
    static constexpr double kSmallestShownScale = 0.75;
    static constexpr double kSmallestScale = 0.5;
    // The smallest design scale at a display scale (device pixels per pixel) of ratio.
    static double SmallestScaleAt(double ratio);

    CMERVOXView(CMERVOXApp& app, plat::CKitFrame* frame, QWidget* parent);
    ~CMERVOXView() override;

    // The creation steps: the splash window, then the host's start-up in client mode with this
    // view as the main window and commandLine as its command line. True unless the view itself
    // could not be made; a failed splash or start-up is reported and leaves a view without a
    // working host.
    bool OnCreate(const std::string& commandLine);

    // Open Location: asks for a location in the "Go To URL" dialog, completes it, remembers it
    // and hands it to the client session.
    void OnOpenLocation();
    // Hands location to the client session, which joins the session it names.
    void ConnectToLocation(const std::string& location);
    // About: shows the splash window again.
    void ShowAbout();
    // Settings: the Settings dialog; OK applies and saves what it shows.
    void OnSettings();
    // The server wants the session's password: the dialog asks, and the link joins with it.
    void AskPassword(const std::string& reason, const std::string& where);
    CUserListMenu* GetUserListMenu() const { return m_userListMenu.get(); }
    // The place of the speech controls when there is no sound device, or null.
    QWidget* GetNoSoundPanel() const { return m_noSoundPanel; }
    // Realises the client session's palette; false when there is none to realise.
    bool RealizeSessionPalette();

    // Speech history: shows the Speech History window (made the first time).
    void ShowSpeechHistory();
    // Replays the newest utterance kept; false when there is none (or no speech module).
    bool ReplayLast();
    // Save Transcript: asks for a file and writes the transcript into it with times.
    void OnSaveTranscript();
    // Writes the transcript with times as UTF-8 text at path; false (with a message box) when it
    // cannot.
    bool SaveTranscriptTo(const std::string& path);
    // The client session's speech and text modules, or null.
    CSpeechIO* FindSpeechModule();
    CTextIO* FindTextModule();
    CSpeechHistoryDlg* GetSpeechHistoryDlg() const { return m_historyDlg.get(); }
    CSessionRecorder* GetRecorder() const { return m_recorder.get(); }
    // Puts the user's settings into effect in the running window: the talk key and its grab,
    // reconnecting, and the join and leave lines. The settings read from mervox.INI at start
    // come this way too.
    void ApplyUserSettings(const CUserSettings& settings);
    const CUserSettings& GetUserSettings() const { return m_userSettings; }
    CTalkKey* GetTalkKey() const { return m_talkKey.get(); }
    // The talk key went down or up: every speech window of the client session holds its Talk
    // button (or lets it go) as the pointer would.
    void HoldTalk(bool down);
    // The caption for the client session's link: "NICKNAME — SESSION on HOST - MERVOX" while
    // joined, the document's title otherwise; "(3) " in front while three lines of text came
    // that the user has not seen (the window was in the background).
    std::string LinkTitle() const;
    // The lines of text that came while the window was in the background, 0 once it is active.
    int GetUnseenLines() const { return m_unseenLines; }
    // The window became the active one: the unseen lines are seen, the notification goes.
    void OnWindowActivated();
    // The notifier of unseen lines (made on the session bus when first needed); a test gives
    // one on a bus of its own.
    CTextNotifier* GetTextNotifier();
    void UseTextNotifier(std::unique_ptr<CTextNotifier> notifier);

    // The completion rule of Open Location: a text containing "mervox" (letter case counts) is
    // the location as it stands; any other text gets "mervox://" in front.
    static std::string CompleteLocation(const std::string& text);

    CHost& GetHost() { return m_host; }
    const std::string& GetLastLocation() const { return m_lastLocation; }
    CSplashWnd* GetSplash() const { return m_splash.get(); }
    // The kit's window over this view: the parent of every module window.
    plat::CKitWindow* GetKitWindow() const;

    // The design area's scale and its place in the view, as the module windows are laid out.
    double GetDesignScale() const;
    QRect GetDesignArea() const;

protected:
    void paintEvent(QPaintEvent* event) override;
    void resizeEvent(QResizeEvent* event) override;

private:
    // Holds the text of a message box instead of showing it.
    class CHeldMessage : public plat::CMessageSink {
    public:
        void Show(const std::string& text) override { m_text = text; }
        // The text of the last message box held, or "" when none came.
        const std::string& GetText() const { return m_text; }

    private:
        std::string m_text;
    };

    void OnDraw(QPainter& painter);
    // FindClientSession for drawing and palette realisation. Its message box about more than one
    // client session file cannot run inside a paint or an activation (every repaint after the
    // box would bring the box back, and a modal loop must not run inside a paint event), so it
    // is shown once, after the event that met it; the lookup itself happens every time.
    CSession* FindClientSessionForDisplay();
    // With [User] record_dir set: the recorder, fed by the client session's modules.
    void StartRecording();
    // Every line the transcript adds comes to OnTranscriptLine.
    void WatchTranscript();
    // Records a line of text (not the program's own lines), and counts it (with a notification)
    // while the window is in the background.
    void OnTranscriptLine(const CTranscriptLine& line);
    // The recorder names its folder after the session a location names.
    void NoteRecordedLocation(const std::string& location);
    // Shows the speech module's message and "No sound device: speech is off" where the speech
    // controls would be, with a button to the Settings dialog.
    void ShowNoSoundPanel(const plat::KitRect& rect, const std::string& message);
    // The client session without the message box about more than one.
    CSession* FindClientSessionQuietly();
    // Watches the client session's link: the caption follows it.
    void WatchLink();
    void UpdateTitle();

    CMERVOXApp& m_app;
    plat::CKitFrame* m_frame;
    // Declared before m_host: module windows and status lines reach the frame through it while
    // the host shuts down.
    std::unique_ptr<plat::CQtWindow> m_window;
    // Declared before m_host as well: the modules may still show lines and keep speech while the
    // host shuts down, and each tells these when its history goes.
    std::unique_ptr<CSessionRecorder> m_recorder;
    QTimer* m_recordTimer = nullptr;  // a child: runs the recorder's pending work
    std::unique_ptr<CSpeechHistoryDlg> m_historyDlg;
    CHost m_host;
    std::string m_lastLocation;
    // A child widget, destroyed by this view first (it then leaves the view's children).
    std::unique_ptr<CSplashWnd> m_splash;
    std::unique_ptr<CSettingsCommand> m_settingsCommand;
    std::unique_ptr<CUserListMenu> m_userListMenu;
    QWidget* m_noSoundPanel = nullptr;  // a child widget
    bool m_reportedSessions = false;
    std::string m_documentTitle;
    CUserSettings m_userSettings;
    std::unique_ptr<CTalkKey> m_talkKey;
    std::unique_ptr<CTextNotifier> m_notifier;
    int m_unseenLines = 0;
};
