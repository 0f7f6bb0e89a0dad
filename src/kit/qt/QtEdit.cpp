#include "kit/qt/QtEdit.h"

#include <QHelpEvent>
#include <QTextCursor>
#include <QToolTip>
#include <algorithm>

#include "kit/KitText.h"
#include "kit/qt/QtEditWidget.h"

namespace plat {

// The kit's form of the editor's plain text: UTF-8 with CR LF line breaks.
static std::string KitText(const QString& plain) {
    std::string text;
    QByteArray bytes = plain.toUtf8();
    text.reserve(bytes.size());
    for (char c : bytes) {
        if (c == '\n') {
            text += '\r';
        }
        text += c;
    }
    return text;
}

// The editor's form of kit text: every CR LF, lone CR and lone LF is one line break.
static QString EditorText(const std::string& text) {
    std::string plain;
    plain.reserve(text.size());
    for (size_t i = 0; i < text.size(); ++i) {
        if (text[i] == '\r') {
            plain += '\n';
            if (i + 1 < text.size() && text[i + 1] == '\n') {
                ++i;
            }
        } else {
            plain += text[i];
        }
    }
    return QString::fromUtf8(plain);
}

// Bytes that the editor character (or surrogate pair) at index i takes in kit text, and the
// number of UTF-16 units it spans.
static int KitWidth(const QString& plain, int i, int& units) {
    QChar c = plain.at(i);
    units = 1;
    if (c == QLatin1Char('\n')) {
        return 2;
    }
    if (c.isHighSurrogate() && i + 1 < plain.size() && plain.at(i + 1).isLowSurrogate()) {
        units = 2;
        return 4;
    }
    if (c.unicode() < 0x80) {
        return 1;
    }
    return c.unicode() < 0x800 ? 2 : 3;
}

CQtEdit::CQtEdit(QWidget* parent, const KitRect& rect, int id, unsigned style)
    : CQtControl(new CQtEditWidget(parent, (style & kStyleMultiLine) != 0), id, true) {
    QPlainTextEdit* edit = GetWidget();
    edit->setFrameShape((style & kStyleBorder) ? QFrame::Box : QFrame::NoFrame);
    edit->setLineWidth(1);
    edit->setReadOnly((style & kStyleReadOnly) != 0);
    edit->setLineWrapMode((style & kStyleAutoHScroll) ? QPlainTextEdit::NoWrap
                                                      : QPlainTextEdit::WidgetWidth);
    // A word longer than the line is broken where the line ends: laid out whole, one unbroken
    // word of a few thousand characters costs far more than its length.
    edit->setWordWrapMode(QTextOption::WrapAtWordBoundaryOrAnywhere);
    edit->setVerticalScrollBarPolicy((style & kStyleVScroll) ? Qt::ScrollBarAsNeeded
                                                             : Qt::ScrollBarAlwaysOff);
    edit->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    edit->setFocusPolicy((style & kStyleTabStop) ? Qt::StrongFocus : Qt::ClickFocus);
    // The kit's form of the text is made again only after the text changed; every change of
    // the editor's text (by the user or the program) comes through here first.
    QObject::connect(edit, &QPlainTextEdit::textChanged, [this] {
        m_kitTextValid = false;
        OnTextChanged();
    });
    Place(edit, rect, style);
}

QPlainTextEdit* CQtEdit::GetWidget() const {
    return static_cast<QPlainTextEdit*>(Widget());
}

const std::string& CQtEdit::KitTextNow() const {
    if (!m_kitTextValid) {
        m_kitText = Widget() ? KitText(GetWidget()->toPlainText()) : std::string();
        m_kitTextValid = Widget() != nullptr;
    }
    return m_kitText;
}

std::string CQtEdit::GetWindowText() const {
    return KitTextNow();
}

std::string CQtEdit::GetWindowText(int maxCount) const {
    if (maxCount <= 0) {
        return std::string();
    }
    const std::string& text = KitTextNow();
    return text.substr(0, KitUtf8Floor(text, static_cast<size_t>(maxCount)));
}

int CQtEdit::GetWindowTextLength() const {
    return static_cast<int>(KitTextNow().size());
}

void CQtEdit::SetWindowText(const std::string& text) {
    if (!Widget()) {
        return;
    }
    m_programmatic = true;
    GetWidget()->setPlainText(EditorText(text));
    m_programmatic = false;
}

int CQtEdit::KitPosition(int pos) const {
    QString plain = GetWidget()->toPlainText();
    int bytes = 0;
    for (int i = 0; i < pos && i < plain.size();) {
        int units = 1;
        bytes += KitWidth(plain, i, units);
        i += units;
    }
    return bytes;
}

int CQtEdit::EditorPosition(int bytes) const {
    if (bytes >= GetWindowTextLength()) {
        // The end, which every line added asks for, without a walk over the whole text.
        return GetWidget()->document()->characterCount() - 1;
    }
    QString plain = GetWidget()->toPlainText();
    int total = 0;
    int i = 0;
    while (i < plain.size()) {
        int units = 1;
        int width = KitWidth(plain, i, units);
        if (total + width > bytes) {
            break;
        }
        total += width;
        i += units;
    }
    return i;
}

void CQtEdit::GetSel(int& start, int& end) const {
    if (!Widget()) {
        start = end = 0;
        return;
    }
    QTextCursor cursor = GetWidget()->textCursor();
    start = KitPosition(cursor.selectionStart());
    end = KitPosition(cursor.selectionEnd());
}

void CQtEdit::SetSel(int start, int end) {
    if (!Widget()) {
        return;
    }
    QPlainTextEdit* edit = GetWidget();
    QTextCursor cursor = edit->textCursor();
    if (start < 0) {
        cursor.clearSelection();
    } else {
        int length = GetWindowTextLength();
        int caret = end < 0 ? length : std::min(end, length);
        cursor.setPosition(EditorPosition(std::min(start, length)));
        cursor.setPosition(EditorPosition(caret), QTextCursor::KeepAnchor);
    }
    edit->setTextCursor(cursor);
}

void CQtEdit::ReplaceSel(const std::string& text) {
    if (!Widget()) {
        return;
    }
    QPlainTextEdit* edit = GetWidget();
    m_programmatic = true;
    QTextCursor cursor = edit->textCursor();
    cursor.insertText(EditorText(text));
    edit->setTextCursor(cursor);
    m_programmatic = false;
    if (m_onChange) {
        m_onChange();
    }
}

void CQtEdit::SetDimmedFrom(int position) {
    m_dimmedFrom = position;
    ShowDimmed();
}

void CQtEdit::ShowDimmed() {
    if (!Widget()) {
        return;
    }
    QPlainTextEdit* edit = GetWidget();
    QList<QTextEdit::ExtraSelection> selections;
    if (m_dimmedFrom >= 0 && m_dimmedFrom < GetWindowTextLength()) {
        // A look laid over the text, not a format of the text: what is typed or inserted there
        // takes no colour from it.
        QTextEdit::ExtraSelection dimmed;
        dimmed.cursor = QTextCursor(edit->document());
        dimmed.cursor.setPosition(EditorPosition(m_dimmedFrom));
        dimmed.cursor.movePosition(QTextCursor::End, QTextCursor::KeepAnchor);
        dimmed.format.setForeground(edit->palette().color(QPalette::Disabled, QPalette::Text));
        selections.append(dimmed);
    }
    edit->setExtraSelections(selections);
}

void CQtEdit::ScrollCaret() {
    if (Widget()) {
        GetWidget()->ensureCursorVisible();
    }
}

void CQtEdit::SetChangeHandler(std::function<void()> handler) {
    m_onChange = std::move(handler);
}

namespace {

// Answers the tooltip events of an editor's viewport through its kit control.
class CToolTipFilter : public QObject {
public:
    explicit CToolTipFilter(const CQtEdit& edit) : m_edit(edit) {}

protected:
    bool eventFilter(QObject* watched, QEvent* event) override {
        if (event->type() != QEvent::ToolTip) {
            return QObject::eventFilter(watched, event);
        }
        auto* help = static_cast<QHelpEvent*>(event);
        const std::string tip = m_edit.ToolTipAt(help->pos());
        if (tip.empty()) {
            QToolTip::hideText();
            event->ignore();
        } else {
            QToolTip::showText(help->globalPos(), QString::fromStdString(tip),
                               qobject_cast<QWidget*>(watched));
        }
        return true;
    }

private:
    const CQtEdit& m_edit;
};

}  // namespace

void CQtEdit::SetToolTipHandler(std::function<std::string(int position)> handler) {
    m_toolTip = std::move(handler);
    if (m_toolTip && !m_toolTipFilter && Widget()) {
        m_toolTipFilter = std::make_unique<CToolTipFilter>(*this);
        GetWidget()->viewport()->installEventFilter(m_toolTipFilter.get());
    }
}

std::string CQtEdit::ToolTipAt(const QPoint& point) const {
    if (!m_toolTip || !Widget()) {
        return {};
    }
    const QTextCursor cursor = GetWidget()->cursorForPosition(point);
    return m_toolTip(KitPosition(cursor.position()));
}

void CQtEdit::OnTextChanged() {
    if (m_programmatic) {
        return;
    }
    if (m_onChange) {
        m_onChange();
    }
}

}  // namespace plat
