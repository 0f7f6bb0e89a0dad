// CMainFrame: the client's main window: the caption "Quorvane - MERVOX", the menu (File, Edit,
// View, Help) with its accelerators, the main view as its client area, and the status bar whose
// pane 0 shows the status line, with the CAP, NUM and SCRL indicators beside it. Ownership: owned
// by the application (CMERVOXApp); owns the view (deleted first when the frame goes, so that the
// host's shutdown still finds a whole frame) and its status bar. Threading: main thread only.
#pragma once

#include <QMainWindow>
#include <QMargins>
#include <QRect>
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

    // Where a main window goes on a screen whose free area is free: the client area's rectangle
    // for a window that would like to be wanted big with its frame's top left at place, given
    // the margins of its frame (title bar and borders) and the smallest client area it may have.
    // The whole frame stays inside the free area: the window is made smaller where it would
    // reach past its right or bottom edge, down to minimum; a window that is still too large
    // there is moved back towards the area's top left instead (its top left stays inside).
    static QRect FitPlace(const QRect& free, const QPoint& place, const QSize& wanted,
                          const QSize& minimum, const QMargins& frame);

    CMERVOXView* GetActiveView() const { return m_view.get(); }
    // The menu command of that number, or null.
    QAction* GetCommand(int command) const;

protected:
    bool event(QEvent* event) override;

    // Where a new main window goes: (5, 5), or further down and right while other main windows
    // of this user hold that place.
    QPoint DefaultPlace() const;

private:
    // The default place and size, held inside the screen's available area, counting the frame
    // as far as it is known.
    void PlaceOnScreen();
    // Once the window system has put its frame round the window, the place and size are fitted
    // again with the frame's real margins (once; later moves are the user's).
    void RefitToFrame();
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
    bool m_fittedToFrame = false;
};
