/*
 * Keeps the status lines shown; each is stored before the hook runs, so GetStatusText inside the
 * hook returns it.
 */
#include "support/HeadlessFrame.h"

namespace plat {

void CHeadlessFrame::SetStatusText(const std::string& text) {
    if (m_statusReady) {
        m_statusLines.push_back(text);
        if (m_onStatus) {
            m_onStatus(text);
        }
    }
}

std::string CHeadlessFrame::GetStatusText() const {
    return m_statusLines.empty() ? std::string() : m_statusLines.back();
}

}  // namespace plat
