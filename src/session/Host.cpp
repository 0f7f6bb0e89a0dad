#include "session/Host.h"

#include <arpa/inet.h>

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <ctime>
#include <memory>
#include <new>

#include "host/ServerCertificate.h"
#include "kit/KitListBox.h"
#include "kit/KitWindow.h"
#include "net/MySocket.h"
#include "os/Clock.h"
#include "os/Format.h"
#include "os/HomeFiles.h"
#include "os/IniFile.h"
#include "os/LocalTime.h"
#include "os/MessageBox.h"
#include "os/ModalScope.h"
#include "os/ModuleFile.h"
#include "os/PlainFile.h"
#include "session/LogEvents.h"
#include "session/SessionScanner.h"
#include "sockets/SocketErrors.h"
#include "sockets/SocketName.h"

namespace {

constexpr size_t kMaxArgument = 199;    // characters of one command-line argument
constexpr size_t kProfileBuffer = 260;  // bytes of a string read from the configuration file
constexpr size_t kLocationBuffer = 260;
constexpr size_t kLocationFileRead = 500;
// Descriptors a server keeps for itself beyond its connections: the listening socket, the event
// loop's, standard streams, the event log and host look-ups.
constexpr int kReservedDescriptors = 32;
// The most old event log files kept, whatever log_keep says.
constexpr int kMostLogFilesKept = 99;

bool IsSpaceOrTab(char c) {
    return c == ' ' || c == '\t';
}

}  // namespace

CHost::CHost()
    : m_hostID(NullPartyID()),
      m_admission(
          m_settings, [] { return plat::MonotonicMs(); },
          [this](const std::string& text) { ShowStatus(text); }) {}

CHost::~CHost() {
    // The list box is forgotten first, so that sessions going away touch no list box; the main
    // window after the listener, so that every later status line is dropped.
    m_sessionListBox = nullptr;
    m_listener.Shutdown();
    m_mainWnd = nullptr;
    m_fileSessions.clear();
    m_fileCursorSet = false;
    while (!m_sessions.empty()) {
        // Destroyed after it has left the list, so that its Shutdown finds nothing to take out.
        const std::unique_ptr<CSession> session = std::move(m_sessions.front());
        m_sessions.pop_front();
    }
    m_closedSessions.clear();
    FlushEventTally();
    LogEvent(plat::Format("%d \"%s\"", logevent::kServerStopped, "SERVER STOPPED"));
    if (m_socketLibraryStarted) {
        plat::StopSocketLibrary();
        m_socketLibraryStarted = false;
    }
}

bool CHost::InitHost(bool isServer, plat::CKitWindow* mainWnd, plat::CKitListBox* sessionListBox) {
    m_isServer = isServer;
    m_mainWnd = mainWnd;
    m_sessionListBox = sessionListBox;

    if (!ParseCommandLine() || !LocateConfigFile() || !ReadSettings()) {
        return false;
    }

    if (plat::StartSocketLibrary(0x0101, &m_socketLibrary) != 0) {
        plat::MessageBox("Can't Startup WinSock");
        return false;
    }
    m_socketLibraryStarted = true;
    const std::string description(m_socketLibrary.description,
                                  strnlen(m_socketLibrary.description, 256));
    ShowStatus(plat::Format("WinSock Version 0x%x, %u maximum sockets, %s", m_socketLibrary.version,
                            static_cast<unsigned>(m_socketLibrary.maxSockets),
                            description.c_str()));

    // Every connection takes a descriptor; a few stay for the listener, the log and look-ups.
    m_admission.SetDescriptorRoom(
        std::max(1, static_cast<int>(m_socketLibrary.maxSockets) - kReservedDescriptors));

    if (!m_isServer) {
        // Read before the sessions start, so that the user list marks muted speakers at once.
        m_speakerPrefs.Load((m_homeDir.empty() ? std::string() : m_homeDir + "/") +
                            CSpeakerPrefs::kFileName);
        // The avatar's owner: made now when the home has none. Without it the client joins as
        // a client without a proof would.
        m_rememberedPasswords.SetPath((m_homeDir.empty() ? std::string() : m_homeDir + "/") +
                                      CRememberedPasswords::kFileName);
        m_rememberedPasswords.Load();
        std::string problem;
        if (!m_identity.Load(m_homeDir, problem)) {
            ShowStatus(problem + ": joining without a proof of identity");
        }
        m_knownServers.SetPath((m_homeDir.empty() ? std::string() : m_homeDir + "/") +
                               CKnownServers::kFileName);
    }

    if (m_isServer) {
        // With an empty home the log lies in the current directory, as the configuration file
        // then does, rather than in the file system's root.
        OpenEventLog(m_homeDir.empty() ? "LOGFILE.LOG" : m_homeDir + "/LOGFILE.LOG");
        LogEvent(plat::Format("%d \"%s\"", logevent::kServerStarted, "SERVER STARTED"));
        std::string problem;
        if (!m_access.Start(m_homeDir, m_settings.access, std::time(nullptr), problem)) {
            ShowStatus(problem);
        }
    }

    {
        CSessionScanner scanner(this, m_sessionDir);
        if (!scanner.Scan()) {
            plat::MessageBox("Directory error: check .ini file...exiting.");
            return false;
        }
    }

    if (!StartSessionFiles() || m_fileSessions.empty()) {
        plat::MessageBox("Error loading session files...exiting.");
        return false;
    }
    m_fileSessions.clear();
    m_fileCursorSet = false;

    if (m_isServer) {
        return StartTls() && m_listener.Start(this, "");
    }
    if (!m_location.empty() && !m_sessions.empty()) {
        m_sessions.front()->ConnectTo(m_location);
    }
    return true;
}

