/*
 * Filters key presses so that Enter adds nothing to a single-line control.
 */
#include "platform/qt/QtEditWidget.h"

#include <QKeyEvent>

namespace plat {

CQtEditWidget::CQtEditWidget(QWidget* parent, bool multiLine)
    : QPlainTextEdit(parent), m_multiLine(multiLine) {}

void CQtEditWidget::keyPressEvent(QKeyEvent* event) {
    bool enter = event->key() == Qt::Key_Return || event->key() == Qt::Key_Enter;
    if (enter && !m_multiLine) {
        // Ignored rather than swallowed: Qt then offers the key to the parent.
        event->ignore();
        return;
    }
    QPlainTextEdit::keyPressEvent(event);
}

}  // namespace plat
