/*
 * Tries the installed French locales first, then one compiled on the spot; each failure on the way
 * leaves IsActive() false, so a test must ask before relying on it.
 */
#include "ForeignLocale.h"

#include <clocale>
#include <cstdlib>
#include <filesystem>

namespace {

const char* const kNames[] = {"fr_FR.UTF-8", "fr_FR.utf8", "fr_FR"};

bool SetFrench() {
    for (const char* name : kNames) {
        if (std::setlocale(LC_ALL, name) != nullptr) {
            return true;
        }
    }
    return false;
}

}  // namespace

CForeignLocale::CForeignLocale() {
    // A null name only queries. The result is copied because later setlocale calls may overwrite
    // the returned string.
    m_savedLocale = std::setlocale(LC_ALL, nullptr);
    if (const char* path = std::getenv("LOCPATH")) {
        m_hadLocPath = true;
        m_savedLocPath = path;
    }
    if (SetFrench()) {
        m_active = true;
        return;
    }
    // Not installed: build it from the locale sources (the Debian package "locales").
    char pattern[] = "/tmp/mervox-locale-XXXXXX";
    if (mkdtemp(pattern) == nullptr) {
        return;
    }
    m_dir = pattern;
    const std::string command =
        "localedef -i fr_FR -f UTF-8 '" + m_dir + "/fr_FR.UTF-8' >/dev/null 2>&1";
    if (std::system(command.c_str()) != 0) {
        return;
    }
    // LOCPATH must be set before the second try, since the C library looks there for the directory
    // localedef has just written.
    setenv("LOCPATH", m_dir.c_str(), 1);
    m_active = SetFrench();
}

CForeignLocale::~CForeignLocale() {
    std::setlocale(LC_ALL, m_savedLocale.c_str());
    if (m_hadLocPath) {
        setenv("LOCPATH", m_savedLocPath.c_str(), 1);
    } else {
        unsetenv("LOCPATH");
    }
    if (!m_dir.empty()) {
        std::error_code ignored;
        std::filesystem::remove_all(m_dir, ignored);
    }
}
