#include "platform/ConsoleFrame.h"

namespace plat {

bool CConsoleFrame::HasSystemWindow() const {
    return true;
}

CKitFrame* CConsoleFrame::GetParentFrame() const {
    return const_cast<CConsoleFrame*>(this);
}

void CConsoleFrame::SetStatusText(const std::string& text) {
    std::string line = text;
    for (char& c : line) {
        if (c == '\n' || c == '\r') {
            c = ' ';
        }
    }
    line += '\n';
    std::fwrite(line.data(), 1, line.size(), m_out);
    std::fflush(m_out);
}

}  // namespace plat
