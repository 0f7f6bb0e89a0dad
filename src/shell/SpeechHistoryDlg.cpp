/*
 * Lists the utterances a speech module's history holds and acts on the current line. Each row
 * carries its utterance's serial, and replaying, saving and highlighting look things up by that
 * number, so no row points into the history. Watch attaches the list to a history; after that the
 * observer calls drive it: a new utterance rebuilds the rows, a change of replay moves the
 * highlight, and the end of the history drops both pointers. Replay is handed to the speech
 * module, while saving finds the utterance in the history, decodes it and writes the file.
 */
#include "shell/SpeechHistoryDlg.h"

#include <QAction>
#include <QBrush>
#include <QDir>
#include <QFileDialog>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QPushButton>
#include <QTreeWidget>
#include <QVBoxLayout>

#include "kit/KitText.h"
#include "os/FileStore.h"
#include "os/Format.h"
#include "os/LocalTime.h"
#include "os/MessageBox.h"
#include "os/ModalScope.h"
#include "speech/SessionRecorder.h"
#include "speech/SpeechIO.h"
#include "speech/WaveFile.h"

namespace {

// Both roles are stored on column 0. The serial ties a row to its history entry; 0 stands for no
// utterance.
constexpr int kSerialRole = Qt::UserRole + 1;
// The time without the replay mark, from which Highlight rebuilds the cell's text in both
// directions.
constexpr int kTimeRole = Qt::UserRole + 2;
// In front of the time of the line being replayed, so it shows also on a selected line.
const QString kReplayMark = QStringLiteral("\u25B6 ");

// Rounds to tenths first and picks the form by the rounded value, so "60.0 s" never appears: 59949
// ms gives 599 tenths, "59.9 s", while 59950 ms gives 600 and becomes "1:00". Longer times are
// rounded to whole seconds and have no hours part: 3725000 ms is "62:05".
std::string DurationText(int64_t ms) {
    const int64_t tenths = (ms + 50) / 100;
    if (tenths < 600) {
        return plat::Format("%lld.%lld s", static_cast<long long>(tenths / 10),
                            static_cast<long long>(tenths % 10));
    }
    const int64_t seconds = (ms + 500) / 1000;
    return plat::Format("%lld:%02lld", static_cast<long long>(seconds / 60),
                        static_cast<long long>(seconds % 60));
}

}  // namespace

CSpeechHistoryDlg::CSpeechHistoryDlg(QWidget* parent) : QDialog(parent) {
    setObjectName(QStringLiteral("SpeechHistory"));
    setWindowTitle(QStringLiteral("Speech History"));
    resize(360, 320);

    m_list = new QTreeWidget(this);
    m_list->setObjectName(QStringLiteral("history"));
    m_list->setColumnCount(3);
    m_list->setHeaderLabels(
        {QStringLiteral("Time"), QStringLiteral("Speaker"), QStringLiteral("Duration")});
    m_list->setRootIsDecorated(false);
    m_list->setUniformRowHeights(true);
    m_list->setSelectionMode(QAbstractItemView::SingleSelection);
    // Otherwise the last column, Duration, would take the spare width that is meant for the
    // speaker.
    m_list->header()->setStretchLastSection(false);
    m_list->header()->setSectionResizeMode(1, QHeaderView::Stretch);
    // Enter and a double-click activate a line.
    connect(m_list, &QTreeWidget::itemActivated, this, [this] { ReplaySelected(); });

    m_replay = new QPushButton(QStringLiteral("&Replay"), this);
    m_save = new QPushButton(QStringLiteral("&Save as WAV..."), this);
    auto* close = new QPushButton(QStringLiteral("Close"), this);
    // Enter belongs to the list: no button takes it as the default.
    for (QPushButton* button : {m_replay, m_save, close}) {
        button->setAutoDefault(false);
        button->setDefault(false);
    }
    connect(m_replay, &QPushButton::clicked, this, [this] { ReplaySelected(); });
    connect(m_save, &QPushButton::clicked, this, [this] { OnSave(); });
    // Only hidden: the dialog goes on observing, so its list is current when it is shown again.
    connect(close, &QPushButton::clicked, this, &QWidget::hide);
    // Replay Last works here too, as in the main window.
    auto* replayLast = new QAction(this);
    replayLast->setShortcut(QKeySequence(Qt::CTRL | Qt::Key_R));
    connect(replayLast, &QAction::triggered, this, [this] {
        if (m_speech != nullptr) {
            m_speech->ReplayNewest();
        }
    });
    // The shortcut works only once the action is added to a widget; being its parent is not
    // enough.
    addAction(replayLast);

    auto* buttons = new QHBoxLayout;
    buttons->addWidget(m_replay);
    buttons->addWidget(m_save);
    buttons->addStretch(1);
    buttons->addWidget(close);
    auto* layout = new QVBoxLayout(this);
    layout->addWidget(m_list, 1);
    layout->addLayout(buttons);

    // The default chooser, which SetPathChooser can replace. A cancelled file dialog gives an
    // empty path, which OnSave takes as no.
    m_choosePath = [this](const std::string& suggested) {
        QString path;
        {
            plat::CModalScope modal;
            path = QFileDialog::getSaveFileName(
                this, QStringLiteral("Save as WAV"),
                QDir::home().filePath(QString::fromStdString(suggested)),
                QStringLiteral("WAV files (*.wav);;All files (*)"));
        }
        return path.toStdString();
    };
}

