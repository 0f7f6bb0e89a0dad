// CForeignLocale: switches the C library's locale to French for the life of the object, so a
// test can show that text meant to be English does not follow the process's locale. When the
// system has no French locale installed, one is generated from the locale sources with
// localedef into a temporary directory (LOCPATH points there while the object lives).
// Ownership: restores the previous locale and LOCPATH and removes the directory when destroyed.
// Threading: the test's main thread.
#pragma once

#include <string>

class CForeignLocale {
public:
    CForeignLocale();
    ~CForeignLocale();
    CForeignLocale(const CForeignLocale&) = delete;
    CForeignLocale& operator=(const CForeignLocale&) = delete;

    // True when a French locale is in force (its month names differ from the English ones).
    bool IsActive() const { return m_active; }

private:
    std::string m_savedLocale;
    std::string m_savedLocPath;
    bool m_hadLocPath = false;
    std::string m_dir;
    bool m_active = false;
};
