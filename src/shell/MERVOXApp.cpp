/*
 * Starts the client and takes it down again, and joins the idle hook to the main loop. The hook
 * calls OnIdle from the start, and the loop gets its host later, when the view calls SetHost.
 */
#include "shell/MERVOXApp.h"

#include "os/IdleHook.h"
#include "session/Host.h"
#include "shell/MainFrame.h"

CMERVOXApp::CMERVOXApp(std::string commandLine) : m_commandLine(std::move(commandLine)) {}

CMERVOXApp::~CMERVOXApp() {
    // The frame goes first because the view's destructor still calls SetHost on this object.
    m_frame.reset();
    m_idleHook.reset();
}

bool CMERVOXApp::InitInstance() {
    m_idleHook = std::make_unique<plat::CIdleHook>([this] { return OnIdle(); });
    if (!m_document.OnNewDocument()) {
        return false;
    }
    m_frame = std::make_unique<CMainFrame>(*this);
    if (!m_frame->Create(m_document, m_commandLine)) {
        m_frame.reset();
        return false;
    }
    m_frame->show();
    return true;
}

void CMERVOXApp::SetHost(CHost* host) {
    m_pHost = host;
    m_loop.SetSteps(host);
}

bool CMERVOXApp::OnIdle() {
    return m_loop.IdlePass();
}
