// CQtControl<TKit>: the operations that every Qt window and control of the kit shares (those of
// CKitControl), done on its widget. The widget is watched: when Qt deletes it with its parent, the
// control is left without a system window and ignores every operation.
// Ownership: a base of each Qt control; its widget is held by a CQtWidgetHandle, owned unless the
// control was made over a widget it was given (CQtWindow::Wrap). Threading: main thread only.
#pragma once

#include <QWidget>
#include <string>

#include "kit/KitStyle.h"
#include "kit/qt/QtDesignArea.h"
#include "kit/qt/QtWidgetHandle.h"

namespace plat {

template <class TKit>
class CQtControl : public TKit {
public:
    CQtControl(QWidget* widget, int id, bool owned)
        : m_widget(widget, owned ? CQtWidgetHandle::Ownership::Owned
                                 : CQtWidgetHandle::Ownership::Borrowed),
          m_id(id) {}

    bool HasSystemWindow() const override { return Widget() != nullptr; }
    int GetId() const override { return m_id; }
    void Show(bool show) override {
        if (Widget()) {
            Widget()->setVisible(show);
        }
    }
    bool IsVisible() const override { return Widget() && !Widget()->isHidden(); }
    void Move(const KitRect& rect) override {
        if (Widget()) {
            CQtDesignArea::Place(Widget(), rect);
        }
    }
    // Where the window is on the screen, scaled with its view; the rectangle it was placed at is
    // CQtDesignArea::DesignRectOf.
    KitRect GetRect() const override {
        if (!Widget()) {
            return KitRect{};
        }
        QRect geometry = Widget()->geometry();
        return KitRect{geometry.x(), geometry.y(), geometry.x() + geometry.width(),
                       geometry.y() + geometry.height()};
    }
    KitRect GetClientRect() const override {
        if (!Widget()) {
            return KitRect{};
        }
        QRect contents = Widget()->contentsRect();
        return KitRect{0, 0, contents.width(), contents.height()};
    }
    void Destroy() override { m_widget.Reset(); }
    void Enable(bool enable) override {
        if (Widget()) {
            Widget()->setEnabled(enable);
        }
    }
    bool IsEnabled() const override { return Widget() && Widget()->isEnabled(); }
    void SetToolTip(const std::string& tip) override {
        if (Widget()) {
            Widget()->setToolTip(QString::fromStdString(tip));
        }
    }
    std::string GetToolTip() const override {
        return Widget() ? Widget()->toolTip().toStdString() : std::string();
    }
    void SetAccessibleName(const std::string& name) override {
        if (Widget()) {
            Widget()->setAccessibleName(QString::fromStdString(name));
        }
    }
    std::string GetAccessibleName() const override {
        return Widget() ? Widget()->accessibleName().toStdString() : std::string();
    }

protected:
    // Places a new widget as the style asks: at rect (in design coordinates inside a scaled
    // view), shown or explicitly hidden (so that it stays hidden when its parent is shown later).
    static void Place(QWidget* widget, const KitRect& rect, unsigned style) {
        CQtDesignArea::Place(widget, rect);
        widget->setVisible((style & kStyleVisible) != 0);
    }

    // The control's widget, or nullptr once it was destroyed (by Destroy or with its parent).
    QWidget* Widget() const { return m_widget.Get(); }

private:
    CQtWidgetHandle m_widget;
    int m_id;
};

}  // namespace plat
