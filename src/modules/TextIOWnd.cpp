#include "modules/TextIOWnd.h"

#include <algorithm>

#include "kit/KitFactory.h"
#include "kit/KitStyle.h"
#include "kit/KitText.h"
#include "modules/TextIO.h"
#include "os/LocalTime.h"

namespace {
const std::string kSeparator = ":  ";
}

TextIOWnd::TextIOWnd() = default;

TextIOWnd::~TextIOWnd() {
    // The controls go before their window; no notification may reach a half-destroyed window.
    if (m_input) {
        m_input->SetChangeHandler(nullptr);
    }
    m_input.reset();
    m_transcript.reset();
    m_window.reset();
}

bool TextIOWnd::Create(CTextIO* owner, plat::CKitWindow* parent, const plat::KitRect& windowRect,
                       const plat::KitRect& inputRect, const plat::KitRect& transcriptRect) {
    m_owner = owner;
    // A child of the main view when there is one; otherwise a window of its own on the desktop.
    if (parent != nullptr) {
        m_window = parent->CreateChildWindow("TextIOWnd", windowRect, plat::kStyleVisible);
    } else {
        m_window = plat::CreatePopupWindow("TextIOWnd", windowRect, plat::kStyleVisible);
    }
    if (!m_window) {
        return false;
    }
    m_input = m_window->CreateEdit(inputRect, kInputId,
                                   plat::kStyleVisible | plat::kStyleBorder | plat::kStyleTabStop |
                                       plat::kStyleMultiLine | plat::kStyleAutoVScroll |
                                       plat::kStyleAutoHScroll);
    m_transcript = m_window->CreateEdit(
        transcriptRect, kTranscriptId,
        plat::kStyleVisible | plat::kStyleBorder | plat::kStyleTabStop | plat::kStyleMultiLine |
            plat::kStyleAutoVScroll | plat::kStyleVScroll | plat::kStyleReadOnly);
    if (!m_input || !m_transcript) {
        return false;
    }
    m_input->SetChangeHandler([this] { OnInputChanged(); });
    m_transcript->SetToolTipHandler([this](int position) { return ToolTipAt(position); });
    NameControls();
    return true;
}

void TextIOWnd::NameControls() {
    m_input->SetAccessibleName("Message to send");
    m_input->SetToolTip("Type a line and press Enter to send it");
    m_transcript->SetAccessibleName("Transcript");
}

void TextIOWnd::SetInputOpen(bool open, const std::string& whyNot) {
    if (!m_input) {
        return;
    }
    m_input->Enable(open);
    m_input->SetToolTip(open ? std::string("Type a line and press Enter to send it") : whyNot);
}

void TextIOWnd::AppendNotice(const std::string& text) {
    if (!m_transcript) {
        return;
    }
    TrimTranscript();
    ShownLine shown;
    shown.line.m_time = std::time(nullptr);
    shown.line.m_text = text;
    shown.line.m_notice = true;
    shown.start = m_trimmed + WaitingStart() + 2;
    CaretToLinesEnd();
    m_transcript->ReplaceSel("\r\n" + text);
    ShowWaiting();
    Keep(std::move(shown));
}

void TextIOWnd::Keep(ShownLine shown) {
    m_keptBytes += shown.line.m_nickName.size() + shown.line.m_text.size();
    m_lines.push_back(std::move(shown));
    while (m_lines.size() > kKeptLines || (m_keptBytes > kKeptBytes && m_lines.size() > 1)) {
        const CTranscriptLine& oldest = m_lines.front().line;
        m_keptBytes -= oldest.m_nickName.size() + oldest.m_text.size();
        m_lines.pop_front();
    }
    if (m_onLine) {
        m_onLine(m_lines.back().line);
    }
}

int TextIOWnd::WaitingStart() const {
    return m_transcript->GetWindowTextLength() - m_waitingLength;
}

void TextIOWnd::CaretToLinesEnd() {
    const int at = WaitingStart();
    m_transcript->SetSel(at, at);
    m_transcript->ScrollCaret();
}

void TextIOWnd::ShowWaiting() {
    m_transcript->SetDimmedFrom(m_waiting.empty() ? -1 : WaitingStart());
}

void TextIOWnd::AddWaitingLine(const std::string& nickname, const std::string& text) {
    if (!m_transcript) {
        return;
    }
    const std::string piece = "\r\n" + plat::KitShownText(nickname) + kSeparator + text;
    const int before = m_transcript->GetWindowTextLength();
    CaretToEnd(*m_transcript);
    m_transcript->ReplaceSel(piece);
    const int added = m_transcript->GetWindowTextLength() - before;
    m_waiting.push_back(added);
    m_waitingLength += added;
    ShowWaiting();
}

void TextIOWnd::RemoveWaitingLine() {
    if (!m_transcript || m_waiting.empty()) {
        return;
    }
    const int start = WaitingStart();
    m_transcript->SetSel(start, start + m_waiting.front());
    m_transcript->ReplaceSel("");
    m_waitingLength -= m_waiting.front();
    m_waiting.pop_front();
    ShowWaiting();
}

