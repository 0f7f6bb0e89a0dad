#include "kit/ConsoleFrame.h"

namespace plat {

bool CConsoleFrame::HasSystemWindow() const {
    return true;
}

CKitFrame* CConsoleFrame::GetParentFrame() const {
    return const_cast<CConsoleFrame*>(this);
}

void CConsoleFrame::SetStatusText(const std::string& text) {
    m_out.WriteLine(text);
}

}  // namespace plat
