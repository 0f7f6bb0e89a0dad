// CQtEditWidget: the plain-text editor behind a Qt kit edit control. It only differs from
// QPlainTextEdit in a single-line control, which ignores Enter as a Windows edit control does.
// Ownership: a child widget, owned by its CQtEdit (and deleted with its parent widget).
// Threading: main thread only.
#pragma once

#include <QPlainTextEdit>

namespace plat {

class CQtEditWidget : public QPlainTextEdit {
public:
    CQtEditWidget(QWidget* parent, bool multiLine);

protected:
    void keyPressEvent(QKeyEvent* event) override;

private:
    bool m_multiLine;
};

}  // namespace plat