bool CHost::StartTls() {
    if (m_tlsPortNet == 0) {
        return true;
    }
    auto inHome = [this](const std::string& path) {
        return path.empty() || path[0] == '/' || m_homeDir.empty() ? path : m_homeDir + "/" + path;
    };
    const bool configured = !m_settings.tls_cert.empty() || !m_settings.tls_key.empty();
    const std::string certPath = inHome(configured ? m_settings.tls_cert : "tls_cert.pem");
    const std::string keyPath = inHome(configured ? m_settings.tls_key : "tls_key.pem");
    std::string problem;
    if (configured && (m_settings.tls_cert.empty() || m_settings.tls_key.empty())) {
        plat::MessageBox("TLS: tls_cert and tls_key go together: give both, or neither.");
        return false;
    }
    if (!configured) {
        const bool haveCert = plat::PathExists(certPath);
        const bool haveKey = plat::PathExists(keyPath);
        if (haveCert != haveKey) {
            // Never a new key beside an old certificate, or the other way round: the operator
            // decides which to keep.
            plat::MessageBox(plat::Format(
                "TLS: %s is there without %s: remove it, or bring back "
                "the other.",
                (haveCert ? certPath : keyPath).c_str(), (haveCert ? keyPath : certPath).c_str()));
            return false;
        }
        if (!haveCert) {
            if (!MakeSelfSignedCertificate(certPath, keyPath, "MERVOX server", problem)) {
                plat::MessageBox("TLS: " + problem);
                return false;
            }
            ShowStatus("made a TLS certificate and key: " + certPath + ", " + keyPath);
        }
    }
    m_tlsServer = CTlsContext::ForServer(certPath, keyPath, problem);
    if (!m_tlsServer) {
        plat::MessageBox("TLS: " + problem);
        return false;
    }
    ShowStatus("TLS certificate fingerprint (SHA-256): " + m_tlsServer->GetFingerprint());
    return true;
}

const CTlsContext* CHost::GetTlsClientContext() {
    if (!m_tlsClient) {
        std::string problem;
        m_tlsClient = CTlsContext::ForClient(problem);
        if (!m_tlsClient) {
            ShowStatus("TLS: " + problem);
        }
    }
    return m_tlsClient.get();
}

bool CHost::NextArgument(size_t& pos, std::string& arg, bool& tooLong) {
    tooLong = false;
    arg.clear();
    const std::string& line = m_commandLine;
    while (pos < line.size() && IsSpaceOrTab(line[pos])) {
        ++pos;
    }
    if (pos >= line.size()) {
        return false;
    }
    while (pos < line.size() && !IsSpaceOrTab(line[pos])) {
        if (arg.size() == kMaxArgument) {
            tooLong = true;
            return true;
        }
        arg += line[pos++];
    }
    return true;
}

