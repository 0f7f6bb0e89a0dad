// CHeadlessWindow: a window of the headless kit: the main view of the server and of the tests
// (made with its frame), a popup (made without a parent) or a child window, and the maker of
// headless controls. Tests find the controls below it with FindById and FindByName.
// Ownership: owned by whoever made it; the frame is not owned. Threading: main thread only.
#pragma once

#include <string>

#include "kit/KitWindow.h"
#include "kit/headless/HeadlessControl.h"

namespace plat {

class CHeadlessWindow : public CHeadlessControl<CKitWindow> {
public:
    // A top-level window (a main view inside frame, or a popup when frame is null), shown.
    explicit CHeadlessWindow(CKitFrame* frame, const KitRect& rect = KitRect{0, 0, 640, 480},
                             const std::string& name = "", unsigned style = kStyleVisible);
    // A child window of parent.
    CHeadlessWindow(CHeadlessNode* parent, const std::string& name, const KitRect& rect,
                    unsigned style);
    ~CHeadlessWindow() override;

    CKitFrame* GetParentFrame() const override;

    std::unique_ptr<CKitWindow> CreateChildWindow(const std::string& name, const KitRect& rect,
                                                  unsigned style) override;
    std::unique_ptr<CKitEdit> CreateEdit(const KitRect& rect, int id, unsigned style) override;
    std::unique_ptr<CKitListBox> CreateListBox(const KitRect& rect, int id,
                                               unsigned style) override;
    std::unique_ptr<CKitButton> CreateBitmapButton(const std::string& caption, const KitRect& rect,
                                                   int id, unsigned style) override;
    std::unique_ptr<CKitCanvas> CreateCanvas(const std::string& name, const KitRect& rect, int id,
                                             unsigned style) override;

private:
    CKitFrame* m_frame = nullptr;
};

}  // namespace plat
