#include "shell/MERVOXView.h"

#include <QImage>
#include <QPaintEvent>
#include <QPainter>
#include <QTimer>

#include "platform/Bitmap.h"
#include "platform/Palette.h"
#include "platform/qt/QtWindow.h"
#include "session/Session.h"
#include "shell/GoToUrlDlg.h"
#include "shell/MERVOXApp.h"
#include "shell/SplashWnd.h"

CMERVOXView::CMERVOXView(CMERVOXApp& app, plat::CKitFrame* frame, QWidget* parent)
    : QWidget(parent), m_app(app), m_frame(frame) {
    setObjectName(QStringLiteral("view"));
}

CMERVOXView::~CMERVOXView() {
    // No idle call may reach the host once its shutdown has begun.
    if (m_app.m_pHost == &m_host) {
        m_app.m_pHost = nullptr;
    }
    delete m_splash;
    m_splash = nullptr;
    m_lastLocation.clear();
    // m_host shuts down next, while this widget and the frame still stand.
}

plat::CKitWindow* CMERVOXView::GetKitWindow() const {
    return m_window.get();
}

bool CMERVOXView::OnCreate(const std::string& commandLine) {
    m_window = plat::CQtWindow::Wrap(this, m_frame);
    if (!m_window) {
        return false;
    }

    m_splash = new CSplashWnd(this);
    if (!m_splash->Create()) {
        delete m_splash;
        m_splash = nullptr;
        plat::MessageBox("Can't create splash screen.");
        return true;
    }
    m_splash->show();
    m_splash->repaint();

    m_host.SetCommandLine(commandLine);
    const bool started = m_host.InitHost(false, m_window.get(), nullptr);
    // The module windows were made after the splash window; it stays on top of them.
    m_splash->raise();
    if (!started) {
        plat::MessageBox("Init Failed");
        return true;
    }
    if (!m_host.m_settings.home_url.empty()) {
        m_lastLocation = m_host.m_settings.home_url;
    }
    m_app.m_pHost = &m_host;
    return true;
}

std::string CMERVOXView::CompleteLocation(const std::string& text) {
    if (text.find("mervox") != std::string::npos) {
        return text;
    }
    return std::string("mervox") + "://" + text;
}

void CMERVOXView::OnOpenLocation() {
    if (m_host.m_isServer) {
        plat::MessageBox("ERROR:  A Server can't initiate a connection");
        return;
    }
    CGoToUrlDlg dialog(this);
    dialog.m_url = m_lastLocation;
    if (!dialog.DoModal()) {
        return;
    }
    const std::string location = CompleteLocation(dialog.m_url);
    // Remembered whether or not it proves valid, so the next dialog offers it for correction.
    m_lastLocation = location;
    ConnectToLocation(location);
}

void CMERVOXView::ConnectToLocation(const std::string& location) {
    if (location.empty()) {
        return;
    }
    CSession* session = m_host.FindClientSession();
    if (session == nullptr) {
        plat::MessageBox("ERROR:  Couldn't find the local session.");
        return;
    }
    session->ConnectTo(location);
}

void CMERVOXView::ShowAbout() {
    if (m_splash != nullptr) {
        m_splash->show();
        m_splash->raise();
    }
}

CSession* CMERVOXView::FindClientSessionForDisplay() {
    CHeldMessage held;
    plat::CMessageSink* previous = plat::GetMessageSink();
    plat::SetMessageSink(&held);
    CSession* session = m_host.FindClientSession();
    plat::SetMessageSink(previous);
    if (!held.m_text.empty() && !m_reportedSessions) {
        m_reportedSessions = true;
        QTimer::singleShot(0, this, [text = held.m_text] { plat::MessageBox(text); });
    }
    return session;
}

bool CMERVOXView::RealizeSessionPalette() {
    if (m_host.m_isServer) {
        return false;
    }
    CSession* session = FindClientSessionForDisplay();
    if (session == nullptr || session->m_palette == nullptr) {
        return false;
    }
    // On a true-colour display realising changes no colour; a palette display would need the
    // view drawn again with the new colours.
    if (session->m_palette->RealizePalette() > 0) {
        update();
    }
    return true;
}

void CMERVOXView::paintEvent(QPaintEvent* /*event*/) {
    QPainter painter(this);
    OnDraw(painter);
}

void CMERVOXView::OnDraw(QPainter& painter) {
    if (m_host.m_isServer) {
        return;
    }
    CSession* session = FindClientSessionForDisplay();
    if (session == nullptr || session->m_bitmap == nullptr || session->m_palette == nullptr) {
        return;
    }
    const CBitmap& bitmap = *session->m_bitmap;
    const QRect area(0, 0, kBackgroundWidth, kBackgroundHeight);
    // A plain copy of a fixed area from the picture's origin: what lies beyond a smaller
    // picture comes out black.
    painter.fillRect(area, Qt::black);
    if (bitmap.IsNull()) {
        return;
    }
    const QImage image(reinterpret_cast<const uchar*>(bitmap.GetBits()), bitmap.GetWidth(),
                       bitmap.GetHeight(), bitmap.GetWidth() * 4, QImage::Format_ARGB32);
    painter.drawImage(QPoint(0, 0), image, area.intersected(image.rect()));
}
