#include "kit/headless/HeadlessEdit.h"

#include <algorithm>

#include "kit/KitStyle.h"
#include "kit/KitText.h"

namespace plat {

CHeadlessEdit::CHeadlessEdit(CHeadlessNode* parent, const KitRect& rect, int id, unsigned style)
    : CHeadlessControl(parent, "", id, rect, style) {}

std::string CHeadlessEdit::GetWindowText() const {
    return IsAlive() ? m_text : std::string();
}

std::string CHeadlessEdit::GetWindowText(int maxCount) const {
    if (!IsAlive() || maxCount <= 0) {
        return std::string();
    }
    return m_text.substr(0, KitUtf8Floor(m_text, static_cast<size_t>(maxCount)));
}

int CHeadlessEdit::GetWindowTextLength() const {
    return IsAlive() ? static_cast<int>(m_text.size()) : 0;
}

void CHeadlessEdit::SetWindowText(const std::string& text) {
    if (!IsAlive()) {
        return;
    }
    m_text = text;
    m_anchor = m_caret = 0;
}

void CHeadlessEdit::GetSel(int& start, int& end) const {
    start = static_cast<int>(std::min(m_anchor, m_caret));
    end = static_cast<int>(std::max(m_anchor, m_caret));
}

void CHeadlessEdit::SetSel(int start, int end) {
    if (!IsAlive()) {
        return;
    }
    size_t length = m_text.size();
    size_t caret = end < 0 ? length : std::min(static_cast<size_t>(end), length);
    caret = KitUtf8Floor(m_text, caret);
    if (start < 0) {
        m_anchor = m_caret;
        return;
    }
    m_anchor = KitUtf8Floor(m_text, std::min(static_cast<size_t>(start), length));
    m_caret = caret;
}

void CHeadlessEdit::ReplaceSel(const std::string& text) {
    if (!IsAlive()) {
        return;
    }
    size_t start = std::min(m_anchor, m_caret);
    size_t end = std::max(m_anchor, m_caret);
    m_text.replace(start, end - start, text);
    m_anchor = m_caret = start + text.size();
    Notify();
}

void CHeadlessEdit::ScrollCaret() {}

void CHeadlessEdit::SetChangeHandler(std::function<void()> handler) {
    m_onChange = std::move(handler);
}

bool CHeadlessEdit::Paste(const std::string& text) {
    if (!IsAlive() || !IsEnabled() || (GetStyle() & kStyleReadOnly) || text.empty()) {
        return false;
    }
    // This edit's own replacement of the selection (not an override's): it replaces and notifies
    // once.
    CHeadlessEdit::ReplaceSel(text);
    return true;
}

bool CHeadlessEdit::TypeText(const std::string& text) {
    // One key at a time: a character (a whole UTF-8 sequence) or a CR LF line break.
    bool typed = false;
    size_t pos = 0;
    while (pos < text.size()) {
        size_t next = pos + 1;
        if (text[pos] == '\r' && next < text.size() && text[next] == '\n') {
            ++next;
        }
        while (next < text.size() && (static_cast<unsigned char>(text[next]) & 0xC0) == 0x80) {
            ++next;
        }
        if (!Paste(text.substr(pos, next - pos))) {
            break;
        }
        typed = true;
        pos = next;
    }
    return typed;
}

bool CHeadlessEdit::KeyEnter() {
    if (!(GetStyle() & kStyleMultiLine)) {
        return false;
    }
    return TypeText("\r\n");
}

void CHeadlessEdit::Notify() {
    if (m_onChange) {
        m_onChange();
    }
}

void CHeadlessEdit::SetToolTipHandler(std::function<std::string(int position)> handler) {
    m_toolTip = std::move(handler);
}

std::string CHeadlessEdit::ToolTipAt(int position) const {
    return m_toolTip && HasSystemWindow() ? m_toolTip(position) : std::string();
}

}  // namespace plat
