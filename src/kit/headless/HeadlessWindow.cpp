#include "kit/headless/HeadlessWindow.h"

#include "kit/headless/HeadlessButton.h"
#include "kit/headless/HeadlessCanvas.h"
#include "kit/headless/HeadlessEdit.h"
#include "kit/headless/HeadlessListBox.h"

namespace plat {

CHeadlessWindow::CHeadlessWindow(CKitFrame* frame, const KitRect& rect, const std::string& name,
                                 unsigned style)
    : CHeadlessControl(nullptr, name, 0, rect, style), m_frame(frame) {}

CHeadlessWindow::CHeadlessWindow(CHeadlessNode* parent, const std::string& name,
                                 const KitRect& rect, unsigned style)
    : CHeadlessControl(parent, name, 0, rect, style) {}

CHeadlessWindow::~CHeadlessWindow() = default;

CKitFrame* CHeadlessWindow::GetParentFrame() const {
    for (const CHeadlessNode* node = this; node; node = node->GetParentNode()) {
        if (auto* window = dynamic_cast<const CHeadlessWindow*>(node); window && window->m_frame) {
            return window->m_frame;
        }
    }
    return nullptr;
}

std::unique_ptr<CKitWindow> CHeadlessWindow::CreateChildWindow(const std::string& name,
                                                               const KitRect& rect,
                                                               unsigned style) {
    if (CreationRefused()) {
        return nullptr;
    }
    return std::make_unique<CHeadlessWindow>(this, name, rect, style);
}

std::unique_ptr<CKitEdit> CHeadlessWindow::CreateEdit(const KitRect& rect, int id, unsigned style) {
    if (CreationRefused()) {
        return nullptr;
    }
    return std::make_unique<CHeadlessEdit>(this, rect, id, style);
}

std::unique_ptr<CKitListBox> CHeadlessWindow::CreateListBox(const KitRect& rect, int id,
                                                            unsigned style) {
    if (CreationRefused()) {
        return nullptr;
    }
    return std::make_unique<CHeadlessListBox>(this, rect, id, style);
}

std::unique_ptr<CKitButton> CHeadlessWindow::CreateBitmapButton(const std::string& caption,
                                                                const KitRect& rect, int id,
                                                                unsigned style) {
    if (CreationRefused()) {
        return nullptr;
    }
    return std::make_unique<CHeadlessButton>(this, caption, rect, id, style);
}

std::unique_ptr<CKitCanvas> CHeadlessWindow::CreateCanvas(const std::string& name,
                                                          const KitRect& rect, int id,
                                                          unsigned style) {
    if (CreationRefused()) {
        return nullptr;
    }
    return std::make_unique<CHeadlessCanvas>(this, name, rect, id, style);
}

}  // namespace plat
