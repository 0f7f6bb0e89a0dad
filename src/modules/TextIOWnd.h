// TextIOWnd: the text module's window: an input box (control 101) where the user types a line and
// a read-only transcript (control 102) of the lines of the session. A line typed and ended with
// Enter goes to the module's container; AppendLine adds a received line to the transcript.
// Ownership: owned by its CTextIO (m_owner, not owned here); it owns its kit window and the two
// edit controls, which it destroys with itself. Threading: main thread only.
// Lines the user typed that wait to go out (the module paces them to the server's rate) are shown
// greyed at the end of the transcript, below every line that came; each goes from there when it is
// sent, and its echo then comes as any line does.
// Every line shown keeps the time it came: the transcript shows it as the line's tooltip (and in
// front of the line when timestamps are on), and the lines kept are what Save Transcript writes.
#pragma once

#include <ctime>
#include <deque>
#include <functional>
#include <memory>
#include <string>

#include "modules/TranscriptLine.h"

#include "kit/KitEdit.h"
#include "kit/KitRect.h"
#include "kit/KitWindow.h"

class CTextIO;

class TextIOWnd {
public:
    static constexpr int kInputId = 101;
    static constexpr int kTranscriptId = 102;
    // The limits count characters as the edit controls of the kit do: bytes of the UTF-8 text, a
    // line break counting two. For plain ASCII text that is one byte a character.
    static constexpr int kMaxInput = 298;         // characters the input box keeps
    static constexpr int kTranscriptMax = 3000;   // more than this is trimmed before a line
    static constexpr int kTranscriptTrim = 1000;  // characters each cut takes from the front
    // The lines kept for saving, beyond what the transcript shows: the oldest go first.
    static constexpr size_t kKeptLines = 10000;
    static constexpr size_t kKeptBytes = 1 << 20;

    TextIOWnd();
    ~TextIOWnd();
    TextIOWnd(const TextIOWnd&) = delete;
    TextIOWnd& operator=(const TextIOWnd&) = delete;

    // Makes the window at windowRect as a child of parent (in parent's client coordinates), or
    // as a top-level window when parent is null, and the two boxes in it. True when all three
    // exist.
    bool Create(CTextIO* owner, plat::CKitWindow* parent, const plat::KitRect& windowRect,
                const plat::KitRect& inputRect, const plat::KitRect& transcriptRect);

    // Adds "nickname:  text" on a new line at the end of the transcript, first dropping its
    // oldest 1000 characters when it holds more than 3000 (again, while more than 3000 are left).
    // With timestamps on, the line begins with its time ("[12:04] ").
    void AppendLine(const std::string& nickname, const std::string& text);
    void AppendLineAt(const std::string& nickname, const std::string& text, std::time_t when);

    void SetTimestamps(bool on) { m_timestamps = on; }
    // Told of every line added, after it is shown.
    void SetLineObserver(std::function<void(const CTranscriptLine&)> observer) {
        m_onLine = std::move(observer);
    }
    // The line the transcript shows at a character position, or null.
    const CTranscriptLine* LineAt(int position) const;
    // The time of that line, as its tooltip shows it; empty when there is none.
    std::string ToolTipAt(int position) const;
    // Every line kept, oldest first, each with its date and time.
    std::string GetSavedText() const;
    size_t GetKeptLineCount() const { return m_lines.size(); }
    // Adds a line of the program's own ("*** bob joined") on a new line, trimmed as AppendLine;
    // it is kept, saved and told to the observer as the other lines are.
    void AppendNotice(const std::string& text);
    // Shows a line of the user's that waits to be sent, greyed at the end of the transcript.
    void AddWaitingLine(const std::string& nickname, const std::string& text);
    // Takes the oldest waiting line off the transcript (it is being sent, or it never will be).
    void RemoveWaitingLine();
    size_t GetWaitingLineCount() const { return m_waiting.size(); }
    // Opens the input box for typing, or closes it (greyed; whyNot is its tip) while no line
    // could go out. What it holds stays.
    void SetInputOpen(bool open, const std::string& whyNot);

    plat::CKitWindow* GetWindow() const { return m_window.get(); }
    plat::CKitEdit* GetInput() const { return m_input.get(); }
    plat::CKitEdit* GetTranscript() const { return m_transcript.get(); }

    // The text module the window belongs to (not owned).
    CTextIO* GetOwner() const { return m_owner; }

private:
    CTextIO* m_owner = nullptr;
    // Called on every change of the input box's text: keeps it to 298 characters and sends the
    // box's text as one line when it ends with a line end.
    void OnInputChanged();
    // Puts the caret at the end of the edit's text and scrolls it into view.
    void CaretToEnd(plat::CKitEdit& edit);
    // Drops the transcript's oldest characters while it holds more than 3000 (the waiting lines
    // not counted).
    void TrimTranscript();
    // Where the lines that came end and the waiting lines begin.
    int WaitingStart() const;
    // Puts the caret where the next line that came goes (before the waiting lines).
    void CaretToLinesEnd();
    void ShowWaiting();
    // Names the controls for screen readers.
    void NameControls();

    struct ShownLine {
        CTranscriptLine line;
        int64_t start = 0;  // where its text begins, counted from the transcript's first text
    };
    // Keeps a line shown (the oldest go past the limits) and tells the observer of it.
    void Keep(ShownLine shown);

    bool m_timestamps = false;
    std::deque<ShownLine> m_lines;
    size_t m_keptBytes = 0;
    int64_t m_trimmed = 0;      // characters cut from the front of the transcript so far
    std::deque<int> m_waiting;  // the length of each waiting line as shown, oldest first
    int m_waitingLength = 0;    // all of them together
    std::function<void(const CTranscriptLine&)> m_onLine;

    // Declared before the controls, so that the controls go first.
    std::unique_ptr<plat::CKitWindow> m_window;
    std::unique_ptr<plat::CKitEdit> m_input;
    std::unique_ptr<plat::CKitEdit> m_transcript;
};