bool CHost::ParseCommandLine() {
    size_t pos = 0;
    std::string arg;
    bool tooLong = false;
    while (NextArgument(pos, arg, tooLong)) {
        if (tooLong) {
            plat::MessageBox("command line parameter too long");
            return false;
        }
        if (arg[0] == '-') {
            // A lone '-' has no flag character to show.
            plat::MessageBox(arg.size() > 1 ? plat::Format("Unknown flag '%c'", arg[1])
                                            : std::string("Unknown flag ''"));
            return false;
        }
        const size_t dot = arg.find('.');
        const std::string extension =
            dot == std::string::npos ? std::string() : plat::LowerAscii(arg.substr(dot));
        if (extension == ".mvu") {
            char buffer[kLocationBuffer];
            const char* location = ReadLocationFile(arg, buffer);
            m_location = location ? location : "";
        } else {
            m_location = arg;
        }
    }
    return true;
}

bool CHost::LocateConfigFile() {
    std::string path = plat::GetProgramPath();
    // The extension ends at the first '.' met scanning back from the end, before any '/'.
    for (size_t i = path.size(); i > 0; --i) {
        const char c = path[i - 1];
        if (c == '/') {
            break;
        }
        if (c == '.') {
            path.resize(i - 1);
            break;
        }
    }
    const size_t slash = path.rfind('/');
    m_programName = slash == std::string::npos ? path : path.substr(slash + 1);
    if (m_programName.empty()) {
        plat::MessageBox("Failed to find module's name.");
        return false;
    }
    std::string dir = slash == std::string::npos ? std::string() : path.substr(0, slash);
    // A program built into one of these output directories uses the directory above it.
    const size_t last = dir.rfind('/');
    if (last != std::string::npos) {
        const std::string component = dir.substr(last);
        if (component == "/WinDebug" || component == "/WinRel" || component == "/WINDEBUG" ||
            component == "/WINREL") {
            dir.resize(last);
        }
    }
    m_homeDir = dir;
    m_iniPath = (dir.empty() ? std::string() : dir + "/") + m_programName + ".INI";
    return true;
}

bool CHost::ReadSettings() {
    const std::string& ini = m_iniPath;
    auto text = [&ini](const char* section, const char* key, const char* defaultValue) {
        return plat::ReadIniString(section, key, defaultValue, ini, kProfileBuffer);
    };
    HostSettings& s = m_settings;
    s.port = plat::ReadIniInt("Startup", "port", 6004, ini);
    if (m_portOverride) {
        s.port = *m_portOverride;
    }
    s.cache_timeout = plat::ReadIniInt("Startup", "cache_timeout", 6000, ini);
    s.cache_dir = text("Startup", "cache_dir", "");
    s.http_server = text("Startup", "http_server", "");
    s.server_url_path = text("Startup", "server_url_path", "");
    s.session_dir = text("Startup", "session_dir", "sessions");
    s.proxy_server = text("Startup", "proxy_server", "");
    s.web_client = text("Startup", "web_client", "NETSCAPE");
    s.move_factor = plat::ReadIniInt("Startup", "move_factor", 100, ini);
    s.max_parties = plat::ReadIniInt("Startup", "max_parties", 16, ini);
    s.text_rate = plat::ReadIniInt("Startup", "text_rate", 5, ini);
    s.packet_rate = plat::ReadIniInt("Startup", "packet_rate", 100, ini);
    s.log_max_kb = plat::ReadIniInt("Startup", "log_max_kb", 10240, ini);
    s.log_keep = plat::ReadIniInt("Startup", "log_keep", 10, ini);
    s.join_timeout = plat::ReadIniInt("Startup", "join_timeout", 30, ini);
    s.access.identity_days = plat::ReadIniInt("Startup", "identity_days", 180, ini);
    s.access.legacy_takeover = plat::ReadIniInt("Startup", "legacy_takeover", 1, ini) != 0;
    s.access.password_tries = plat::ReadIniInt("Startup", "password_tries", 5, ini);
    s.access.password_window = plat::ReadIniInt("Startup", "password_window", 60, ini);
    s.access.password_block = plat::ReadIniInt("Startup", "password_block", 300, ini);
    s.max_connections = plat::ReadIniInt("Startup", "max_connections", 4096, ini);
    s.max_per_address = plat::ReadIniInt("Startup", "max_per_address", 64, ini);
    s.connect_rate = plat::ReadIniInt("Startup", "connect_rate", 30, ini);
    s.partial_timeout = plat::ReadIniInt("Startup", "partial_timeout", 30, ini);
    s.home_url = text("User", "home_url", "");
    s.zephra_url = text("User", "zephra_url", "");
    s.duv_url = text("User", "duv_url", "");
    s.new_url = text("User", "new_url", "");
    s.history_count = plat::ReadIniInt("User", "history_count", 50, ini);
    s.history_minutes = plat::ReadIniInt("User", "history_minutes", 30, ini);
    s.timestamps = plat::ReadIniInt("User", "timestamps", 0, ini) != 0;
    s.record_dir = text("User", "record_dir", "");
    s.record_max_mb = plat::ReadIniInt("User", "record_max_mb", 1024, ini);
    s.tls_port = plat::ReadIniInt("Startup", "tls_port", 6005, ini);
    s.tls_cert = text("Startup", "tls_cert", "");
    s.tls_key = text("Startup", "tls_key", "");
    s.plain_passwords = plat::ReadIniInt("Startup", "plain_passwords", 1, ini) != 0;
    m_portNet = htons(static_cast<uint16_t>(static_cast<uint32_t>(s.port) & 0xFFFFu));
    m_tlsPortNet = s.tls_port > 0 && s.tls_port < 65536 ? htons(static_cast<uint16_t>(s.tls_port))
                                                        : static_cast<uint16_t>(0);

    if (s.session_dir.empty()) {
        plat::MessageBox("No session_dir in .ini file.");
        return false;
    }
    // An absolute path (or one naming a drive or scheme) stands as it is; anything else lies
    // below the home directory, or in the current directory when the home is empty, as the
    // configuration file itself then does.
    if (s.session_dir[0] == '/' || s.session_dir.find(':') != std::string::npos ||
        m_homeDir.empty()) {
        m_sessionDir = s.session_dir;
    } else {
        m_sessionDir = m_homeDir + "/" + s.session_dir;
    }
    return true;
}

