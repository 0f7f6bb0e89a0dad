// CHeadlessEdit: an in-memory edit control. The text is held byte for byte as it was set or typed
// (a line break typed with KeyEnter is CR LF); a test types into it as a user would.
// Ownership: owned by the object that created it. Threading: main thread only.
#pragma once

#include <algorithm>
#include <functional>
#include <string>

#include "kit/KitEdit.h"
#include "kit/headless/HeadlessControl.h"

namespace plat {

class CHeadlessEdit : public CHeadlessControl<CKitEdit> {
public:
    CHeadlessEdit(CHeadlessNode* parent, const KitRect& rect, int id, unsigned style);

    std::string GetWindowText() const override;
    std::string GetWindowText(int maxCount) const override;
    int GetWindowTextLength() const override;
    void SetWindowText(const std::string& text) override;
    void GetSel(int& start, int& end) const override;
    void SetSel(int start, int end) override;
    void ReplaceSel(const std::string& text) override;
    void ScrollCaret() override;
    void SetChangeHandler(std::function<void()> handler) override;
    void SetToolTipHandler(std::function<std::string(int position)> handler) override;
    // The tooltip the pointer over the character at position would show (empty: none).
    std::string ToolTipAt(int position) const;
    void SetDimmedFrom(int position) override { m_dimmedFrom = position; }
    // Where the greyed text begins; -1: nothing is greyed.
    int GetDimmedFrom() const { return m_dimmedFrom; }
    // The greyed text.
    std::string GetDimmedText() const {
        return m_dimmedFrom < 0
                   ? std::string()
                   : m_text.substr(std::min(m_text.size(), static_cast<size_t>(m_dimmedFrom)));
    }

    // What the user does; false when nothing went in (read-only, no window, or no text).
    // Typing replaces the selection key by key (a character or a CR LF), each key followed by
    // the change notification.
    bool TypeText(const std::string& text);
    // Pasting replaces the selection with text, then notifies once.
    bool Paste(const std::string& text);
    // Enter: inserts CR LF in a multi-line control; a single-line control ignores it.
    bool KeyEnter();

private:
    void Notify();

    std::string m_text;
    size_t m_anchor = 0;
    size_t m_caret = 0;
    std::function<void()> m_onChange;
    std::function<std::string(int)> m_toolTip;
    int m_dimmedFrom = -1;
};

}  // namespace plat
