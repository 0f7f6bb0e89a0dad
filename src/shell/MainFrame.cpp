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
    return CreateStatusBar();
}

void CMainFrame::PlaceOnScreen() {
    // 640 x 520 at 5, 5 (a step further down and right for each other main window open),
    // made smaller where the screen's free area is smaller than that.
    QSize size(kDefaultWidth, kDefaultHeight);
    QPoint at = DefaultPlace();
    if (const QScreen* screen = QGuiApplication::primaryScreen()) {
        const QRect free = screen->availableGeometry();
        at += free.topLeft();
        size = size.boundedTo(QSize(free.width() - 5, free.height() - 5));
    }
    move(at);
    resize(size);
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
