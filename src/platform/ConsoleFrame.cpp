#include "platform/ConsoleFrame.h"

#include "platform/Format.h"

namespace plat {

bool CConsoleFrame::HasSystemWindow() const {
    return true;
}

CKitFrame* CConsoleFrame::GetParentFrame() const {
    return const_cast<CConsoleFrame*>(this);
}

void CConsoleFrame::SetStatusText(const std::string& text) {
    const std::string line = OneLine(text) + '\n';
    std::fwrite(line.data(), 1, line.size(), m_out);
    std::fflush(m_out);
}

}  // namespace plat
