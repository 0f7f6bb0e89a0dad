#include "kit/qt/QtButton.h"

#include "kit/Bitmap.h"
#include "kit/qt/QtDesignArea.h"

namespace plat {

// A copy of bitmap's pixels as an image (both are 32-bit 0xAARRGGBB rows, top first).
static QImage ToImage(const CBitmap& bitmap) {
    QImage image(reinterpret_cast<const uchar*>(bitmap.GetBits()), bitmap.GetWidth(),
                 bitmap.GetHeight(), bitmap.GetWidth() * 4, QImage::Format_ARGB32);
    return image.copy();
}

CQtButton::CQtButton(QWidget* parent, const std::string& caption, const KitRect& rect, int id,
                     unsigned style)
    : CQtControl(new CQtButtonWidget(parent), id, true) {
    CQtButtonWidget* button = GetWidget();
    // The caption names the button for accessibility; the pictures are all that is drawn.
    button->setText(QString::fromStdString(caption));
    button->setFocusPolicy((style & kStyleTabStop) ? Qt::StrongFocus : Qt::NoFocus);
    // While a key holds the button, the pointer changes nothing.
    QObject::connect(button, &QAbstractButton::pressed, [this] {
        if (!m_keyHeld) {
            OnPushChanged(true);
        }
    });
    QObject::connect(button, &QAbstractButton::released, [this] {
        if (!m_keyHeld) {
            OnPushChanged(false);
        }
    });
    QObject::connect(button, &QAbstractButton::clicked, [this] {
        if (m_onClick) {
            m_onClick();
        }
    });
    Place(button, rect, style);
}

CQtButtonWidget* CQtButton::GetWidget() const {
    return static_cast<CQtButtonWidget*>(Widget());
}

bool CQtButton::SetBitmaps(const CBitmap& up, const CBitmap& pushed) {
    if (!Widget() || up.IsNull() || pushed.IsNull()) {
        return false;
    }
    GetWidget()->SetImages(ToImage(up), ToImage(pushed));
    return true;
}

void CQtButton::SizeToContent() {
    if (Widget() && GetWidget()->HasImages()) {
        // The picture's size in design coordinates, so that it scales with the view.
        const QRect design = CQtDesignArea::DesignRectOf(GetWidget());
        CQtDesignArea::Place(GetWidget(), QRect(design.topLeft(), GetWidget()->sizeHint()));
    }
}

bool CQtButton::IsPushed() const {
    return Widget() && GetWidget()->IsShownPushed();
}

void CQtButton::SetPushHandler(std::function<void()> handler) {
    m_onPush = std::move(handler);
}

void CQtButton::SetClickHandler(std::function<void()> handler) {
    m_onClick = std::move(handler);
}

void CQtButton::HoldByKey(bool down) {
    CQtButtonWidget* button = GetWidget();
    if (button == nullptr) {
        return;
    }
    // The widget's own down state stays the pointer's: the key's hold is drawn beside it.
    if (down) {
        if (!button->isEnabled() || button->IsShownPushed()) {
            return;  // disabled, or already held by the pointer or the keyboard
        }
        m_keyHeld = true;
        button->SetKeyHeld(true);
        OnPushChanged(true);
    } else if (m_keyHeld) {
        m_keyHeld = false;
        button->SetKeyHeld(false);
        OnPushChanged(button->isDown());
    }
}

void CQtButton::LetGo() {
    CQtButtonWidget* button = GetWidget();
    if (button == nullptr) {
        return;
    }
    m_keyHeld = false;
    button->SetKeyHeld(false);
    // Not down any more, the pointer's release is no click and reports nothing.
    button->setDown(false);
    OnPushChanged(false);
}

void CQtButton::OnPushChanged(bool pushed) {
    if (pushed == m_lastPushed) {
        return;
    }
    m_lastPushed = pushed;
    if (m_onPush) {
        m_onPush();
    }
}

}  // namespace plat
