/*
 * Holds the file of trusted servers as a list of lines, so that comments and unreadable lines
 * survive a rewrite in their place. An empty fingerprint marks such a kept line, and lookups and
 * changes pass over it. Remember and Forget alter the list from the last Load and write the whole
 * file back, so Load should come first to pick up what another window wrote.
 */
#include "host/KnownServers.h"

#include <algorithm>
#include <cctype>

#include "os/OwnerOnlyFile.h"

namespace {

// Checks the characters only, not the length or grouping. A further blank or word after the
// fingerprint makes the whole line one that is merely kept.
bool IsFingerprintText(const std::string& text) {
    return !text.empty() && std::all_of(text.begin(), text.end(), [](unsigned char c) {
        return std::isxdigit(c) || c == ':';
    });
}

}  // namespace

std::string CKnownServers::Key(const std::string& host, uint16_t port) {
    std::string key = host;
    std::transform(key.begin(), key.end(), key.begin(), [](unsigned char c) {
        // Only ASCII letters are lowered; bytes from 0x80 up pass unchanged, whatever the locale.
        // "Example.ORG" with port 6500 gives "example.org:6500".
        return static_cast<char>(c < 0x80 ? std::tolower(c) : c);
    });
    return key + ":" + std::to_string(port);
}

bool CKnownServers::Load(std::string& problem) {
    m_lines.clear();
    std::string text;
    bool missing = false;
    if (!plat::ReadOwnerOnlyFile(m_path, text, missing)) {
        if (missing) {
            return true;
        }
        problem = "can't read " + m_path;
        return false;
    }
    size_t at = 0;
    while (at < text.size()) {
        size_t end = text.find('\n', at);
        // The last line may lack its newline. It then ends with the text, and at moves past the
        // end and stops the loop.
        if (end == std::string::npos) {
            end = text.size();
        }
        std::string line = text.substr(at, end - at);
        at = end + 1;
        if (!line.empty() && line.back() == '\r') {
            line.pop_back();
        }
        const size_t blank = line.find(' ');
        if (blank != std::string::npos && blank > 0 && line[0] != '#' &&
            IsFingerprintText(line.substr(blank + 1))) {
            m_lines.emplace_back(line.substr(0, blank), line.substr(blank + 1));
        } else {
            m_lines.emplace_back(line, std::string());
        }
    }
    return true;
}

// The first match wins when a key stands in the file twice. Remember replaces that same first one,
// so Find returns the new value.
std::string CKnownServers::Find(const std::string& key) const {
    for (const auto& [name, fingerprint] : m_lines) {
        if (!fingerprint.empty() && name == key) {
            return fingerprint;
        }
    }
    return std::string();
}

bool CKnownServers::Remember(const std::string& key, const std::string& fingerprint) {
    auto it = std::find_if(m_lines.begin(), m_lines.end(), [&key](const auto& line) {
        return !line.second.empty() && line.first == key;
    });
    if (it != m_lines.end()) {
        it->second = fingerprint;
    } else {
        if (m_lines.empty()) {
            m_lines.emplace_back("# servers trusted by the fingerprint of their TLS certificate",
                                 "");
        }
        m_lines.emplace_back(key, fingerprint);
    }
    return Save();
}

bool CKnownServers::Forget(const std::string& key) {
    const auto before = m_lines.size();
    // Removes every line of the key; if a duplicate stayed, Find would return it afterwards.
    std::erase_if(m_lines,
                  [&key](const auto& line) { return !line.second.empty() && line.first == key; });
    // The file is written only when something was removed.
    return m_lines.size() != before && Save();
}

std::vector<std::pair<std::string, std::string>> CKnownServers::List() const {
    std::vector<std::pair<std::string, std::string>> known;
    for (const auto& line : m_lines) {
        if (!line.second.empty()) {
            known.push_back(line);
        }
    }
    return known;
}

bool CKnownServers::Save() const {
    std::string text;
    for (const auto& [name, fingerprint] : m_lines) {
        text += fingerprint.empty() ? name : name + " " + fingerprint;
        text += '\n';
    }
    return plat::WriteOwnerOnlyFile(m_path, text);
}
