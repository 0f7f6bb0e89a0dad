// CQtEditWidget: the plain-text editor behind a Qt kit edit control. It differs from
// QPlainTextEdit in three ways: a single-line control ignores Enter; Tab and Shift+Tab move the
// focus on to the next control instead of typing a tab, while Ctrl+Tab and Ctrl+I type one into
// a control that can be edited; and a focus ring is drawn round the control that has the focus.
// Ownership: a child widget, owned by its CQtEdit (and deleted with its parent widget).
// Threading: main thread only.
#pragma once

#include <QPlainTextEdit>

namespace plat {

class CQtEditWidget : public QPlainTextEdit {
public:
    CQtEditWidget(QWidget* parent, bool multiLine);

protected:
    bool event(QEvent* event) override;
    void keyPressEvent(QKeyEvent* event) override;
    void focusInEvent(QFocusEvent* event) override;
    void focusOutEvent(QFocusEvent* event) override;

private:
    bool m_multiLine;
};

}  // namespace plat
