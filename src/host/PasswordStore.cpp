/*
 * Keeps a map from session key to password hash, filled from a text file and asked when a password
 * is offered. Lookups and changes go through SessionKey, so different spellings of a name meet in
 * one entry. Check answers from a set of keyed digests where it can and runs the slow hash check
 * otherwise. Set and a successful read empty that set, because a digest vouches only for the hash
 * it was checked against. Set changes memory alone; Save writes the map out.
 */
#include "host/PasswordStore.h"

#include <algorithm>
#include <cctype>
#include <sstream>

#include "host/Secure.h"
#include "os/OwnerOnlyFile.h"

std::string CPasswordStore::SessionKey(const std::string& session) {
    std::string key = session;
    std::transform(key.begin(), key.end(), key.begin(),
                   [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
    if (key.empty()) {
        key = "default";
    }
    // Any dot counts as an extension: "Lobby" becomes "lobby.mvl", "a.b" stays as it is, and an
    // empty name ends as "default.mvl".
    if (key.find('.') == std::string::npos) {
        key += ".mvl";
    }
    return key;
}

bool CPasswordStore::Load(std::string& problem) {
    if (m_path.empty()) {
        return true;
    }
    std::string text;
    bool missing = false;
    if (!plat::ReadOwnerOnlyFile(m_path, text, missing)) {
        if (missing) {
            m_hashes.clear();
            m_accepted.clear();
            return true;
        }
        problem = "Can't read " + m_path;
        return false;
    }
    std::map<std::string, std::string> hashes;
    std::istringstream lines(text);
    std::string line;
    while (std::getline(lines, line)) {
        if (line.empty() || line[0] == '#') {
            continue;
        }
        std::istringstream fields(line);
        std::string session;
        std::string hash;
        if (fields >> session >> hash && secure::IsPasswordHash(hash)) {
            // A later line for the same key replaces an earlier one.
            hashes[SessionKey(session)] = hash;
        }
    }
    m_hashes = std::move(hashes);
    m_accepted.clear();
    return true;
}

bool CPasswordStore::Save() const {
    std::string text = "# session, Argon2id hash of its password (mervox-server passwd)\n";
    for (const auto& [session, hash] : m_hashes) {
        text += session + " " + hash + "\n";
    }
    return plat::WriteOwnerOnlyFile(m_path, text);
}

bool CPasswordStore::Set(const std::string& session, const std::string& password) {
    const std::string key = SessionKey(session);
    m_accepted.clear();
    if (password.empty()) {
        m_hashes.erase(key);
        return true;
    }
    std::string hash;
    if (!secure::HashPassword(password, hash)) {
        return false;
    }
    m_hashes[key] = hash;
    return true;
}

bool CPasswordStore::IsClosed(const std::string& session) const {
    return m_hashes.count(SessionKey(session)) != 0;
}

bool CPasswordStore::Check(const std::string& session, const std::string& password) {
    const std::string key = SessionKey(session);
    const auto found = m_hashes.find(key);
    if (found == m_hashes.end()) {
        // A session without an entry is open, so whatever password comes with it passes.
        return true;
    }
    if (m_cacheKey.empty()) {
        m_cacheKey = secure::RandomString(secure::kDigestBytes);
    }
    std::string message = key;
    // The zero byte parts key from password; without it, key "a.b" with "c" and key "a." with "bc"
    // would give one digest.
    message += '\0';
    message += password;
    const std::string digest = secure::Digest(m_cacheKey, message);
    secure::Wipe(message);
    // An empty digest means none could be made; it is neither looked up nor stored, since it would
    // match every other failed one.
    if (!digest.empty() && m_accepted.count(digest) != 0) {
        return true;
    }
    if (!secure::CheckPassword(found->second, password)) {
        return false;
    }
    // Bounded: one entry per session and accepted password, cleared at every reload.
    if (!digest.empty() && m_accepted.size() < 1024) {
        m_accepted.insert(digest);
    }
    return true;
}
