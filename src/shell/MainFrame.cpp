#include "shell/MainFrame.h"

#include <QAction>
#include <QEvent>
#include <QGuiApplication>
#include <QKeySequence>
#include <QLabel>
#include <QMenu>
#include <QMenuBar>
#include <QScreen>
#include <QStatusBar>
#include <QTimer>

#include <algorithm>

#include "kit/WindowSlot.h"
#include "shell/MERVOXApp.h"
#include "shell/MERVOXDoc.h"
#include "shell/MERVOXView.h"
#include "shell/ProgramIcon.h"

CMainFrame::CMainFrame(CMERVOXApp& app) : m_app(app) {
    setObjectName(QStringLiteral("mainFrame"));
}

CMainFrame::~CMainFrame() {
    // The view goes first, while this frame is whole: the host's shutdown may still show a
    // status line.
    m_statusReady = false;
    m_view.reset();
}

bool CMainFrame::Create(const CMERVOXDoc& document, const std::string& commandLine) {
    setWindowTitle(QString::fromStdString(document.GetFrameTitle()));
    setWindowIcon(ProgramIcon());
    PlaceOnScreen();
    CreateMenus();

    m_view = std::make_unique<CMERVOXView>(m_app, this, this);
    setCentralWidget(m_view.get());
    // On the screen before the host starts: its splash window then shows, and a message box
    // of the start-up never stands alone.
    show();
    if (!m_view->OnCreate(commandLine)) {
        return false;
    }
    // Made after the view, so the status lines of the host's start-up are not shown.
    if (!CreateStatusBar()) {
        return false;
    }
    // Now that the menu, view and status bar say how small the window may be.
    PlaceOnScreen();
    RefitToFrame();
    return true;
}

QRect CMainFrame::FitPlace(const QRect& free, const QPoint& place, const QSize& wanted,
                           const QSize& minimum, const QMargins& frame) {
    const int frameWidth = frame.left() + frame.right();
    const int frameHeight = frame.top() + frame.bottom();
    QPoint at = free.topLeft() + place;
    // As large as wanted, as far as the area reaches from the place, but never below minimum.
    QSize size = wanted.boundedTo(
        QSize(free.right() + 1 - at.x() - frameWidth, free.bottom() + 1 - at.y() - frameHeight));
    size = size.expandedTo(minimum);
    // What still reaches past the right or bottom edge moves back, never past the top left.
    at.setX(std::max(free.left(), std::min(at.x(), free.right() + 1 - size.width() - frameWidth)));
    at.setY(
        std::max(free.top(), std::min(at.y(), free.bottom() + 1 - size.height() - frameHeight)));
    return QRect(at + QPoint(frame.left(), frame.top()), size);
}

void CMainFrame::PlaceOnScreen() {
    // 640 x 520 at 5, 5 (a step further down and right for each other main window open),
    // made smaller where the screen's free area is smaller than that.
    const QScreen* screen =
        this->screen() != nullptr ? this->screen() : QGuiApplication::primaryScreen();
    if (screen == nullptr) {
        move(DefaultPlace());
        resize(kDefaultWidth, kDefaultHeight);
        return;
    }
    // A window not yet framed by the window system has no margins yet: 0 until it has.
    const QMargins frame(geometry().left() - frameGeometry().left(),
                         geometry().top() - frameGeometry().top(),
                         frameGeometry().right() - geometry().right(),
                         frameGeometry().bottom() - geometry().bottom());
    const QRect client =
        FitPlace(screen->availableGeometry(), DefaultPlace(), QSize(kDefaultWidth, kDefaultHeight),
                 minimumSizeHint().expandedTo(minimumSize()), frame);
    // A top-level window's position is that of its frame.
    move(client.topLeft() - QPoint(frame.left(), frame.top()));
    resize(client.size());
}

void CMainFrame::RefitToFrame() {
    if (m_fittedToFrame || !isVisible()) {
        return;
    }
    if (frameGeometry() == geometry()) {
        return;  // not framed yet, or a window system without frames: the place stands
    }
    m_fittedToFrame = true;
    PlaceOnScreen();
}