bool CHost::Idle() {
    return CMainLoop::IdlePass(*this);
}

void CHost::DestroyClosedSessions() {
    // Not in a pass that runs inside another one or inside a modal loop, where their code may be
    // running below it.
    if (m_idleDepth == 0 && !plat::InModalLoop()) {
        m_closedSessions.clear();
    }
}

bool CHost::StepSessions() {
    ++m_idleDepth;
    auto inSessions = [this](CSession* session) { return FindListed(session) != m_sessions.end(); };
    // The ring: the listener, then the sessions in list order, then the listener again.
    auto next = [this](CSession* session) -> CSession* {
        if (session == &m_listener) {
            return m_sessions.empty() ? &m_listener : m_sessions.front().get();
        }
        auto it = FindListed(session);
        if (it == m_sessions.end() || ++it == m_sessions.end()) {
            return &m_listener;
        }
        return it->get();
    };
    if (m_idleCursor != &m_listener && !inSessions(m_idleCursor)) {
        m_idleCursor = &m_listener;
    }
    CSession* start = m_idleCursor;
    int passes = 0;
    bool didWork = false;
    do {
        CSession* current = m_idleCursor;
        const bool roundDone = current->ServiceConnections(didWork);
        // A session that left m_sessions during its step is never called again: the cursor
        // moves on even when its round was not done, to the listener as the next call would
        // put it. If the starting session has gone, the count starts afresh
        // from the cursor, so the loop still ends after two passes of a ring that exists.
        const bool currentGone = current != &m_listener && !inSessions(current);
        if (roundDone || currentGone) {
            m_idleCursor = next(current);
            if (current == start && !currentGone) {
                ++passes;
            }
        }
        if (start != &m_listener && !inSessions(start)) {
            start = m_idleCursor;
            passes = 0;
        }
    } while (!didWork && passes < 2);
    --m_idleDepth;
    return didWork;
}

void CHost::LearnLocalAddress(CMySocket* connection) {
    if (connection) {
        LearnLocalAddressFromSocket(connection->GetSocket());
    }
}

void CHost::LearnLocalAddressFromSocket(int fd) {
    if (!IsNull(m_hostID)) {
        return;
    }
    uint32_t addr = 0;
    const int error = plat::GetLocalIPv4Address(fd, addr);
    if (error != 0) {
        ShowStatus(
            plat::WithErrorWords(plat::Format("Couldn't get our addr from: %d", error), error));
        return;
    }
    m_hostID = MakeID(addr);
    for (auto it = m_sessions.begin(); it != m_sessions.end();) {
        CSession* session = (it++)->get();
        session->SetHostAddress(addr);
    }
}

