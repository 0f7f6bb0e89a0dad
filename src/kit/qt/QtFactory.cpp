#include "kit/qt/QtFactory.h"

#include "kit/qt/QtWindow.h"

namespace plat {

std::unique_ptr<CKitWindow> CQtFactory::CreatePopupWindow(const std::string& name,
                                                          const KitRect& rect, unsigned style) {
    // A popup has neither caption nor frame of its own.
    auto* widget = new QWidget(nullptr, Qt::Window | Qt::FramelessWindowHint);
    widget->setObjectName(QString::fromStdString(name));
    widget->setWindowTitle(QString::fromStdString(name));
    return std::make_unique<CQtWindow>(widget, nullptr, rect, style);
}

}  // namespace plat