void CMainFrame::CreateMenus() {
    QMenu* file = menuBar()->addMenu(QStringLiteral("&File"));
    QAction* openLocation = file->addAction(QStringLiteral("Open &Location..."));
    openLocation->setShortcut(QKeySequence(Qt::CTRL | Qt::Key_L));
    openLocation->setStatusTip(QString::fromUtf8(kOpenLocationPrompt));
    openLocation->setData(kOpenLocationCommand);
    connect(openLocation, &QAction::triggered, this, [this] {
        if (m_view != nullptr) {
            m_view->OnOpenLocation();
        }
    });
    QAction* saveTranscript = file->addAction(QStringLiteral("Save &Transcript..."));
    saveTranscript->setStatusTip(QStringLiteral("Save the transcript with the time of each line"));
    saveTranscript->setData(kSaveTranscriptCommand);
    connect(saveTranscript, &QAction::triggered, this, [this] {
        if (m_view != nullptr) {
            m_view->OnSaveTranscript();
        }
    });
    file->addSeparator();
    QAction* exitAction = file->addAction(QStringLiteral("E&xit"));
    exitAction->setData(kExitCommand);
    connect(exitAction, &QAction::triggered, this, &QWidget::close);

    // The Edit commands have no handler in this program: present, and disabled. Their keys stay
    // with the focused edit control.
    QMenu* edit = menuBar()->addMenu(QStringLiteral("&Edit"));
    struct EditCommand {
        const char* text;
        int command;
        QKeySequence primary;
        QKeySequence alternate;
    };
    const EditCommand commands[] = {
        {"&Undo", 57643, QKeySequence(Qt::CTRL | Qt::Key_Z),
         QKeySequence(Qt::ALT | Qt::Key_Backspace)},
        {nullptr, 0, {}, {}},
        {"Cu&t", 57635, QKeySequence(Qt::CTRL | Qt::Key_X),
         QKeySequence(Qt::SHIFT | Qt::Key_Delete)},
        {"&Copy", 57634, QKeySequence(Qt::CTRL | Qt::Key_C),
         QKeySequence(Qt::CTRL | Qt::Key_Insert)},
        {"&Paste", 57637, QKeySequence(Qt::CTRL | Qt::Key_V),
         QKeySequence(Qt::SHIFT | Qt::Key_Insert)},
    };
    for (const EditCommand& command : commands) {
        if (command.text == nullptr) {
            edit->addSeparator();
            continue;
        }
        QAction* action = edit->addAction(QString::fromUtf8(command.text));
        action->setShortcuts({command.primary, command.alternate});
        action->setData(command.command);
        action->setEnabled(false);
    }

    edit->addSeparator();
    QAction* settings = edit->addAction(QStringLiteral("&Settings..."));
    settings->setShortcut(QKeySequence(Qt::CTRL | Qt::Key_Comma));
    settings->setStatusTip(QStringLiteral("Change your nickname, sound devices, volumes and keys"));
    settings->setData(kSettingsCommand);
    connect(settings, &QAction::triggered, this, [this] {
        if (m_view != nullptr) {
            m_view->OnSettings();
        }
    });

    // New, Open and Save (Ctrl+N, Ctrl+O, Ctrl+S) would act on a document that holds nothing,
    // and the view has no panes for F6 and Shift+F6 to move between: those keys are not bound.

    CreateSpeechHistoryMenu();

    QMenu* help = menuBar()->addMenu(QStringLiteral("&Help"));
    QAction* about = help->addAction(QStringLiteral("&About MERVOX..."));
    about->setData(kAboutCommand);
    connect(about, &QAction::triggered, this, [this] {
        if (m_view != nullptr) {
            m_view->ShowAbout();
        }
    });
}