void TextIOWnd::CaretToEnd(plat::CKitEdit& edit) {
    int length = edit.GetWindowTextLength();
    edit.SetSel(length, length);
    edit.ScrollCaret();
}

void TextIOWnd::AppendLine(const std::string& nickname, const std::string& text) {
    AppendLineAt(nickname, text, std::time(nullptr));
}

void TextIOWnd::AppendLineAt(const std::string& nickname, const std::string& text,
                             std::time_t when) {
    if (!m_transcript) {
        return;
    }
    plat::CKitEdit& transcript = *m_transcript;
    TrimTranscript();
    ShownLine shown;
    shown.line = CTranscriptLine{when, nickname, text};
    shown.start = m_trimmed + WaitingStart() + 2;
    // A long nickname is shown cut (whole in the line's tooltip and in what is saved). The line
    // goes in with one insertion, so the transcript lays it out once.
    std::string piece = "\r\n";
    if (m_timestamps) {
        piece += plat::FormatLocalTime("[%H:%M] ", when);
    }
    piece += plat::KitShownText(nickname);
    piece += kSeparator;
    piece += text;
    CaretToLinesEnd();
    transcript.ReplaceSel(piece);
    ShowWaiting();
    Keep(std::move(shown));
}

const CTranscriptLine* TextIOWnd::LineAt(int position) const {
    if (position < 0 || (!m_waiting.empty() && position >= WaitingStart())) {
        return nullptr;
    }
    const int64_t at = m_trimmed + position;
    // The last line that begins at or before the position; the line break in front of a line
    // still belongs to the one before it.
    auto it =
        std::upper_bound(m_lines.begin(), m_lines.end(), at,
                         [](int64_t value, const ShownLine& line) { return value < line.start; });
    if (it == m_lines.begin()) {
        return nullptr;
    }
    return &std::prev(it)->line;
}

std::string TextIOWnd::ToolTipAt(int position) const {
    if (!m_waiting.empty() && position >= WaitingStart()) {
        return "Waiting to be sent";
    }
    const CTranscriptLine* line = LineAt(position);
    if (line == nullptr) {
        return std::string();
    }
    std::string tip = plat::FormatLocalTime("%Y-%m-%d %H:%M:%S", line->m_time);
    if (plat::KitIsCut(line->m_nickName)) {
        tip += "\n" + line->m_nickName;
    }
    return tip;
}

std::string TextIOWnd::GetSavedText() const {
    std::string out;
    for (const ShownLine& shown : m_lines) {
        out += shown.line.FormatForFile("%Y-%m-%d %H:%M:%S");
    }
    return out;
}

void TextIOWnd::TrimTranscript() {
    plat::CKitEdit& transcript = *m_transcript;
    // The oldest characters go, even in the middle of a line. Lines typed here are short, so one
    // cut of 1000 keeps the transcript near 3000; a peer's line may be nearly as long as a
    // packet, and as many thousands go as leave 3000 or fewer, so that long lines cannot make the
    // transcript grow without bound. They go in one cut: the line they leave is laid out once.
    const int length = transcript.GetWindowTextLength();
    const int lines = length - m_waitingLength;
    if (lines <= kTranscriptMax) {
        return;
    }
    const int cuts = (lines - kTranscriptMax + kTranscriptTrim - 1) / kTranscriptTrim;
    transcript.SetSel(0, std::min(cuts * kTranscriptTrim, lines));
    transcript.ReplaceSel("");
    const int left = transcript.GetWindowTextLength();
    if (left < length) {
        m_trimmed += length - left;
    }
}

void TextIOWnd::OnInputChanged() {
    if (!m_input) {
        return;
    }
    plat::CKitEdit& input = *m_input;
    std::string text = input.GetWindowText(kMaxInput);
    // The limit counts bytes of the UTF-8 text, as every position of the kit does. The whole
    // box's length decides: the text read may stop short of 298 bytes rather than split a
    // character, and the excess must still go.
    if (input.GetWindowTextLength() > kMaxInput || static_cast<int>(text.size()) >= kMaxInput) {
        input.SetWindowText(text);  // sends no change notification
        text = input.GetWindowText(kMaxInput);
        CaretToEnd(input);
    }
    if (text.empty()) {
        return;
    }
    char last = text.back();
    if (last != '\r' && last != '\n') {
        return;  // still typing
    }
    // Enter at the end: the box empties and its whole text goes out as one line. Emptying it
    // notifies a change again, which finds the box empty and does nothing.
    input.SetSel(0, -1);
    input.ScrollCaret();
    input.ReplaceSel("");
    if (text.back() == '\n') {
        text.pop_back();
    }
    // Carriage returns go; line feeds from pasted text stay inside the line.
    text.erase(std::remove(text.begin(), text.end(), '\r'), text.end());
    if (m_owner != nullptr && !m_owner->SubmitLine(text)) {
        // Too many lines wait already: this one stays in the box, to be sent again with Enter.
        input.SetWindowText(text);
        CaretToEnd(input);
    }
}
