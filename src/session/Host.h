// CHost: the one object of the program that owns everything that is not a window: the
// configuration read at start-up, the socket library start, the mode (server or client), every
// session made from a session description file, the listening session of a server, the event log
// and the status line.
// Ownership: owns m_listener (embedded) and every session of m_sessions; a session that shuts
// down leaves the list and is destroyed at the start of the host's next idle pass. m_mainWnd and
// m_sessionListBox are not owned. Threading: main thread only.
#pragma once

#include <functional>
#include <list>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "host/AccessRules.h"
#include "host/IdentitySecret.h"
#include "host/KnownServers.h"
#include "host/RememberedPasswords.h"
#include "host/SpeakerPrefs.h"
#include "kit/KitRect.h"
#include "net/PartyID.h"
#include "net/TlsContext.h"
#include "session/EventTally.h"
#include "session/Location.h"
#include "session/MainLoop.h"
#include "session/ServerAdmission.h"
#include "session/Session.h"
#include "sockets/SocketLibrary.h"

namespace plat {
class CKitWindow;
class CKitListBox;
}  // namespace plat
class CMySocket;

// The values read from the configuration file, named after their keys.
struct HostSettings {
    int32_t port = 6004;
    int32_t cache_timeout = 6000;
    int32_t move_factor = 100;
    // Seconds a server gives a new connection to be admitted to a session; 0 (or less): for ever.
    int32_t join_timeout = 30;
    std::string cache_dir;
    std::string http_server;
    std::string server_url_path;
    std::string session_dir = "sessions";
    std::string proxy_server;
    std::string web_client = "NETSCAPE";
    std::string home_url;
    std::string zephra_url;
    std::string duv_url;
    std::string new_url;
    // What a server allows each connection ([Startup]; 0 means no limit): parties announced,
    // party text lines a second (a burst of twice that), packets a second (a burst of four
    // times that); and the size in KB past which the event log is rotated.
    int32_t max_parties = 16;
    int32_t text_rate = 5;
    int32_t packet_rate = 100;
    int32_t log_max_kb = 10240;
    // The old event log files kept on rotation (LOGFILE.LOG.1 ...), 1 to 99.
    int32_t log_keep = 10;
    // Who owns an avatar, session passwords and the wrong-password back-off (a server's).
    AccessSettings access;
    // The connections a server holds at once (never more than its descriptors allow), those
    // from one address, and the connects one address may make in a minute before it is refused
    // for five minutes; the seconds an admitted member's packet may stay incomplete.
    int32_t max_connections = 4096;
    int32_t max_per_address = 64;
    int32_t connect_rate = 30;
    int32_t partial_timeout = 30;
    // The speech history: utterances kept, and minutes of speech kept in all.
    int32_t history_count = 50;
    int32_t history_minutes = 30;
    // Transcript lines begin with their time ("[12:04] ") when set.
    bool timestamps = false;
    // When not empty, every utterance and transcript line is also written below it.
    std::string record_dir;
    // Megabytes recorded a day at most (every session's folder of that day together).
    int32_t record_max_mb = 1024;
    // TLS: the port a server listens on for encrypted connections (0: none), and where clients
    // of mervoxs:// locations without a port connect to; the server's certificate and key (PEM;
    // a relative path lies in the home; none given: made in the home at the first start); and
    // whether a server takes a session password over a connection that is not encrypted.
    int32_t tls_port = 6005;
    std::string tls_cert;
    std::string tls_key;
    bool plain_passwords = true;
};

class CHost : public CTurnSteps {
public:
    using SessionList = std::list<std::unique_ptr<CSession>>;

    CHost();
    ~CHost();  // the shutdown sequence
    CHost(const CHost&) = delete;
    CHost& operator=(const CHost&) = delete;

    // The whole start-up sequence; true when the host is ready. Called once.
    bool InitHost(bool isServer, plat::CKitWindow* mainWnd, plat::CKitListBox* sessionListBox);
    // One idle pass of the program over this host (CMainLoop::IdlePass); true asks for further
    // idle calls.
    bool Idle();
    // The two halves of an idle pass, in the order CMainLoop takes them: the sessions that shut
    // down since the last pass are destroyed (not inside a nested pass or a modal loop); then
    // the ring (the listener, then the sessions in list order, then the listener again) gives
    // each session one step until one of them does some work (true), or the ring has gone round
    // twice without any.
    void DestroyClosedSessions() override;
    bool StepSessions() override;
    // Learns this program's address from the first connection whose local name can be had.
    void LearnLocalAddress(CMySocket* connection);
    // The same, from the connection's socket handle.
    void LearnLocalAddressFromSocket(int fd);

    // Takes the session; returns it, still the host's.
    CSession* AddSession(std::unique_ptr<CSession> session);
    // Takes the session out of the list and its line out of the list box, and hands it back;
    // null when it is not listed.
    std::unique_ptr<CSession> RemoveSession(CSession* session);
    // A session that shut down (its Shutdown): taken out as RemoveSession does and kept until the
    // next idle pass destroys it, since its own code may be running.
    void CloseSession(CSession* session);
    // The sessions that shut down and wait for the next idle pass to destroy them.
    size_t GetClosedSessionCount() const { return m_closedSessions.size(); }
    void UpdateSessionEntry(CSession* session);

