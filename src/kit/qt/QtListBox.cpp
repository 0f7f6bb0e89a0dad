#include "kit/qt/QtListBox.h"

#include <memory>

#include "kit/KitText.h"

namespace plat {

CQtListBox::CQtListBox(QWidget* parent, const KitRect& rect, int id, unsigned style)
    : CQtControl(new QListWidget(parent), id, true) {
    QListWidget* list = GetWidget();
    list->setSelectionMode(QAbstractItemView::SingleSelection);
    list->setSortingEnabled(false);
    list->setFrameShape((style & kStyleBorder) ? QFrame::Box : QFrame::NoFrame);
    list->setLineWidth(1);
    list->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    list->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    list->setFocusPolicy((style & kStyleTabStop) ? Qt::StrongFocus : Qt::ClickFocus);
    // Every line is one line of text in one font: the list measures one and lays the rest out
    // by it, so that a thousand lines added one after another are not each measured again at
    // every line that comes.
    list->setUniformItemSizes(true);
    Place(list, rect, style);
}

QListWidget* CQtListBox::GetWidget() const {
    return static_cast<QListWidget*>(Widget());
}

bool CQtListBox::Valid(int index) const {
    return Widget() && index >= 0 && index < static_cast<int>(m_lines.size());
}

int CQtListBox::AddString(const std::string& text) {
    return InsertString(-1, text);
}

int CQtListBox::InsertString(int index, const std::string& text) {
    if (!Widget()) {
        return kError;
    }
    index = KitInsertListLine(m_lines, index, text);
    if (index < 0) {
        return kError;
    }
    // A list widget item shows its text as it stands; it is never read as markup.
    auto* item = new QListWidgetItem();
    ShowLine(*item, m_lines[static_cast<size_t>(index)]);
    GetWidget()->insertItem(index, item);
    return index;
}

void CQtListBox::ShowLine(QListWidgetItem& item, const KitListLine& line) {
    // A long line is shown cut, whole in its tooltip.
    QString shown = QString::fromUtf8(KitShownText(line.text));
    if (!line.mark.empty()) {
        shown += QStringLiteral("  ") + QString::fromUtf8(line.mark);
    }
    item.setText(shown);
    item.setToolTip(KitIsCut(line.text) ? QString::fromUtf8(line.text) : QString());
}

int CQtListBox::DeleteString(int index) {
    if (!Valid(index)) {
        return kError;
    }
    bool wasSelected = GetCurSel() == index;
    m_lines.erase(m_lines.begin() + index);
    QListWidget* list = GetWidget();
    // An item taken out of its list widget is the caller's.
    const std::unique_ptr<QListWidgetItem> removed(list->takeItem(index));
    // The list widget would select a neighbour; a deleted selection leaves none.
    if (wasSelected) {
        list->clearSelection();
        list->setCurrentItem(nullptr);
    }
    return static_cast<int>(m_lines.size());
}

int CQtListBox::GetCount() const {
    return Widget() ? static_cast<int>(m_lines.size()) : 0;
}

std::string CQtListBox::GetText(int index) const {
    return Valid(index) ? m_lines[index].text : std::string();
}

void* CQtListBox::GetItemData(int index) const {
    return Valid(index) ? m_lines[index].data : nullptr;
}

bool CQtListBox::SetItemData(int index, void* data) {
    if (!Valid(index)) {
        return false;
    }
    m_lines[index].data = data;
    return true;
}

int CQtListBox::FindString(int startAfter, const std::string& prefix) const {
    return !Widget() ? kError : KitFindListLine(m_lines, startAfter, prefix);
}

int CQtListBox::GetCurSel() const {
    if (!Widget()) {
        return kError;
    }
    QList<QListWidgetItem*> selected = GetWidget()->selectedItems();
    return selected.isEmpty() ? kError : GetWidget()->row(selected.first());
}

int CQtListBox::SetCurSel(int index) {
    if (!Widget()) {
        return kError;
    }
    QListWidget* list = GetWidget();
    if (!Valid(index)) {
        // The keyboard's line (the current item) stays where the user put it: a selection
        // cleared by the program, as the speaker's highlight is whenever nothing plays, does not
        // take away the line that the context-menu key acts on.
        list->clearSelection();
        return kError;
    }
    list->setCurrentRow(index, QItemSelectionModel::ClearAndSelect);
    return index;
}

void CQtListBox::ResetContent() {
    m_lines.clear();
    if (Widget()) {
        GetWidget()->clear();
    }
}

bool CQtListBox::SetMark(int index, const std::string& mark) {
    if (!Valid(index)) {
        return false;
    }
    if (m_lines[index].mark == mark) {
        return true;
    }
    m_lines[index].mark = mark;
    if (QListWidgetItem* item = GetWidget()->item(index)) {
        ShowLine(*item, m_lines[index]);
    }
    return true;
}

std::string CQtListBox::GetMark(int index) const {
    return Valid(index) ? m_lines[index].mark : std::string();
}

}  // namespace plat
