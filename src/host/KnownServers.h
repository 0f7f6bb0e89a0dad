// CKnownServers: the servers a client has been told to trust by their certificate's
// fingerprint (trust on first use), in known_servers in the client home, owner-only: one line
// per server, "host:port FINGERPRINT", the host in lower case. Lines that do not read so are
// kept as they are and otherwise ignored.
// Ownership: owned by the host. Threading: main thread only.
#pragma once

#include <cstdint>
#include <string>
#include <utility>
#include <vector>

class CKnownServers {
public:
    static constexpr const char* kFileName = "known_servers";

    // The file's path; nothing is read until Load.
    void SetPath(const std::string& path) { m_path = path; }
    const std::string& GetPath() const { return m_path; }
    // Reads the file again (another window of the same home may have changed it). A missing
    // file is an empty list; false, with problem set, when it cannot be read.
    bool Load(std::string& problem);
    // "host:port", as the file writes it.
    static std::string Key(const std::string& host, uint16_t port);
    // The fingerprint remembered for the key; empty when none.
    std::string Find(const std::string& key) const;
    // Remembers the key's fingerprint (replacing one remembered before) and writes the file;
    // false when it cannot be written.
    bool Remember(const std::string& key, const std::string& fingerprint);
    // Forgets the key and writes the file; false when it was not known or the file cannot be
    // written.
    bool Forget(const std::string& key);
    // Every server remembered, as key and fingerprint, in the file's order.
    std::vector<std::pair<std::string, std::string>> List() const;

private:
    bool Save() const;

    std::string m_path;
    // Every line of the file; a remembered server's split into key and fingerprint, any other
    // kept whole in the first with an empty second.
    std::vector<std::pair<std::string, std::string>> m_lines;
};
