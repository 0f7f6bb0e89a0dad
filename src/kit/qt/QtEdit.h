// CQtEdit: an edit control of the Qt kit over a plain-text editor (never rich text, so text from
// the network is never read as markup). The editor holds its line breaks as paragraphs; the kit
// sees each of them as CR LF, and any CR, LF or CR LF the program inserts becomes one line break.
// Positions are mapped between the editor's characters and the kit's UTF-8 bytes.
// Ownership: owned by the object that created it; its widget is a child of the parent window's.
// Threading: main thread only.
#pragma once

#include <QPlainTextEdit>
#include <functional>
#include <memory>
#include <string>

#include "kit/KitEdit.h"
#include "kit/qt/QtControl.h"

namespace plat {

class CQtEdit : public CQtControl<CKitEdit> {
public:
    CQtEdit(QWidget* parent, const KitRect& rect, int id, unsigned style);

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
    void SetDimmedFrom(int position) override;

    QPlainTextEdit* GetWidget() const;
    // The tooltip for the character under point (in the editor's viewport), as the handler
    // answers; empty without one.
    std::string ToolTipAt(const QPoint& point) const;

private:
    void OnTextChanged();
    // Byte offset in the kit's text of editor position pos, and the editor position at or
    // before byte offset bytes.
    int KitPosition(int pos) const;
    int EditorPosition(int bytes) const;

    // The text in the kit's form, made when asked for after a change.
    const std::string& KitTextNow() const;

    // Greys the text from m_dimmedFrom to the end again (after each change).
    void ShowDimmed();

    int m_dimmedFrom = -1;
    bool m_programmatic = false;
    mutable std::string m_kitText;
    mutable bool m_kitTextValid = false;
    std::function<void()> m_onChange;
    std::function<std::string(int)> m_toolTip;
    std::unique_ptr<QObject> m_toolTipFilter;
};

}  // namespace plat
