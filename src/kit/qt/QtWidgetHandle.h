// CQtWidgetHandle: the widget of one kit control. Qt deletes a child widget with its parent, so a
// control's widget may be gone before the control: the handle watches it and reads as empty then.
// An owning handle deletes a widget that is still there when it is reset or destroyed; a handle
// made over a widget it was given (a window the program did not create) never deletes it.
// Threading: main thread only.
#pragma once

#include <QPointer>
#include <QWidget>

namespace plat {

class CQtWidgetHandle {
public:
    enum class Ownership { Owned, Borrowed };

    CQtWidgetHandle(QWidget* widget, Ownership ownership)
        : m_widget(widget), m_owned(ownership == Ownership::Owned) {}
    ~CQtWidgetHandle() { Reset(); }
    CQtWidgetHandle(const CQtWidgetHandle&) = delete;
    CQtWidgetHandle& operator=(const CQtWidgetHandle&) = delete;

    // The widget, or nullptr once it was reset or Qt deleted it.
    QWidget* Get() const { return m_widget.data(); }
    // Deletes the widget if this handle owns it and it is still there; the handle is empty after.
    void Reset() {
        QPointer<QWidget> widget = m_widget;
        m_widget = nullptr;
        if (m_owned) {
            delete widget.data();
        }
    }

private:
    QPointer<QWidget> m_widget;
    bool m_owned;
};

}  // namespace plat