CSpeechHistoryDlg::~CSpeechHistoryDlg() {
    // Unregisters while the list still exists, since Watch also refills it; the history must not
    // call an observer that is gone.
    Watch(nullptr);
}

void CSpeechHistoryDlg::Watch(CSpeechIO* speech) {
    // Leaving the old history first also keeps a second call with the same module from registering
    // twice.
    if (m_history != nullptr) {
        m_history->RemoveObserver(this);
    }
    m_speech = speech;
    m_history = speech != nullptr ? &speech->GetHistory() : nullptr;
    if (m_history != nullptr) {
        m_history->AddObserver(this);
    }
    Refill();
    // A replay may already be running when watching starts, so the mark comes from the history and
    // replaces whatever Refill carried over.
    Highlight(m_history != nullptr ? m_history->GetReplaying() : 0);
}

void CSpeechHistoryDlg::Refill() {
    // Read before the clear, which removes the current item. The selection thus follows the
    // utterance, not the row, when a newer one is put above it.
    const uint64_t selected = GetSelectedSerial();
    m_list->clear();
    if (m_history != nullptr) {
        const auto& entries = m_history->GetEntries();
        for (auto it = entries.rbegin(); it != entries.rend(); ++it) {
            const CUtterance& utterance = **it;
            auto* item = new QTreeWidgetItem(m_list);
            const QString time =
                QString::fromStdString(plat::FormatLocalTime("%H:%M:%S", utterance.m_began));
            item->setText(0, time);
            item->setData(0, kTimeRole, time);
            // Plain text: a nickname from the network is never markup. A long one is shown cut,
            // whole in its tooltip.
            item->setText(1, QString::fromStdString(plat::KitShownText(utterance.m_nickName)));
            if (plat::KitIsCut(utterance.m_nickName)) {
                item->setToolTip(1, QString::fromStdString(utterance.m_nickName));
            }
            item->setText(2, QString::fromStdString(DurationText(utterance.GetDurationMs())));
            item->setTextAlignment(2, Qt::AlignRight | Qt::AlignVCenter);
            item->setData(0, kSerialRole, QVariant::fromValue<qulonglong>(utterance.m_serial));
        }
    }
    // Falls back to the top line when nothing was selected or the selected utterance is no longer
    // listed.
    if (!SelectSerial(selected) && m_list->topLevelItemCount() > 0) {
        m_list->setCurrentItem(m_list->topLevelItem(0));
    }
    // The rows are new and carry no mark. Highlight sets the serial again only if its row still
    // exists; otherwise it stays 0.
    const uint64_t highlighted = m_highlighted;
    m_highlighted = 0;
    Highlight(highlighted);
    m_replay->setEnabled(m_list->topLevelItemCount() > 0);
    m_save->setEnabled(m_list->topLevelItemCount() > 0);
}

QTreeWidgetItem* CSpeechHistoryDlg::FindItem(uint64_t serial) const {
    // Serial 0 skips the search and finds nothing, so callers can pass "none" without a check.
    for (int i = 0; serial != 0 && i < m_list->topLevelItemCount(); ++i) {
        QTreeWidgetItem* item = m_list->topLevelItem(i);
        if (item->data(0, kSerialRole).toULongLong() == serial) {
            return item;
        }
    }
    return nullptr;
}