    void ShowStatus(const std::string& text);
    // Appends one time-stamped line to the event log (server mode only). Control characters in
    // the text become blanks, so that an event is always one line whatever a peer sent; what a
    // peer sent is put in with LogText first. A line that would take the file past log_max_kb
    // goes to a fresh file, the old one becoming LOGFILE.LOG.1 (replacing an older one).
    bool LogEvent(const std::string& text);
    // An event that a peer's traffic causes in bulk (numbers below 9: refused at the door, a
    // connection joined or gone, a party added or deleted), from the given address: past the
    // first few of its number and address in a minute, it is counted instead of written, and
    // the count is written when the minute is over (CEventTally). True when nothing failed.
    bool LogPeerEvent(int number, uint32_t address, const std::string& text);
    // Writes the counts of every minute under way (the host's shutdown does).
    void FlushEventTally();

    // Session directory and start chain.
    bool StartSessionFiles();
    void StartNextSessionFile();
    CSession* FindClientSession();
    CSession* FindSession(const std::string& name);
    // Reads the location from a location file into buffer (260 bytes); returns buffer or null.
    char* ReadLocationFile(const std::string& path, char* buffer);

    // Start-up steps, public so that tests can drive them one at a time.
    bool ParseCommandLine();
    bool LocateConfigFile();
    bool ReadSettings();

    // The command line that ParseCommandLine reads; the program's entry sets it from argv.
    void SetCommandLine(const std::string& commandLine) { m_commandLine = commandLine; }
    // A port that ReadSettings takes instead of the configuration file's (mervox-server --port).
    void OverridePort(int32_t port) { m_portOverride = port; }

    // The mode, server or client (InitHost sets it; a test of one part alone may).
    bool IsServer() const { return m_isServer; }
    void SetServerMode(bool isServer) { m_isServer = isServer; }
    // This program's id: its address once a connection has shown it (LearnLocalAddress), null
    // before.
    const PartyID& GetHostID() const { return m_hostID; }
    // The configured port in network order (ReadSettings).
    uint16_t GetPortNet() const { return m_portNet; }
    // The configured TLS port in network order (ReadSettings); 0 when a server has none.
    uint16_t GetTlsPortNet() const { return m_tlsPortNet; }
    // A server's TLS context (InitHost makes it when tls_port is set), null otherwise; the
    // fingerprint of its certificate, empty without one.
    const CTlsContext* GetTlsServerContext() const { return m_tlsServer.get(); }
    std::string GetTlsFingerprint() const {
        return m_tlsServer ? m_tlsServer->GetFingerprint() : std::string();
    }
    // A client's TLS context, made at its first use; null (with a status line) when OpenSSL
    // cannot make one.
    const CTlsContext* GetTlsClientContext();
    // The port of a mervoxs:// location that names none (network order).
    uint16_t GetDefaultTlsPortNet() const {
        return m_tlsPortNet != 0 ? m_tlsPortNet : htons(kDefaultTlsPort);
    }
    // A client's servers trusted by their fingerprint (known_servers in its home).
    CKnownServers& GetKnownServers() { return m_knownServers; }
    // A question with two answers for the user (a modal box the shell installs); false, the
    // second answer, when no one can be asked.
    using QuestionHandler =
        std::function<bool(const std::string& text, const std::string& yes, const std::string& no)>;
    void SetQuestionHandler(QuestionHandler handler) { m_askUser = std::move(handler); }
    bool Ask(const std::string& text, const std::string& yes, const std::string& no) {
        return m_askUser ? m_askUser(text, yes, no) : false;
    }
    // Makes the server's TLS context from the configured certificate and key, or from the ones
    // it makes in the home when none are configured; shows the fingerprint. False, with a
    // message box, when they cannot be had. Part of InitHost.
    bool StartTls();
    // The location the command line named (ParseCommandLine); empty when none.
    const std::string& GetLocation() const { return m_location; }
    // The program's name, home and configuration file (LocateConfigFile).
    const std::string& GetProgramName() const { return m_programName; }
    const std::string& GetHomeDir() const { return m_homeDir; }
    const std::string& GetIniPath() const { return m_iniPath; }
    // The directory the session files are found in and named relative to (ReadSettings).
    const std::string& GetSessionDir() const { return m_sessionDir; }
    void UseSessionDir(const std::string& dir) { m_sessionDir = dir; }
    const HostSettings& GetSettings() const { return m_settings; }
    // The settings to change in place, for a caller that replaces what ReadSettings read.
    HostSettings& ChangeSettings() { return m_settings; }

    // The event log a server writes to (InitHost opens it below the home); LogEvent writes
    // nothing while none is open.
    void OpenEventLog(const std::string& path) {
        m_logEnabled = true;
        m_logPath = path;
    }
    void CloseEventLog() { m_logEnabled = false; }
    const std::string& GetLogPath() const { return m_logPath; }