CSession* CHost::AddSession(std::unique_ptr<CSession> session) {
    return m_sessions.emplace_back(std::move(session)).get();
}

void CHost::AddFileSession(std::unique_ptr<CSession> session) {
    m_fileSessions.push_back(AddSession(std::move(session)));
}

CHost::SessionList::iterator CHost::FindListed(const CSession* session) {
    return std::find_if(
        m_sessions.begin(), m_sessions.end(),
        [session](const std::unique_ptr<CSession>& listed) { return listed.get() == session; });
}

std::unique_ptr<CSession> CHost::RemoveSession(CSession* session) {
    const int index = FindListIndex(session);
    if (index >= 0) {
        m_sessionListBox->DeleteString(index);
    }
    auto it = FindListed(session);
    if (it == m_sessions.end()) {
        return nullptr;
    }
    std::unique_ptr<CSession> removed = std::move(*it);
    m_sessions.erase(it);
    return removed;
}

void CHost::CloseSession(CSession* session) {
    if (std::unique_ptr<CSession> closed = RemoveSession(session)) {
        m_closedSessions.push_back(std::move(closed));
    }
}

void CHost::UpdateSessionEntry(CSession* session) {
    if (!m_sessionListBox || session == &m_listener) {
        return;
    }
    int index = FindListIndex(session);
    if (index >= 0) {
        m_sessionListBox->DeleteString(index);
        index = m_sessionListBox->InsertString(index, session->GetListText());
    } else {
        index = m_sessionListBox->AddString(session->GetListText());
    }
    if (index >= 0) {
        m_sessionListBox->SetItemData(index, session);
    }
}

int CHost::FindListIndex(CSession* session) {
    if (!m_sessionListBox) {
        return -1;
    }
    const int count = m_sessionListBox->GetCount();
    for (int i = 0; i < count; ++i) {
        if (m_sessionListBox->GetItemData(i) == session) {
            return i;
        }
    }
    return -1;
}

void CHost::ShowStatus(const std::string& text) {
    if (!m_mainWnd || !m_mainWnd->HasSystemWindow()) {
        return;
    }
    plat::CKitFrame* frame = m_mainWnd->GetParentFrame();
    if (!frame) {
        return;
    }
    frame->SetStatusText(text);
}

bool CHost::LogEvent(const std::string& text) {
    if (!m_isServer || !m_logEnabled || m_logPath.empty()) {
        return true;
    }
    // Opened, appended to and closed for every line, so the file can be read, moved or deleted
    // between events; a missing file is created.
    std::FILE* file = std::fopen(m_logPath.c_str(), "ab");
    if (!file) {
        return false;
    }
    std::string line = plat::FormatLocalTime("%b %d %H:%M:%S %y");
    line += ' ';
    for (const char c : text) {
        const unsigned char byte = static_cast<unsigned char>(c);
        line += (byte < 0x20 || byte == 0x7F) ? ' ' : c;
    }
    line += "\r\n";
    // log_keep old files are kept (LOGFILE.LOG.1 the newest), so the log takes at most
    // log_keep + 1 times its limit however much is logged.
    const int64_t limit = static_cast<int64_t>(m_settings.log_max_kb) * 1024;
    if (limit > 0 && std::fseek(file, 0, SEEK_END) == 0) {
        const int64_t size = std::ftell(file);
        if (size > 0 && size + static_cast<int64_t>(line.size()) > limit) {
            std::fclose(file);
            const int keep = std::clamp(m_settings.log_keep, 1, kMostLogFilesKept);
            for (int older = keep - 1; older >= 1; --older) {
                std::rename(plat::Format("%s.%d", m_logPath.c_str(), older).c_str(),
                            plat::Format("%s.%d", m_logPath.c_str(), older + 1).c_str());
            }
            std::rename(m_logPath.c_str(), (m_logPath + ".1").c_str());
            file = std::fopen(m_logPath.c_str(), "ab");
            if (!file) {
                return false;
            }
        }
    }
    std::fwrite(line.data(), 1, line.size(), file);
    std::fclose(file);
    return true;
}

