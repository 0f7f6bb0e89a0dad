#include "kit/qt/QtListBox.h"

#include <QColor>
#include <QIcon>
#include <QPalette>
#include <QStyle>
#include <memory>

#include "kit/KitText.h"

namespace plat {

CQtListBox::CQtListBox(QWidget* parent, const KitRect& rect, int id, unsigned style)
    : CQtControl(new QListWidget(parent), id, true) {
    QListWidget* list = GetWidget();
    // The selection is the program's (the user list shows who speaks with it): drawn in a colour
    // of its own with a speaker mark, and not moved by the user, whose clicks and arrow keys
    // move the keyboard's line (the current item, with its focus frame) instead. So a line the
    // user picks never looks like someone speaking.
    list->setSelectionMode(QAbstractItemView::NoSelection);
    QPalette palette = list->palette();
    for (QPalette::ColorGroup group : {QPalette::Active, QPalette::Inactive}) {
        palette.setColor(group, QPalette::Highlight, QColor(kSelectionColor));
        palette.setColor(group, QPalette::HighlightedText, Qt::white);
    }
    list->setPalette(palette);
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
    const bool wasSelected = GetCurSel() == index;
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
    // The keyboard's line (the current item) stays where the user put it, whatever the program
    // selects or clears (as the speaker's highlight is whenever nothing plays): the context-menu
    // key acts on the user's line.
    for (int row = 0; row < list->count(); ++row) {
        list->item(row)->setIcon(QIcon());
    }
    if (!Valid(index)) {
        list->clearSelection();
        return kError;
    }
    list->selectionModel()->select(list->model()->index(index, 0),
                                   QItemSelectionModel::ClearAndSelect);
    list->item(index)->setIcon(list->style()->standardIcon(QStyle::SP_MediaVolume));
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
