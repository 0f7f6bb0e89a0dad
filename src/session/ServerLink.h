// CServerLink: a client session's link to its server. It makes the connection that ConnectTo
// asks for, watches it (offline, connecting, joined, lost, told to every party and to a
// handler), handles the server's answer to the join (accepted, or refused with
// PKT_CONNECT_FAILED), and after an accepted connection is lost tries the same location again by
// itself when reconnecting is on: after 1, 2, 4, 8 and 16 seconds, then every 30 seconds, until
// a connection is accepted, the server refuses, the user opens another location or the session
// shuts down. The countdown goes by the ticks of the timer the link is given.
// Ownership: a member of its session, which owns the connection the link watches; owns its
// timer. Threading: main thread only.
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <set>
#include <string>

#include "session/LinkState.h"
#include "session/LinkTimer.h"

class CSession;
class CMySocket;
struct PacketHeader;

class CServerLink {
public:
    explicit CServerLink(CSession& session);
    ~CServerLink();
    CServerLink(const CServerLink&) = delete;
    CServerLink& operator=(const CServerLink&) = delete;

    // The user's request to join the session a location names: any automatic attempts planned
    // before stop. True when the connection is under way.
    bool ConnectTo(const std::string& url);

    // Reconnecting after a lost link; off until turned on.
    void SetReconnect(bool on);
    bool GetReconnect() const { return m_reconnect; }
    LinkState GetState() const { return m_state; }
    // The host and session name of the location being joined, or last joined ("default.mvl"
    // when the location names none).
    const std::string& GetHost() const { return m_host; }
    std::string GetSessionName() const;
    // True while automatic attempts are planned or under way.
    bool IsRetrying() const { return m_retrying; }
    // Seconds left before the next automatic attempt; 0 when none is waiting.
    int GetReconnectSeconds() const { return m_secondsLeft; }
    // Called after every change of the state (for the main window's title).
    void SetHandler(std::function<void()> handler) { m_onChanged = std::move(handler); }
    // The delay before automatic attempt number attempt (0 first), in seconds.
    static int ReconnectDelay(int attempt);
    // The countdown's ticks come from this timer from now on (the link starts with the event
    // loop's).
    void SetTimer(std::unique_ptr<CLinkTimer> timer);
    // Tells every party the state as it stands (its start, for the modules just made).
    void Announce();
    // True while the parties that the server announces right after accepting the connection
    // (those already present) are being read: until the first receive step that finds nothing
    // more waiting on the connection.
    bool IsReadingRoster() const;

    // What the session tells the link. A connection of the session has closed: true when it
    // was the one ConnectTo made, which is then lost if it had been accepted (said before the
    // mirrors that came through it go, so that the modules tell a lost link from people
    // leaving). Then, once the mirrors have gone, OnServerConnectionGone.
    bool OnConnectionClosing(CMySocket* connection);
    void OnServerConnectionGone();
    // The server wants a password for the session being joined ("Password required.", or
    // "Wrong password." for the one sent): the handler is told the server's words and where
    // ("SESSION on HOST"), and may answer with JoinWithPassword, later, from the event loop.
    // Without a handler the refusal is shown as any other.
    void SetPasswordHandler(std::function<void(const std::string&, const std::string&)> handler) {
        m_onPasswordWanted = std::move(handler);
    }
    // Joins the location that asked for a password again, with password; with remember, the
    // password is kept for that host, port and session (a remembered one that the server later
    // calls wrong is forgotten, and asked for again). False when there is no such location.
    bool JoinWithPassword(const std::string& password, bool remember);
    // Called once the refusal "Nickname already in use." has been shown.
    void SetNicknameTakenHandler(std::function<void()> handler) {
        m_onNicknameTaken = std::move(handler);
    }

    // This side would not go on with the server (its certificate was refused, the user said
    // no): as a refusal by the server, no attempt follows.
    void OnServerRefusedByClient();
    // The connection to the server is encrypted, with that protocol, by a certificate of that
    // fingerprint; until the next ConnectTo.
    void OnSecured(const std::string& version, const std::string& fingerprint);
    bool IsEncrypted() const { return m_encrypted; }
    const std::string& GetTlsVersion() const { return m_tlsVersion; }
    const std::string& GetServerFingerprint() const { return m_fingerprint; }
    // The location being joined, or last joined, as it was given.
    const std::string& GetLocation() const { return m_location; }
    // The server's answers to the join.
    void OnConnectFailed(PacketHeader* packet);
    void OnConnectAccepted(PacketHeader* packet);
    // The connection ConnectTo made has opened: it asks for the session, with the proof of this
    // program's identity and the password when one is known.
    void SendConnectRequest(CMySocket* connection);
    // The password sent with every connect request from now on (for a session that a password
    // closes); ClearJoinPassword sends none again. Over a connection that is not encrypted it
    // goes only once the user agreed to kPlainPasswordQuestion for the location (never asked
    // during an automatic reconnect).
    void SetJoinPassword(const std::string& password);
    void ClearJoinPassword();
    static constexpr const char* kPlainPasswordQuestion =
        "This connection is not encrypted: send the password anyway?";
    // The session is going for good: no attempt follows, and no one hears of what closes.
    void Shutdown();

private:
    bool StartConnection(const std::string& url, bool automatic);
    // Closes the session's first connection, if any, with the mirrors behind it.
    void DropServerConnection();
    void SetState(LinkState state);
    void ScheduleReconnect();
    void StopReconnecting();
    void OnTick();
    void ShowCountdown();

    CSession& m_session;
    LinkState m_state = LinkState::kOffline;
    CMySocket* m_connection = nullptr;  // in the session's connections while it lasts
    std::string m_location;
    std::string m_host;
    std::string m_sessionName;
    bool m_reconnect = false;
    bool m_retrying = false;
    bool m_refused = false;
    bool m_encrypted = false;
    // The locations whose password the user agreed to send over plain TCP.
    std::set<std::string> m_plainPasswordLocations;
    std::string m_tlsVersion;
    std::string m_fingerprint;
    int m_attempt = 0;
    int m_secondsLeft = 0;
    uint32_t m_rosterMark = 0;
    std::unique_ptr<CLinkTimer> m_timer;
    std::function<void()> m_onChanged;
    std::function<void(const std::string&, const std::string&)> m_onPasswordWanted;
    std::function<void()> m_onNicknameTaken;
    uint16_t m_port = 0;                // of the location being joined, in host order
    bool m_keepPassword = false;        // the next user's request keeps the password set
    bool m_passwordRemembered = false;  // the password sent is the remembered one
    std::string m_joinPassword;
    bool m_hasJoinPassword = false;
};
