#include "platform/qt/QtButtonWidget.h"

#include <QPainter>

namespace plat {

CQtButtonWidget::CQtButtonWidget(QWidget* parent) : QAbstractButton(parent) {}

void CQtButtonWidget::SetImages(const QImage& up, const QImage& pushed) {
    m_up = up;
    m_pushed = pushed;
    m_scaledFor = QSize();
    update();
}

QSize CQtButtonWidget::sizeHint() const {
    return m_up.isNull() ? QSize(32, 32) : m_up.size();
}

void CQtButtonWidget::paintEvent(QPaintEvent*) {
    QPainter painter(this);
    const QImage& image = isDown() ? m_pushed : m_up;
    if (image.isNull()) {
        return;
    }
    if (size() == image.size() && devicePixelRatioF() == 1.0) {
        painter.drawImage(0, 0, image);
        return;
    }
    // Scaled with the view: smooth, from the picture made for the size of the button on the
    // screen (in device pixels), so that it stays crisp at a display scale of 2.
    const QSize device = size() * devicePixelRatioF();
    if (m_scaledFor != device || m_scaledDown != isDown()) {
        m_scaled = image.scaled(device, Qt::IgnoreAspectRatio, Qt::SmoothTransformation);
        m_scaled.setDevicePixelRatio(devicePixelRatioF());
        m_scaledFor = device;
        m_scaledDown = isDown();
    }
    painter.drawImage(0, 0, m_scaled);
}

}  // namespace plat
