/*
 * Holds session passwords in memory by host, port and session, and mirrors them in an owner-only
 * text file. Load replaces the map with what the file holds. Remember changes one entry and then
 * has Save rewrite the whole file from the map, so Load has to run first or the entries already on
 * disk are lost. Load and Save wipe the text they read or build.
 */
#include "host/RememberedPasswords.h"

#include <algorithm>
#include <cctype>
#include <sstream>

#include "host/PasswordStore.h"
#include "host/Secure.h"
#include "os/OwnerOnlyFile.h"

namespace {

std::string Lower(std::string text) {
    std::transform(text.begin(), text.end(), text.begin(),
                   [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
    return text;
}

bool HasBlank(const std::string& text) {
    return text.find_first_of(" \t\r\n") != std::string::npos;
}

}  // namespace

CRememberedPasswords::~CRememberedPasswords() {
    for (auto& entry : m_passwords) {
        secure::Wipe(entry.second);
    }
}

CRememberedPasswords::Key CRememberedPasswords::KeyOf(const std::string& host, uint16_t port,
                                                      const std::string& session) {
    // Host "Example.org", port 7000 and session "Lobby" give ("example.org", 7000, "lobby.mvl"),
    // so letter case or a left-out extension makes no second entry.
    return Key{Lower(host), port, CPasswordStore::SessionKey(session)};
}

void CRememberedPasswords::Load() {
    m_passwords.clear();
    std::string text;
    bool missing = false;
    if (m_path.empty() || !plat::ReadOwnerOnlyFile(m_path, text, missing)) {
        return;
    }
    std::istringstream lines(text);
    std::string line;
    while (std::getline(lines, line)) {
        std::istringstream fields(line);
        std::string host;
        unsigned int port = 0;
        std::string session;
        std::string hex;
        std::string password;
        // The port is read into a wider type so that 65536 and above are seen and refused, not cut
        // down to 16 bits.
        if (fields >> host >> port >> session >> hex && port > 0 && port < 65536 &&
            secure::FromHex(hex, password)) {
            m_passwords[KeyOf(host, static_cast<uint16_t>(port), session)] = password;
        }
        // Reached for refused lines as well; a continue above would skip the wiping.
        secure::Wipe(password);
        secure::Wipe(hex);
        secure::Wipe(line);
    }
    secure::Wipe(text);
}

bool CRememberedPasswords::Find(const std::string& host, uint16_t port, const std::string& session,
                                std::string& password) const {
    const auto found = m_passwords.find(KeyOf(host, port, session));
    if (found == m_passwords.end()) {
        return false;
    }
    // The caller gets a copy of its own, which the destructor here does not reach.
    password = found->second;
    return true;
}

bool CRememberedPasswords::Remember(const std::string& host, uint16_t port,
                                    const std::string& session, const std::string& password) {
    // Load splits lines at blanks, so a host like "my host" would push the port and the rest one
    // field along. Refused before the map changes.
    if (HasBlank(host) || HasBlank(session)) {
        return false;
    }
    const Key key = KeyOf(host, port, session);
    if (password.empty()) {
        const auto found = m_passwords.find(key);
        if (found == m_passwords.end()) {
            // Nothing to forget counts as success, and the file is not rewritten.
            return true;
        }
        secure::Wipe(found->second);
        m_passwords.erase(found);
    } else {
        m_passwords[key] = password;
    }
    return Save();
}

bool CRememberedPasswords::Save() const {
    // Without a path the passwords last only as long as this object.
    if (m_path.empty()) {
        return true;
    }
    std::string text;
    for (const auto& [key, password] : m_passwords) {
        text += std::get<0>(key) + " " + std::to_string(std::get<1>(key)) + " " + std::get<2>(key) +
                " " + secure::ToHex(password) + "\n";
    }
    const bool written = plat::WriteOwnerOnlyFile(m_path, text);
    secure::Wipe(text);
    return written;
}