void CMainFrame::CreateSpeechHistoryMenu() {
    QMenu* view = menuBar()->addMenu(QStringLiteral("&View"));
    QAction* history = view->addAction(QStringLiteral("Speech &History"));
    history->setShortcut(QKeySequence(Qt::CTRL | Qt::Key_H));
    history->setStatusTip(QStringLiteral("Show the utterances heard, to replay or save them"));
    history->setData(kSpeechHistoryCommand);
    connect(history, &QAction::triggered, this, [this] {
        if (m_view != nullptr) {
            m_view->ShowSpeechHistory();
        }
    });
    QAction* replay = view->addAction(QStringLiteral("&Replay Last"));
    replay->setShortcut(QKeySequence(Qt::CTRL | Qt::Key_R));
    replay->setStatusTip(QStringLiteral("Play the last utterance again"));
    replay->setData(kReplayLastCommand);
    connect(replay, &QAction::triggered, this, [this] {
        if (m_view != nullptr) {
            m_view->ReplayLast();
        }
    });
}

bool CMainFrame::CreateStatusBar() {
    QStatusBar* bar = statusBar();
    if (bar == nullptr) {
        return false;
    }
    m_messagePane = new QLabel(QString::fromUtf8(kIdleText), bar);
    m_messagePane->setObjectName(QStringLiteral("pane0"));
    m_messagePane->setTextFormat(Qt::PlainText);
    bar->addWidget(m_messagePane, 1);
    // The lock indicators: the labels only, since the lock states cannot be read portably.
    for (const char* indicator : {"CAP", "NUM", "SCRL"}) {
        auto* label = new QLabel(QString::fromUtf8(indicator), bar);
        label->setObjectName(QString::fromUtf8(indicator));
        label->setEnabled(false);
        bar->addPermanentWidget(label);
    }
    // A lock while the session is encrypted (the view shows and hides it; its tip names the
    // protocol and the server's fingerprint).
    auto* lock = new QLabel(QString::fromUtf8("\xF0\x9F\x94\x92"), bar);
    lock->setObjectName(QStringLiteral("encryption"));
    lock->setAccessibleName(QStringLiteral("Encrypted"));
    lock->hide();
    bar->addPermanentWidget(lock);
    // Once a menu prompt is gone, pane 0 shows the idle text, not the line from before.
    connect(bar, &QStatusBar::messageChanged, this, [this](const QString& message) {
        if (message.isEmpty()) {
            SetStatusText(kIdleText);
        }
    });
    m_statusReady = true;
    return true;
}

QPoint CMainFrame::DefaultPlace() const {
    // (5, 5) for the first window; each further one open at once goes a step down and right,
    // so that a second client does not open exactly over the first.
    constexpr int kStep = 32;
    const int slot = m_slot.GetSlot() % 8;
    return QPoint(5 + slot * kStep, 5 + slot * kStep);
}

void CMainFrame::SetStatusText(const std::string& text) {
    if (!m_statusReady || m_messagePane == nullptr) {
        return;
    }
    m_messagePane->setText(QString::fromStdString(text));
    m_messagePane->repaint();
}

std::string CMainFrame::GetStatusText() const {
    return m_messagePane != nullptr ? m_messagePane->text().toStdString() : std::string();
}

void CMainFrame::OnPaletteChanged(QWidget* changer) {
    if (m_view != nullptr && changer != m_view.get()) {
        m_view->RealizeSessionPalette();
    }
}

bool CMainFrame::OnQueryNewPalette() {
    return m_view != nullptr && m_view->RealizeSessionPalette();
}

bool CMainFrame::event(QEvent* event) {
    // The window system frames the window after it is shown; it is moved into its frame then.
    if (!m_fittedToFrame && m_statusReady &&
        (event->type() == QEvent::Move || event->type() == QEvent::Resize ||
         event->type() == QEvent::WindowActivate || event->type() == QEvent::Show)) {
        QTimer::singleShot(0, this, [this] { RefitToFrame(); });
    }
    if (event->type() == QEvent::WindowActivate) {
        OnQueryNewPalette();
        if (m_view != nullptr) {
            m_view->OnWindowActivated();
        }
    }
    return QMainWindow::event(event);
}

QAction* CMainFrame::GetCommand(int command) const {
    for (QAction* action : findChildren<QAction*>()) {
        if (action->data().toInt() == command) {
            return action;
        }
    }
    return nullptr;
}
