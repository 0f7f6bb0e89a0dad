// CQtListBox: a list box of the Qt kit over a list widget of plain-text items. The lines' texts
// and item data are kept here as given; the widget shows them and holds the selection, which is
// the program's: drawn in green with a speaker mark. The user's clicks and arrow keys move the
// keyboard's line (the current item) and leave the selection alone. A line longer than 64
// characters is shown cut with "…", the whole text in its tooltip.
// Ownership: owned by the object that created it; its widget is a child of the parent window's.
// Threading: main thread only.
#pragma once

#include <QListWidget>
#include <string>
#include <vector>

#include "kit/KitListBox.h"
#include "kit/KitText.h"
#include "kit/qt/QtControl.h"

namespace plat {

class CQtListBox : public CQtControl<CKitListBox> {
public:
    CQtListBox(QWidget* parent, const KitRect& rect, int id, unsigned style);

    int AddString(const std::string& text) override;
    int InsertString(int index, const std::string& text) override;
    int DeleteString(int index) override;
    int GetCount() const override;
    std::string GetText(int index) const override;
    void* GetItemData(int index) const override;
    bool SetItemData(int index, void* data) override;
    int FindString(int startAfter, const std::string& prefix) const override;
    int GetCurSel() const override;
    int SetCurSel(int index) override;
    void ResetContent() override;
    bool SetMark(int index, const std::string& mark) override;
    std::string GetMark(int index) const override;

    QListWidget* GetWidget() const;
    // The colour of the selected line (0xRRGGBB).
    static constexpr unsigned kSelectionColor = 0x2E7D32;

private:
    bool Valid(int index) const;
    static void ShowLine(QListWidgetItem& item, const KitListLine& line);

    std::vector<KitListLine> m_lines;
};

}  // namespace plat
