// CSpeechHistoryDlg: the Speech History window (View > Speech History): the utterances the
// speech module keeps, newest first, as time, speaker and duration. Enter or a double-click on
// a line replays it behind whatever is playing; "Replay" does the same; "Save as WAV..." writes
// the selected one as a WAV file. While an utterance is replayed its line is highlighted.
// Ownership: owned by the main view; a window of its own, not modal. It watches the history of
// the speech module it was given, which tells it when it goes. Threading: main thread only.
#pragma once

#include <QDialog>
#include <cstdint>
#include <functional>
#include <string>

#include "speech/SpeechHistory.h"

class CSpeechIO;
class QPushButton;
class QTreeWidget;
class QTreeWidgetItem;

class CSpeechHistoryDlg : public QDialog, public CSpeechHistory::CObserver {
public:
    // Asks for the file to save an utterance in; empty: the user cancelled.
    using PathChooser = std::function<std::string(const std::string& suggested)>;

    explicit CSpeechHistoryDlg(QWidget* parent);
    ~CSpeechHistoryDlg() override;

    // The module whose history is shown (null: none), and the list filled from it.
    void Watch(CSpeechIO* speech);
    void SetPathChooser(PathChooser chooser) { m_choosePath = std::move(chooser); }

    // The serial of the selected line, 0 when none.
    uint64_t GetSelectedSerial() const;
    bool SelectSerial(uint64_t serial);
    // The line highlighted as being replayed, 0 when none.
    uint64_t GetHighlightedSerial() const { return m_highlighted; }
    QTreeWidget* GetList() const { return m_list; }

    bool ReplaySelected();
    // Writes the selected utterance as a WAV file at path; false (with a message box) when it
    // cannot.
    bool SaveSelectedAs(const std::string& path);

    // A file name for an utterance: HHMMSS-NICKNAME.wav, made safe.
    static std::string SuggestedFileName(const CUtterance& utterance);

    void OnUtteranceHeard(const CUtterance& utterance) override;
    void OnReplayChanged(uint64_t serial) override;
    void OnHistoryDestroyed() override;

private:
    void Refill();
    void Highlight(uint64_t serial);
    void OnSave();
    QTreeWidgetItem* FindItem(uint64_t serial) const;

    CSpeechIO* m_speech = nullptr;
    CSpeechHistory* m_history = nullptr;
    QTreeWidget* m_list = nullptr;
    QPushButton* m_replay = nullptr;
    QPushButton* m_save = nullptr;
    uint64_t m_highlighted = 0;
    PathChooser m_choosePath;
};
