/*
 * Presents one Qt widget as a kit window and makes the controls that go inside it. Each maker
 * first checks that the widget is still there, since Qt may have deleted it along with its parent,
 * and returns null if it is gone. Otherwise the new control's widget becomes a child of this one
 * and the kit object passes to the caller. Child windows get the same frame pointer.
 */
#include "kit/qt/QtWindow.h"

#include "kit/qt/QtButton.h"
#include "kit/qt/QtCanvas.h"
#include "kit/qt/QtEdit.h"
#include "kit/qt/QtListBox.h"

namespace plat {

// The constructor used here is private, so std::make_unique could not reach it.
std::unique_ptr<CQtWindow> CQtWindow::Wrap(QWidget* widget, CKitFrame* frame) {
    return std::unique_ptr<CQtWindow>(new CQtWindow(widget, frame));
}

// The widget is borrowed, and as Place is not called it keeps the geometry and style its owner
// gave it.
CQtWindow::CQtWindow(QWidget* widget, CKitFrame* frame)
    : CQtControl(widget, 0, false), m_frame(frame) {}

CQtWindow::CQtWindow(QWidget* widget, CKitFrame* frame, const KitRect& rect, unsigned style)
    : CQtControl(widget, 0, true), m_frame(frame) {
    Place(widget, rect, style);
}

CKitFrame* CQtWindow::GetParentFrame() const {
    return m_frame;
}

std::unique_ptr<CKitWindow> CQtWindow::CreateChildWindow(const std::string& name,
                                                         const KitRect& rect, unsigned style) {
    if (!Widget()) {
        return nullptr;
    }
    auto* widget = new QWidget(Widget());
    widget->setObjectName(QString::fromStdString(name));
    widget->setWindowTitle(QString::fromStdString(name));
    // The new window takes over the widget, though Qt may still delete it earlier with its parent.
    return std::make_unique<CQtWindow>(widget, m_frame, rect, style);
}

std::unique_ptr<CKitEdit> CQtWindow::CreateEdit(const KitRect& rect, int id, unsigned style) {
    if (!Widget()) {
        return nullptr;
    }
    return std::make_unique<CQtEdit>(Widget(), rect, id, style);
}

std::unique_ptr<CKitListBox> CQtWindow::CreateListBox(const KitRect& rect, int id, unsigned style) {
    if (!Widget()) {
        return nullptr;
    }
    return std::make_unique<CQtListBox>(Widget(), rect, id, style);
}

std::unique_ptr<CKitButton> CQtWindow::CreateBitmapButton(const std::string& caption,
                                                          const KitRect& rect, int id,
                                                          unsigned style) {
    if (!Widget()) {
        return nullptr;
    }
    return std::make_unique<CQtButton>(Widget(), caption, rect, id, style);
}

std::unique_ptr<CKitCanvas> CQtWindow::CreateCanvas(const std::string& name, const KitRect& rect,
                                                    int id, unsigned style) {
    if (!Widget()) {
        return nullptr;
    }
    return std::make_unique<CQtCanvas>(Widget(), name, rect, id, style);
}

}  // namespace plat
