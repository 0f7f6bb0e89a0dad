/*
 * Runs a host inside the test process on a temporary home, with the rig's own frame and window.
 * Session files must be added before Start if InitHost is to find them; afterwards the test reads
 * status lines and the log file.
 */
#include "TestHostRig.h"

#include <sstream>

#include "os/Format.h"
#include "os/ModuleFile.h"

CTestHostRig::CTestHostRig(bool isServer, uint16_t port, const std::string& startupKeys)
    : m_isServer(isServer),
      m_port(port),
      m_home(plat::Format("[Startup]\nport=%u\n", static_cast<unsigned>(port)) +
             CTestHome::NoTlsPortUnlessGiven(startupKeys) + startupKeys),
      m_window(&m_frame) {}

void CTestHostRig::AddSessionFile(const std::string& name, const std::string& text) {
    m_home.WriteFile("sessions/" + name, text);
}

bool CTestHostRig::Start(const std::string& commandLine) {
    // The module home is a setting of the whole process, so it points here only while InitHost
    // runs.
    m_home.Use();
    m_host.SetCommandLine(commandLine);
    const bool ok = m_host.InitHost(m_isServer, &m_window, nullptr);
    plat::SetModuleHome("");
    return ok;
}

bool CTestHostRig::SawStatus(const std::string& text) const {
    for (const std::string& line : m_frame.GetStatusLines()) {
        if (line.find(text) != std::string::npos) {
            return true;
        }
    }
    return false;
}

std::vector<std::string> CTestHostRig::LogLines() const {
    std::vector<std::string> lines;
    std::istringstream in(m_home.ReadFile("LOGFILE.LOG"));
    std::string line;
    while (std::getline(in, line)) {
        // Takes off the carriage return that getline leaves on lines ending in CR LF. Without a
        // log file the result is empty.
        if (!line.empty() && line.back() == '\r') {
            line.pop_back();
        }
        lines.push_back(line);
    }
    return lines;
}
