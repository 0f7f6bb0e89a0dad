// CQtButtonWidget: the owner-drawn button widget behind a Qt kit button: it paints its up or its
// pushed picture (dimmed while disabled, with a focus ring while it has the focus), and otherwise
// behaves as an abstract button does (its pressed and released signals follow the pointer on and
// off the button). Space and Enter both hold it down while the key is held.
// Ownership: a child widget, owned by its CQtButton (and deleted with its parent widget).
// Threading: main thread only.
#pragma once

#include <QAbstractButton>
#include <QImage>
#include <QPainter>

namespace plat {

class CQtButtonWidget : public QAbstractButton {
public:
    explicit CQtButtonWidget(QWidget* parent);

    void SetImages(const QImage& up, const QImage& pushed);
    // Drawn pushed while a key holds it, whatever the pointer does.
    void SetKeyHeld(bool held);
    bool IsKeyHeld() const { return m_keyHeld; }
    // Drawn pushed: held by the pointer (or Space, Enter) or by a key.
    bool IsShownPushed() const { return isDown() || m_keyHeld; }
    bool HasImages() const { return !m_up.isNull(); }
    QSize sizeHint() const override;

protected:
    void paintEvent(QPaintEvent* event) override;
    void keyPressEvent(QKeyEvent* event) override;
    void keyReleaseEvent(QKeyEvent* event) override;

private:
    // The picture, at the button's size (scaled with the view when it is not the picture's own).
    void DrawPicture(QPainter& painter, const QImage& image, bool pushed);
    QImage m_up;
    QImage m_pushed;
    // The picture shown, scaled to the button's size on the screen; made again when that changes.
    QImage m_scaled;
    QSize m_scaledFor;
    bool m_scaledDown = false;
    bool m_keyHeld = false;
};

}  // namespace plat
