/*
 * Supplies the default behaviour of a window that has nothing on screen: setters discard their
 * arguments, and queries answer with fixed values. The creation functions return null, so a caller
 * must test the result before using it. A derived window has to override each operation it really
 * supports, since a call that falls through to these defaults reports no error.
 */
#include "kit/KitWindow.h"

namespace plat {

int CKitWindow::GetId() const {
    return 0;
}

void CKitWindow::Show(bool) {}

bool CKitWindow::IsVisible() const {
    return false;
}

void CKitWindow::Move(const KitRect&) {}

KitRect CKitWindow::GetRect() const {
    return KitRect{};
}

KitRect CKitWindow::GetClientRect() const {
    return KitRect{};
}

void CKitWindow::Destroy() {}

void CKitWindow::Enable(bool) {}

// True even after Enable(false), because the default Enable keeps no state.
bool CKitWindow::IsEnabled() const {
    return true;
}

void CKitWindow::SetToolTip(const std::string&) {}

std::string CKitWindow::GetToolTip() const {
    return std::string();
}

void CKitWindow::SetAccessibleName(const std::string&) {}

std::string CKitWindow::GetAccessibleName() const {
    return std::string();
}

std::unique_ptr<CKitWindow> CKitWindow::CreateChildWindow(const std::string&, const KitRect&,
                                                          unsigned) {
    return nullptr;
}

std::unique_ptr<CKitEdit> CKitWindow::CreateEdit(const KitRect&, int, unsigned) {
    return nullptr;
}

std::unique_ptr<CKitListBox> CKitWindow::CreateListBox(const KitRect&, int, unsigned) {
    return nullptr;
}

std::unique_ptr<CKitButton> CKitWindow::CreateBitmapButton(const std::string&, const KitRect&, int,
                                                           unsigned) {
    return nullptr;
}

std::unique_ptr<CKitCanvas> CKitWindow::CreateCanvas(const std::string&, const KitRect&, int,
                                                     unsigned) {
    return nullptr;
}

}  // namespace plat
