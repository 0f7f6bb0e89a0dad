#include "kit/headless/HeadlessListBox.h"

#include "kit/KitText.h"

namespace plat {

CHeadlessListBox::CHeadlessListBox(CHeadlessNode* parent, const KitRect& rect, int id,
                                   unsigned style)
    : CHeadlessControl(parent, "", id, rect, style) {}

bool CHeadlessListBox::Valid(int index) const {
    return index >= 0 && index < static_cast<int>(m_lines.size());
}

int CHeadlessListBox::AddString(const std::string& text) {
    return InsertString(-1, text);
}

int CHeadlessListBox::InsertString(int index, const std::string& text) {
    if (!IsAlive()) {
        return kError;
    }
    index = KitInsertListLine(m_lines, index, text);
    if (index < 0) {
        return kError;
    }
    if (m_curSel >= index) {
        ++m_curSel;
    }
    return index;
}

int CHeadlessListBox::DeleteString(int index) {
    if (!IsAlive() || !Valid(index)) {
        return kError;
    }
    m_lines.erase(m_lines.begin() + index);
    if (m_curSel == index) {
        m_curSel = kError;
    } else if (m_curSel > index) {
        --m_curSel;
    }
    return static_cast<int>(m_lines.size());
}

int CHeadlessListBox::GetCount() const {
    return static_cast<int>(m_lines.size());
}

std::string CHeadlessListBox::GetText(int index) const {
    return Valid(index) ? m_lines[index].text : std::string();
}

void* CHeadlessListBox::GetItemData(int index) const {
    return Valid(index) ? m_lines[index].data : nullptr;
}

bool CHeadlessListBox::SetItemData(int index, void* data) {
    if (!IsAlive() || !Valid(index)) {
        return false;
    }
    m_lines[index].data = data;
    return true;
}

int CHeadlessListBox::FindString(int startAfter, const std::string& prefix) const {
    return KitFindListLine(m_lines, startAfter, prefix);
}

int CHeadlessListBox::GetCurSel() const {
    return m_curSel;
}

int CHeadlessListBox::SetCurSel(int index) {
    if (!IsAlive() || !Valid(index)) {
        m_curSel = kError;
        return kError;
    }
    m_curSel = index;
    return index;
}

void CHeadlessListBox::ResetContent() {
    m_lines.clear();
    m_curSel = kError;
}

bool CHeadlessListBox::SetMark(int index, const std::string& mark) {
    if (!Valid(index)) {
        return false;
    }
    m_lines[static_cast<size_t>(index)].mark = mark;
    return true;
}

std::string CHeadlessListBox::GetMark(int index) const {
    return Valid(index) ? m_lines[static_cast<size_t>(index)].mark : std::string();
}

std::vector<std::string> CHeadlessListBox::GetLines() const {
    std::vector<std::string> lines;
    for (const KitListLine& line : m_lines) {
        lines.push_back(line.text);
    }
    return lines;
}

void CHeadlessListBox::OnNodeDestroyed() {
    ResetContent();
}

}  // namespace plat
