// CQtControl<TKit>: the operations that every Qt window and control of the kit shares (those of
// CKitControl), done on its widget. The widget is watched: when Qt deletes it with its parent, the
// control is left without a system window and ignores every operation.
// Ownership: a base of each Qt control; it owns its widget unless made over a widget it was given
// (CQtWindow::Wrap). Threading: main thread only.
#pragma once

#include <QPointer>
#include <QWidget>
#include <string>

#include "platform/KitStyle.h"
#include "platform/qt/QtDesignArea.h"

namespace plat {

template <class TKit>
class CQtControl : public TKit {
public:
    CQtControl(QWidget* widget, int id, bool owned) : m_widget(widget), m_id(id), m_owned(owned) {}
    ~CQtControl() override {
        if (m_owned) {
            delete m_widget.data();
        }
    }

    bool HasSystemWindow() const override { return !m_widget.isNull(); }
    int GetId() const override { return m_id; }
    void Show(bool show) override {
        if (m_widget) {
            m_widget->setVisible(show);
        }
    }
    bool IsVisible() const override { return m_widget && !m_widget->isHidden(); }
    void Move(const KitRect& rect) override {
        if (m_widget) {
            CQtDesignArea::Place(m_widget, rect);
        }
    }
    // Where the window is on the screen, scaled with its view; the rectangle it was placed at is
    // CQtDesignArea::DesignRectOf.
    KitRect GetRect() const override {
        if (!m_widget) {
            return KitRect{};
        }
        QRect geometry = m_widget->geometry();
        return KitRect{geometry.x(), geometry.y(), geometry.x() + geometry.width(),
                       geometry.y() + geometry.height()};
    }
    KitRect GetClientRect() const override {
        if (!m_widget) {
            return KitRect{};
        }
        QRect contents = m_widget->contentsRect();
        return KitRect{0, 0, contents.width(), contents.height()};
    }
    void Destroy() override {
        if (m_owned) {
            delete m_widget.data();
        }
        m_widget = nullptr;
    }
    void Enable(bool enable) override {
        if (m_widget) {
            m_widget->setEnabled(enable);
        }
    }
    bool IsEnabled() const override { return m_widget && m_widget->isEnabled(); }
    void SetToolTip(const std::string& tip) override {
        if (m_widget) {
            m_widget->setToolTip(QString::fromStdString(tip));
        }
    }
    std::string GetToolTip() const override {
        return m_widget ? m_widget->toolTip().toStdString() : std::string();
    }
    void SetAccessibleName(const std::string& name) override {
        if (m_widget) {
            m_widget->setAccessibleName(QString::fromStdString(name));
        }
    }
    std::string GetAccessibleName() const override {
        return m_widget ? m_widget->accessibleName().toStdString() : std::string();
    }

protected:
    // Places a new widget as the style asks: at rect (in design coordinates inside a scaled
    // view), shown or explicitly hidden (so that it stays hidden when its parent is shown later).
    static void Place(QWidget* widget, const KitRect& rect, unsigned style) {
        CQtDesignArea::Place(widget, rect);
        widget->setVisible((style & kStyleVisible) != 0);
    }

    QPointer<QWidget> m_widget;

private:
    int m_id;
    bool m_owned;
};

}  // namespace plat
