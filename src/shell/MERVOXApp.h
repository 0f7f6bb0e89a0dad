// CMERVOXApp: the client application: it makes the empty document, the main frame and with it
// the view (which starts the host), and runs the program's turns (CMainLoop) over the host from
// the event loop's idle hook once the host has started.
// Ownership: made by the program's entry after the Qt application object and destroyed before
// it; owns the document, the frame and the idle hook; m_pHost is the view's host, not owned.
// Threading: main thread only.
#pragma once

#include <memory>
#include <string>

#include "session/MainLoop.h"
#include "shell/MERVOXDoc.h"

class CHost;
class CMainFrame;
namespace plat {
class CIdleHook;
}

class CMERVOXApp {
public:
    // The application title, the caption of every message box.
    static constexpr const char* kAppTitle = "MERVOX";

    // commandLine: the host's command line (the program's arguments joined by blanks).
    explicit CMERVOXApp(std::string commandLine);
    ~CMERVOXApp();
    CMERVOXApp(const CMERVOXApp&) = delete;
    CMERVOXApp& operator=(const CMERVOXApp&) = delete;

    // Installs the idle hook, makes the document and the frame, shows the frame. False when the
    // frame could not be made.
    bool InitInstance();
    // One idle call: an idle pass of the main loop while there is a started host; false
    // otherwise.
    bool OnIdle();

    CMainFrame* GetMainFrame() const { return m_frame.get(); }

    // The view's host once it has started; null before, after a failed start and after the view
    // has gone.
    CHost* GetHost() const { return m_pHost; }
    void SetHost(CHost* host);

private:
    // The view's host once it has started; null before, after a failed start and after the view
    // has gone.
    CHost* m_pHost = nullptr;
    std::string m_commandLine;
    CMainLoop m_loop;  // over m_pHost
    std::unique_ptr<plat::CIdleHook> m_idleHook;
    CMERVOXDoc m_document;
    std::unique_ptr<CMainFrame> m_frame;  // destroyed first
};