uint64_t CSpeechHistoryDlg::GetSelectedSerial() const {
    QTreeWidgetItem* item = m_list->currentItem();
    return item != nullptr ? item->data(0, kSerialRole).toULongLong() : 0;
}

bool CSpeechHistoryDlg::SelectSerial(uint64_t serial) {
    QTreeWidgetItem* item = FindItem(serial);
    if (item == nullptr) {
        return false;
    }
    m_list->setCurrentItem(item);
    return true;
}

// Moves the mark: the old row is restored before the new one is changed, so at most one is marked.
// With 0, or a serial not in the list, it only clears. The selection is left alone.
void CSpeechHistoryDlg::Highlight(uint64_t serial) {
    if (QTreeWidgetItem* old = FindItem(m_highlighted)) {
        old->setText(0, old->data(0, kTimeRole).toString());
        for (int column = 0; column < 3; ++column) {
            QFont font = old->font(column);
            font.setBold(false);
            old->setFont(column, font);
            old->setBackground(column, QBrush());
        }
    }
    m_highlighted = 0;
    if (QTreeWidgetItem* item = FindItem(serial)) {
        m_highlighted = serial;
        item->setText(0, kReplayMark + item->data(0, kTimeRole).toString());
        for (int column = 0; column < 3; ++column) {
            QFont font = item->font(column);
            font.setBold(true);
            item->setFont(column, font);
            item->setBackground(column, QBrush(QColor(255, 236, 140)));
        }
        m_list->scrollToItem(item);
    }
}

bool CSpeechHistoryDlg::ReplaySelected() {
    const uint64_t serial = GetSelectedSerial();
    // The checks run left to right, so the module is reached only when it exists and a line is
    // current.
    return m_speech != nullptr && serial != 0 && m_speech->Replay(serial);
}

std::string CSpeechHistoryDlg::SuggestedFileName(const CUtterance& utterance) {
    // The nickname comes from the network, so it passes through SafeName before it becomes part of
    // a file name. An utterance begun at 14:05:09 local time gets a name starting with "140509-".
    return plat::FormatLocalTime("%H%M%S", utterance.m_began) + "-" +
           CSessionRecorder::SafeName(utterance.m_nickName) + ".wav";
}

bool CSpeechHistoryDlg::SaveSelectedAs(const std::string& path) {
    std::shared_ptr<const CUtterance> utterance =
        m_history != nullptr ? m_history->Find(GetSelectedSerial()) : nullptr;
    // Nothing to save or no path returns false silently; the message box is for a failed write
    // only.
    if (utterance == nullptr || path.empty()) {
        return false;
    }
    const std::vector<int16_t> samples = CSpeechHistory::Decode(*utterance);
    const std::vector<uint8_t> wave = CWaveFile::Build(samples.data(), samples.size());
    int error = 0;
    if (!plat::WriteWholeFile(path, wave.data(), wave.size(), &error)) {
        plat::MessageBox(
            plat::Format("Can't save %s: %s", path.c_str(), plat::ErrorText(error).c_str()));
        return false;
    }
    return true;
}

void CSpeechHistoryDlg::OnSave() {
    std::shared_ptr<const CUtterance> utterance =
        m_history != nullptr ? m_history->Find(GetSelectedSerial()) : nullptr;
    // Checked before asking, so no file dialog opens when there is nothing to save.
    if (utterance == nullptr || !m_choosePath) {
        return;
    }
    const std::string path = m_choosePath(SuggestedFileName(*utterance));
    if (!path.empty()) {
        SaveSelectedAs(path);
    }
}

void CSpeechHistoryDlg::OnUtteranceHeard(const CUtterance& /*utterance*/) {
    // Rebuilds everything instead of adding a row, so the list also loses entries the history no
    // longer has.
    Refill();
}

void CSpeechHistoryDlg::OnReplayChanged(uint64_t serial) {
    Highlight(serial);
}

void CSpeechHistoryDlg::OnHistoryDestroyed() {
    // No RemoveObserver here: with the pointer cleared, a later Watch or the destructor does not
    // touch the destroyed history, and replaying or saving returns false.
    m_history = nullptr;
    m_speech = nullptr;
    m_highlighted = 0;
    m_list->clear();
}
