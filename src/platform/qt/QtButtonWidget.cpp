#include "platform/qt/QtButtonWidget.h"

#include <QPainter>

namespace plat {

CQtButtonWidget::CQtButtonWidget(QWidget* parent) : QAbstractButton(parent) {}

void CQtButtonWidget::SetImages(const QImage& up, const QImage& pushed) {
    m_up = up;
    m_pushed = pushed;
    update();
}

QSize CQtButtonWidget::sizeHint() const {
    return m_up.isNull() ? QSize(32, 32) : m_up.size();
}

void CQtButtonWidget::paintEvent(QPaintEvent*) {
    QPainter painter(this);
    const QImage& image = isDown() ? m_pushed : m_up;
    if (!image.isNull()) {
        painter.drawImage(0, 0, image);
    }
}

}  // namespace plat
