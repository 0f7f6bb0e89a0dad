// Standard input without echo, for a secret typed on a terminal (a password): while a
// CQuietTerminal lives, what is typed is not shown; it puts the terminal back as it was when it
// goes. Input that is no terminal (a pipe, a file) is left alone.
// Ownership: a local of the code that reads the secret. Threading: main thread.
#pragma once

#include <memory>

namespace plat {

class CQuietTerminal {
public:
    CQuietTerminal();
    ~CQuietTerminal();
    CQuietTerminal(const CQuietTerminal&) = delete;
    CQuietTerminal& operator=(const CQuietTerminal&) = delete;

    // True when standard input is a terminal (whether or not its echo could be turned off).
    bool IsTerminal() const { return m_terminal; }

private:
    struct Saved;
    bool m_terminal = false;
    std::unique_ptr<Saved> m_saved;  // the settings to put back; null when nothing was changed
};

}  // namespace plat
