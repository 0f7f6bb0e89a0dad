// CRememberedPasswords: the session passwords a client was asked to remember, one per host, port
// and session, in remembered-passwords in the client home (owner-only, 0600). One line each:
// "HOST PORT SESSION PASSWORD", host and session as typed in lower case, the password as hex so
// that any byte fits on the line.
// Ownership: owned by the client's host. Threading: main thread.
#pragma once

#include <cstdint>
#include <map>
#include <string>
#include <tuple>

class CRememberedPasswords {
public:
    static constexpr const char* kFileName = "remembered-passwords";

    ~CRememberedPasswords();  // wipes the passwords from memory

    void SetPath(const std::string& path) { m_path = path; }
    // Reads the file (a missing one: none remembered).
    void Load();
    // The password for the session of host:port; false when none is remembered.
    bool Find(const std::string& host, uint16_t port, const std::string& session,
              std::string& password) const;
    // Remembers (or with an empty password forgets) the session's password, and writes the file.
    bool Remember(const std::string& host, uint16_t port, const std::string& session,
                  const std::string& password);
    bool Forget(const std::string& host, uint16_t port, const std::string& session) {
        return Remember(host, port, session, std::string());
    }

private:
    using Key = std::tuple<std::string, uint16_t, std::string>;
    static Key KeyOf(const std::string& host, uint16_t port, const std::string& session);
    bool Save() const;

    std::string m_path;
    std::map<Key, std::string> m_passwords;
};
