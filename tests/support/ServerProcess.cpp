/*
 * Runs the server binary through QProcess on a home written once in the constructor, so every
 * Start uses the same port and files. Start polls until the server answers, and Kill and Stop end
 * it and then collect its remaining output, which adds up over restarts.
 */
#include "support/ServerProcess.h"

#include <unistd.h>
#include <QStringList>

#include <chrono>
#include <thread>

#include "os/Format.h"
#include "support/TestPeer.h"

CServerProcess::CServerProcess(const std::string& startupKeys)
    : m_port(CTestHome::FreePort()),
      m_home(plat::Format("[Startup]\nport=%u\n", static_cast<unsigned>(m_port)) +
                 CTestHome::NoTlsPortUnlessGiven(startupKeys) + startupKeys,
             "mervox-server") {
    m_home.WriteFile("sessions/default.mvl", "Session { sessID {0, 1, 1}; };\n");
    m_process.setProgram(MERVOX_BINARY_DIR "/mervox-server");
    m_process.setArguments(QStringList{"--home", QString::fromStdString(m_home.Path())});
    m_process.setProcessChannelMode(QProcess::MergedChannels);
}

CServerProcess::~CServerProcess() {
    Kill();
}

bool CServerProcess::Start() {
    m_process.start();
    if (!m_process.waitForStarted(5000)) {
        return false;
    }
    // Ready once it accepts connections and its operator's socket is there (made right after).
    const std::string control = m_home.Path() + "/ctl.sock";
    // The pauses alone add up to 5 seconds (200 times 25 ms) before it gives up; a server that has
    // exited ends the wait early.
    for (int i = 0; i < 200; ++i) {
        CTestPeer probe;
        if (probe.Connect(m_port, "127.0.0.1", 200) && ::access(control.c_str(), F_OK) == 0) {
            return true;
        }
        if (m_process.state() == QProcess::NotRunning) {
            return false;
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(25));
    }
    return false;
}

void CServerProcess::Kill() {
    if (m_process.state() != QProcess::NotRunning) {
        m_process.kill();
        m_process.waitForFinished(5000);
    }
    // Called for its side effect: it moves what is left in the pipe into m_output.
    Output();
}

void CServerProcess::Stop() {
    if (m_process.state() != QProcess::NotRunning) {
        m_process.terminate();
        m_process.waitForFinished(10000);
    }
    Output();
}

std::string CServerProcess::Output() {
    m_output += m_process.readAll().toStdString();
    return m_output;
}
