// CMainFrame: the client's main window: the caption "Quorvane - MERVOX", the menu (File, Edit,
// View, Help) with its accelerators, the main view as its client area, and the status bar whose
// pane 0 shows the status line, with the CAP, NUM and SCRL indicators beside it. Ownership: owned
// by the application (CMERVOXApp); owns the view (deleted first when the frame goes, so that the
// host's shutdown still finds a whole frame) and its status bar. Threading: main thread only.
#pragma once

#include <QMainWindow>
#include <memory>
#include <string>

#include "kit/KitWindow.h"
#include "kit/WindowSlot.h"

class CMERVOXApp;
class CMERVOXDoc;
class CMERVOXView;
class QAction;
class QLabel;

class CMainFrame : public QMainWindow, public plat::CKitFrame {
public:
    // Command numbers of the menu and accelerators.
    static constexpr int kOpenLocationCommand = 32771;
    static constexpr int kExitCommand = 57665;
    static constexpr int kAboutCommand = 57664;
    static constexpr int kSaveTranscriptCommand = 32790;
    static constexpr int kSpeechHistoryCommand = 32791;
    static constexpr int kReplayLastCommand = 32792;
    static constexpr int kSettingsCommand = 32772;
    static constexpr const char* kOpenLocationPrompt = "Connect to a given location";
    static constexpr const char* kIdleText = "Ready";
    static constexpr int kDefaultWidth = 640;
    static constexpr int kDefaultHeight = 520;

    explicit CMainFrame(CMERVOXApp& app);
    ~CMainFrame() override;

    // Places the frame (5, 5; 640 x 520), makes its menu, the view (whose creation starts the
    // host with commandLine) and then the status bar. False when a step fails.
    bool Create(const CMERVOXDoc& document, const std::string& commandLine);

    // Pane 0 shows text, redrawn at once; dropped until the status bar exists.
    void SetStatusText(const std::string& text) override;
    bool IsStatusReady() const { return m_statusReady; }
    // What pane 0 holds.
    std::string GetStatusText() const;

    // Another window changed the palette: the view realises its own again.
    void OnPaletteChanged(QWidget* changer);
    // The frame is about to be active: the view realises its palette; true when it did.
    bool OnQueryNewPalette();

    CMERVOXView* GetActiveView() const { return m_view.get(); }
    // The menu command of that number, or null.
    QAction* GetCommand(int command) const;

protected:
    bool event(QEvent* event) override;

    // Where a new main window goes: (5, 5), or further down and right while other main windows
    // of this user hold that place.
    QPoint DefaultPlace() const;

private:
    // The default place and size, held inside the screen's available area.
    void PlaceOnScreen();
    void CreateMenus();
    // View: Speech History (Ctrl+H) and Replay Last (Ctrl+R).
    void CreateSpeechHistoryMenu();
    bool CreateStatusBar();

    CMERVOXApp& m_app;
    plat::CWindowSlot m_slot;
    // The central widget: a child, but destroyed by this frame first (a child destroyed leaves
    // its parent's children, so Qt does not destroy it again).
    std::unique_ptr<CMERVOXView> m_view;
    QLabel* m_messagePane = nullptr;
    bool m_statusReady = false;
};
