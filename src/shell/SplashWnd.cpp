#include "shell/SplashWnd.h"

#include <QEvent>
#include <QLabel>
#include <QPaintEvent>
#include <QPainter>
#include <QPushButton>
#include <QShowEvent>
#include <algorithm>

#include "shell/DialogUnits.h"
#include "shell/ProgramIcon.h"

CSplashWnd::CSplashWnd(QWidget* view) : QDialog(view) {
    // Not a pop-up window of its own but a child of the view, over it like the module windows
    // and above them: a separate top-level window cannot be placed relative to the view on
    // every desktop (Wayland gives clients no say in where their windows go), and as a child it
    // moves with the main window and shows in a grab of the view.
    setWindowFlags(Qt::Widget);
    setObjectName(QStringLiteral("splash"));
    setAutoFillBackground(true);
    hide();
    if (view != nullptr) {
        view->installEventFilter(this);
    }
}

bool CSplashWnd::s_createFails = false;

void CSplashWnd::SetCreateFails(bool fails) {
    s_createFails = fails;
}

bool CSplashWnd::Create() {
    if (s_createFails || parentWidget() == nullptr) {
        return false;
    }
    const QFont& dialogFont = font();
    setGeometry(QRect(DialogUnitsToPixels(dialogFont, kLeftDlu, kTopDlu),
                      DialogUnitsToPixels(dialogFont, QSize(kWidthDlu, kHeightDlu))));

    auto* icon = new QLabel(this);
    icon->setPixmap(ProgramIconPixmap(32));
    icon->setGeometry(QRect(DialogUnitsToPixels(dialogFont, 8, 8), QSize(32, 32)));

    struct Line {
        const char* text;
        int x, y, width, height;
    };
    static const Line kLines[] = {
        {"MERVOX Version 1.2", 40, 10, 146, 10},
        {"Quorvane: Multi-person Audio Chat", 40, 22, 146, 10},
        {"MERVOX and its pictures belong to their authors. All rights reserved.", 8, 46, 178, 26},
        {"Speech is compressed with libgsm, the GSM 06.10 full-rate codec library, "
         "copyright by its authors at the Technische Universitaet Berlin, used under its "
         "licence.",
         8, 76, 178, 42},
        {"Use MERVOX at your own risk: it comes without warranty of any kind. You may copy "
         "and pass it on under the terms it comes with.",
         8, 122, 178, 34},
    };
    for (const Line& line : kLines) {
        auto* label = new QLabel(QString::fromUtf8(line.text), this);
        label->setTextFormat(Qt::PlainText);
        label->setWordWrap(true);
        label->setAlignment(Qt::AlignLeft | Qt::AlignTop);
        label->setGeometry(DialogRect(dialogFont, line.x, line.y, line.width, line.height));
    }

    m_ok = new QPushButton(QStringLiteral("OK"), this);
    m_ok->setObjectName(QStringLiteral("1"));
    m_ok->setDefault(true);
    m_ok->setGeometry(DialogRect(dialogFont, 136, 162, 50, 14));
    connect(m_ok, &QPushButton::clicked, this, &CSplashWnd::accept);
    return true;
}

void CSplashWnd::showEvent(QShowEvent* event) {
    KeepInsideView();
    QDialog::showEvent(event);
}

bool CSplashWnd::eventFilter(QObject* watched, QEvent* event) {
    if (watched == parentWidget() && isVisible()) {
        if (event->type() == QEvent::Resize) {
            KeepInsideView();
        }
        // A window made in the view while the splash is up (the module windows, during the
        // host's start-up) would lie over it, under a message box that start-up may show.
        if (event->type() == QEvent::ChildAdded) {
            QObject* child = static_cast<QChildEvent*>(event)->child();
            if (child != this && child->isWidgetType()) {
                raise();
            }
        }
    }
    return QDialog::eventFilter(watched, event);
}

void CSplashWnd::KeepInsideView() {
    // At a large display scale on a small screen the view can be shorter than the box at its
    // place: it then moves up (never above the view's top), so that its bottom edge and OK stay
    // on the screen.
    const QPoint place = DialogUnitsToPixels(font(), kLeftDlu, kTopDlu);
    const QSize room = parentWidget()->size();
    move(std::max(0, std::min(place.x(), room.width() - width())),
         std::max(0, std::min(place.y(), room.height() - height())));
}

void CSplashWnd::accept() {
    hide();
}

void CSplashWnd::reject() {
    hide();
}

void CSplashWnd::paintEvent(QPaintEvent* /*event*/) {
    // The controls paint themselves; the window adds only its thin border.
    QPainter painter(this);
    painter.setPen(palette().color(QPalette::WindowText));
    painter.drawRect(rect().adjusted(0, 0, -1, -1));
}
