// CPasswordStore: the sessions of a server that a password closes, each with the Argon2id hash
// of its password (never the password). The file "passwords" in the server's home holds one line
// per session, "SESSION HASH", owner-only; `mervox-server passwd` writes it, the server reads it
// at start and at `ctl reload`.
// A password that was once accepted is remembered for the life of the process as a keyed digest
// (the key is random and never leaves memory), so that a client that comes back with it costs a
// digest rather than another Argon2id run on the server's one thread.
// Ownership: owned by the server's access rules, or by the passwd command. Threading: main thread.
#pragma once

#include <map>
#include <set>
#include <string>

class CPasswordStore {
public:
    static constexpr const char* kFileName = "passwords";

    // A session's name as the store keys it: lower case, with ".mvl" added when it has no
    // extension ("Lobby" and "lobby.mvl" are one session).
    static std::string SessionKey(const std::string& session);

    void SetPath(const std::string& path) { m_path = path; }
    // Reads the file anew (a missing file: no session closed); false, with the reason, when it
    // cannot be read (the sessions closed so far stay closed).
    bool Load(std::string& problem);
    bool Save() const;

    // Sets the session's password (empty: removes it); false when no hash could be made.
    bool Set(const std::string& session, const std::string& password);
    bool IsClosed(const std::string& session) const;
    // True when password opens the session.
    bool Check(const std::string& session, const std::string& password);
    size_t GetCount() const { return m_hashes.size(); }

private:
    std::string m_path;
    std::map<std::string, std::string> m_hashes;  // session key -> hash
    std::string m_cacheKey;
    std::set<std::string> m_accepted;  // digests of session key and password that opened it
};
