// CListBoxView: a headless main view whose list boxes are of the test's own headless list box
// type (one that records what the program does with it); every other control is the headless
// kit's own. A fixture names its view as CListBoxView<CItsListBox>.
// Ownership: owned by whoever made it, as any headless window; each list box it makes is owned
// by the caller of CreateListBox. Threading: the test's main thread only.
#pragma once

#include <memory>

#include "kit/headless/HeadlessWindow.h"

template <class TListBox>
class CListBoxView : public plat::CHeadlessWindow {
public:
    using plat::CHeadlessWindow::CHeadlessWindow;
    std::unique_ptr<plat::CKitListBox> CreateListBox(const plat::KitRect& rect, int id,
                                                     unsigned style) override {
        // The same refusal as the kit's own list boxes: a closed window or a refused creation.
        if (CreationRefused()) {
            return nullptr;
        }
        return std::make_unique<TListBox>(this, rect, id, style);
    }
};
