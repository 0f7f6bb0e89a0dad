#include "kit/qt/QtButtonWidget.h"

#include <QKeyEvent>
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

void CQtButtonWidget::SetKeyHeld(bool held) {
    m_keyHeld = held;
    repaint();
}

void CQtButtonWidget::paintEvent(QPaintEvent*) {
    QPainter painter(this);
    const bool pushed = IsShownPushed();
    const QImage& image = pushed ? m_pushed : m_up;
    if (!image.isNull()) {
        if (!isEnabled()) {
            painter.setOpacity(0.4);
        }
        DrawPicture(painter, image, pushed);
        painter.setOpacity(1.0);
    }
    if (hasFocus()) {
        // Drawn whether the focus came by keyboard or by pointer, like the other controls' ring.
        painter.setPen(QPen(palette().color(QPalette::Highlight), 2, Qt::DotLine));
        painter.setBrush(Qt::NoBrush);
        painter.drawRect(rect().adjusted(1, 1, -1, -1));
    }
}

void CQtButtonWidget::DrawPicture(QPainter& painter, const QImage& image, bool pushed) {
    if (size() == image.size() && devicePixelRatioF() == 1.0) {
        painter.drawImage(0, 0, image);
        return;
    }
    // Scaled with the view, from the picture made for the size of the button on the screen (in
    // device pixels). The pictures are drawn pixel by pixel: a whole multiple of their size (a
    // display scale of 2) repeats each pixel, so edges and lettering stay sharp; any other size
    // is scaled smoothly.
    const QSize device = size() * devicePixelRatioF();
    if (m_scaledFor != device || m_scaledDown != pushed) {
        const bool whole = device.width() % image.width() == 0 &&
                           device.height() % image.height() == 0 &&
                           device.width() / image.width() == device.height() / image.height();
        m_scaled = image.scaled(device, Qt::IgnoreAspectRatio,
                                whole ? Qt::FastTransformation : Qt::SmoothTransformation);
        m_scaled.setDevicePixelRatio(devicePixelRatioF());
        m_scaledFor = device;
        m_scaledDown = pushed;
    }
    painter.drawImage(0, 0, m_scaled);
}

// Enter holds the button as Space does: the abstract button's own handling of Space, pressed on
// the key's press and released (a click) on its release, auto-repeat ignored.
static bool IsEnterKey(const QKeyEvent* event) {
    return event->key() == Qt::Key_Return || event->key() == Qt::Key_Enter;
}

void CQtButtonWidget::keyPressEvent(QKeyEvent* event) {
    if (IsEnterKey(event)) {
        QKeyEvent space(QEvent::KeyPress, Qt::Key_Space, event->modifiers(), QStringLiteral(" "),
                        event->isAutoRepeat());
        QAbstractButton::keyPressEvent(&space);
        event->setAccepted(space.isAccepted());
        return;
    }
    QAbstractButton::keyPressEvent(event);
}

void CQtButtonWidget::keyReleaseEvent(QKeyEvent* event) {
    if (IsEnterKey(event)) {
        QKeyEvent space(QEvent::KeyRelease, Qt::Key_Space, event->modifiers(), QStringLiteral(" "),
                        event->isAutoRepeat());
        QAbstractButton::keyReleaseEvent(&space);
        event->setAccepted(space.isAccepted());
        return;
    }
    QAbstractButton::keyReleaseEvent(event);
}

}  // namespace plat
