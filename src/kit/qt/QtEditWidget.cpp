/*
 * Handles certain keys before the base editor sees them, paints a focus ring after it has drawn,
 * and has each focus change request the repaint that draws or drops that ring.
 */
#include "kit/qt/QtEditWidget.h"

#include <QFocusEvent>
#include <QKeyEvent>
#include <QPainter>

namespace plat {

CQtEditWidget::CQtEditWidget(QWidget* parent, bool multiLine)
    : QPlainTextEdit(parent), m_multiLine(multiLine) {
    setTabChangesFocus(true);
}

bool CQtEditWidget::event(QEvent* event) {
    const bool handled = QPlainTextEdit::event(event);
    // The frame is painted on the widget itself (the text on its viewport): the ring goes over
    // the frame once it is drawn.
    if (event->type() == QEvent::Paint && hasFocus()) {
        QPainter painter(this);
        painter.setPen(QPen(palette().color(QPalette::Highlight), 2));
        painter.setBrush(Qt::NoBrush);
        // The pen is 2 wide and centred on a rectangle one pixel in, so the ring fills the outer
        // two pixels and nothing is clipped.
        painter.drawRect(rect().adjusted(1, 1, -1, -1));
    }
    return handled;
}

void CQtEditWidget::keyPressEvent(QKeyEvent* event) {
    bool enter = event->key() == Qt::Key_Return || event->key() == Qt::Key_Enter;
    if (enter && !m_multiLine) {
        // An ignored key event goes on to the parent widget, which can then act on Enter.
        event->ignore();
        return;
    }
    const bool control = (event->modifiers() & Qt::ControlModifier) != 0;
    if (control && (event->key() == Qt::Key_Tab || event->key() == Qt::Key_I)) {
        if (!isReadOnly()) {
            insertPlainText(QStringLiteral("\t"));
        }
        event->accept();
        return;
    }
    QPlainTextEdit::keyPressEvent(event);
}

void CQtEditWidget::focusInEvent(QFocusEvent* event) {
    QPlainTextEdit::focusInEvent(event);
    update();
}

void CQtEditWidget::focusOutEvent(QFocusEvent* event) {
    QPlainTextEdit::focusOutEvent(event);
    update();
}

}  // namespace plat