bool CHost::LogPeerEvent(int number, uint32_t address, const std::string& text) {
    if (!m_isServer || !m_logEnabled || m_logPath.empty()) {
        return true;
    }
    const int64_t now = plat::MonotonicMs();
    // The minutes that have ended are summed up first, looked for at most once a second.
    if (now - m_lastTallyMs >= 1000) {
        m_lastTallyMs = now;
        for (const CEventTally::Sum& sum : m_eventTally.TakeEnded(now)) {
            LogTallySum(sum, now);
        }
    }
    CEventTally::Sum ended{};
    const bool write = m_eventTally.Count(number, address, now, ended);
    if (ended.count > 0) {
        LogTallySum(ended, now);
    }
    return write ? LogEvent(text) : true;
}

void CHost::LogTallySum(const CEventTally::Sum& sum, int64_t nowMs) {
    const std::time_t began =
        std::time(nullptr) - static_cast<std::time_t>((nowMs - sum.startMs) / 1000);
    char from[INET_ADDRSTRLEN] = "other addresses";
    if (sum.address != 0) {
        in_addr address{};
        address.s_addr = sum.address;
        inet_ntop(AF_INET, &address, from, sizeof from);
    }
    LogEvent(plat::Format("%d \"%lld more from %s in the minute from %s\"", sum.number,
                          static_cast<long long>(sum.count), from,
                          plat::FormatLocalTime("%H:%M:%S", began).c_str()));
}

void CHost::FlushEventTally() {
    const int64_t now = plat::MonotonicMs();
    for (const CEventTally::Sum& sum : m_eventTally.TakeEnded(now, true)) {
        LogTallySum(sum, now);
    }
}

bool CHost::StartSessionFiles() {
    if (m_fileSessions.empty()) {
        return false;
    }
    return m_fileSessions.front()->Restart(this);
}

void CHost::StartNextSessionFile() {
    if (m_fileSessions.empty()) {
        m_fileCursorSet = false;
        return;
    }
    if (!m_fileCursorSet) {
        m_fileCursor = m_fileSessions.begin();
        m_fileCursorSet = true;
    }
    ++m_fileCursor;
    if (m_fileCursor != m_fileSessions.end()) {
        (*m_fileCursor)->Restart(this);
    } else {
        m_fileCursorSet = false;
    }
}

CSession* CHost::FindClientSession() {
    for (auto it = m_sessions.begin(); it != m_sessions.end(); ++it) {
        if (!(*it)->HasID()) {
            continue;
        }
        if (std::next(it) != m_sessions.end()) {
            plat::MessageBox("Error: There is more than one client session file.");
            return nullptr;
        }
        return it->get();
    }
    return nullptr;
}

CSession* CHost::FindSession(const std::string& name) {
    const std::string wanted = name.empty() ? std::string("default.mvl") : name;
    for (CSession* session : GetSessions()) {
        if (session->HasID() && session->GetOrigin().name == wanted) {
            return session;
        }
    }
    return nullptr;
}

char* CHost::ReadLocationFile(const std::string& path, char* buffer) {
    // Only a plain file: a named pipe would hold the start-up until something writes to it.
    std::string reason;
    std::FILE* file = plat::OpenPlainFile(path, reason);
    if (!file) {
        plat::MessageBox(plat::Format("Error opening file:  '%s'", path.c_str()));
        return nullptr;
    }
    char text[kLocationFileRead];
    const size_t count = std::fread(text, 1, sizeof(text), file);
    std::fclose(file);
    if (count == 0) {
        plat::MessageBox(plat::Format("Problem reading file:  '%s'", path.c_str()));
        return nullptr;
    }
    // The text ends at the bytes read, or at a NUL byte among them.
    const size_t end = strnlen(text, count);
    size_t begin = 0;
    while (begin < end && (text[begin] == ' ' || text[begin] == '\t' || text[begin] == '\n')) {
        ++begin;
    }
    if (begin == end) {
        return nullptr;
    }
    size_t stop = begin;
    while (stop < end && text[stop] != ' ' && text[stop] != '\t' && text[stop] != '\n' &&
           text[stop] != '\r') {
        ++stop;
    }
    const size_t length = stop - begin;
    if (length == 0) {
        return nullptr;  // a carriage return ended an empty word
    }
    // The buffer holds 259 characters and a NUL. A location of 260 to 499 characters is refused
    // with the same message as a longer one rather than cut: a cut location would name another
    // host or session.
    if (length > kLocationBuffer - 1) {
        plat::MessageBox("Bad URL in file.");
        return nullptr;
    }
    std::memcpy(buffer, text + begin, length);
    buffer[length] = '\0';
    return buffer;
}
