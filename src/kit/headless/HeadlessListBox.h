// CHeadlessListBox: an in-memory list box; a test reads its lines, their item data and the
// selection, and may select a line as a user's click would (SetCurSel).
// Ownership: owned by the object that created it. Threading: main thread only.
#pragma once

#include <string>
#include <vector>

#include "kit/KitListBox.h"
#include "kit/KitText.h"
#include "kit/headless/HeadlessControl.h"

namespace plat {

class CHeadlessListBox : public CHeadlessControl<CKitListBox> {
public:
    CHeadlessListBox(CHeadlessNode* parent, const KitRect& rect, int id, unsigned style);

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

    // Every line's text, top first.
    std::vector<std::string> GetLines() const;

protected:
    void OnNodeDestroyed() override;

private:
    bool Valid(int index) const;

    std::vector<KitListLine> m_lines;
    int m_curSel = kError;
};

}  // namespace plat
