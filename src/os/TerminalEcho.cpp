#include "os/TerminalEcho.h"

#include <termios.h>
#include <unistd.h>

namespace plat {

struct CQuietTerminal::Saved {
    termios settings{};
};

CQuietTerminal::CQuietTerminal() : m_terminal(::isatty(STDIN_FILENO) == 1) {
    if (!m_terminal) {
        return;
    }
    auto saved = std::make_unique<Saved>();
    if (::tcgetattr(STDIN_FILENO, &saved->settings) != 0) {
        return;
    }
    termios quiet = saved->settings;
    quiet.c_lflag &= ~static_cast<tcflag_t>(ECHO);
    ::tcsetattr(STDIN_FILENO, TCSAFLUSH, &quiet);
    m_saved = std::move(saved);
}

CQuietTerminal::~CQuietTerminal() {
    if (m_saved) {
        ::tcsetattr(STDIN_FILENO, TCSAFLUSH, &m_saved->settings);
    }
}

}  // namespace plat