    // What the server lets its clients do: the sessions ask it about every packet a client
    // sends. Its limits come from the settings, its time from the monotonic clock.
    CServerAdmission& GetAdmission() { return m_admission; }

    // The listening session of a server; a client's stays idle.
    CSession& GetListener() { return m_listener; }
    // The sessions made from session files, in the order they were added.
    CPointerRange<SessionList> GetSessions() const {
        return CPointerRange<SessionList>(m_sessions);
    }
    // Adds a session made for a session file that the scan found: owned like any other, and
    // started in turn by the start chain (StartSessionFiles).
    void AddFileSession(std::unique_ptr<CSession> session);
    // The sessions the start chain runs through (only during start-up).
    const std::list<CSession*>& GetStartChain() const { return m_fileSessions; }
    // The session whose idle turn it is.
    CSession* GetIdleCursor() const { return m_idleCursor; }

    // The main window (its frame shows the status line; module windows are its children) and
    // the list box of sessions; null when there is none. Not owned.
    plat::CKitWindow* GetMainWindow() const { return m_mainWnd; }
    void SetMainWindow(plat::CKitWindow* window) { m_mainWnd = window; }
    plat::CKitListBox* GetSessionListBox() const { return m_sessionListBox; }
    void SetSessionListBox(plat::CKitListBox* listBox) { m_sessionListBox = listBox; }

    // A server's rules of who may join and who owns which avatar (InitHost reads their files).
    CAccessRules& GetAccess() { return m_access; }
    // A client's proof of its identity (from identity.key in its home, made at the first start);
    // empty when the home has no usable secret.
    std::string GetIdentityProof() const { return m_identity.Proof(); }
    // A client's session passwords that the user asked it to remember (its home's
    // remembered-passwords).
    CRememberedPasswords& GetRememberedPasswords() { return m_rememberedPasswords; }

    // The client's choices of mute and volume per speaker (from the home's mutes.ini).
    CSpeakerPrefs& GetSpeakerPrefs() { return m_speakerPrefs; }
    // Called by a speech module that cannot run for want of a sound device, with the rectangle
    // its window would have had and its message, so that the shell can say so there, in place of
    // a box that would hold up the start (and the join) until it is answered. False when no
    // handler is set: the module then shows the message in a box.
    void SetNoSoundDeviceHandler(
        std::function<void(const plat::KitRect&, const std::string&)> handler) {
        m_onNoSoundDevice = std::move(handler);
    }
    bool ReportNoSoundDevice(const plat::KitRect& rect, const std::string& message) {
        if (!m_onNoSoundDevice) {
            return false;
        }
        m_onNoSoundDevice(rect, message);
        return true;
    }

private:
    // Copies the next argument of the command line into arg; false at the end of the line.
    // tooLong is set when a 200th character would follow.
    bool NextArgument(size_t& pos, std::string& arg, bool& tooLong);
    int FindListIndex(CSession* session);

    bool m_isServer = false;
    // Before every session and connection: destroyed after the channels made over them.
    std::unique_ptr<CTlsContext> m_tlsServer;
    std::unique_ptr<CTlsContext> m_tlsClient;
    uint16_t m_tlsPortNet = 0;
    CKnownServers m_knownServers;
    QuestionHandler m_askUser;
    plat::SocketLibraryInfo m_socketLibrary{};
    PartyID m_hostID;
    uint16_t m_portNet = 0;
    std::string m_location;
    std::string m_programName;
    std::string m_iniPath;
    std::string m_homeDir;
    std::string m_sessionDir;
    std::string m_logPath;
    bool m_logEnabled = false;
    CEventTally m_eventTally;
    int64_t m_lastTallyMs = 0;
    void LogTallySum(const CEventTally::Sum& sum, int64_t nowMs);
    CSession m_listener;
    plat::CKitListBox* m_sessionListBox = nullptr;
    SessionList::iterator FindListed(const CSession* session);
    SessionList m_sessions;
    std::list<CSession*> m_fileSessions;  // of m_sessions; only during start-up
    // Sessions that shut down, no longer listed, until the next idle pass destroys them.
    std::vector<std::unique_ptr<CSession>> m_closedSessions;
    int m_idleDepth = 0;  // idle passes under way (more than one: nested)
    CSession* m_idleCursor = nullptr;
    plat::CKitWindow* m_mainWnd = nullptr;
    HostSettings m_settings;
    CServerAdmission m_admission;
    CSpeakerPrefs m_speakerPrefs;
    CAccessRules m_access;
    CIdentitySecret m_identity;
    CRememberedPasswords m_rememberedPasswords;
    std::function<void(const plat::KitRect&, const std::string&)> m_onNoSoundDevice;

    std::string m_commandLine;
    std::optional<int32_t> m_portOverride;
    bool m_socketLibraryStarted = false;
    // The start chain's cursor into m_fileSessions.
    std::list<CSession*>::iterator m_fileCursor;
    bool m_fileCursorSet = false;
};
