// The list box in both back ends: lines with item data, insertion and deletion moving the
// selection, and the prefix search that passes over lines and wraps.
#include <QListWidget>
#include <QTest>
#include <QWidget>
#include <memory>

#include <gtest/gtest.h>

#include "kit/KitWindow.h"
#include "kit/headless/HeadlessWindow.h"
#include "kit/qt/QtListBox.h"
#include "kit/qt/QtWindow.h"

namespace {

using plat::CKitListBox;

// Runs one set of checks on two list boxes through the shared CKitListBox interface: each TEST_P
// body runs once under a headless parent window and once under a window wrapped round a QWidget.
// SetUp makes the list that the body then drives, and Fill gives it its starting lines. The two
// plain tests at the end are for Qt alone, since they look past the interface at the QListWidget
// underneath: its text, place, icons and painted pixels.
constexpr unsigned kListStyle = plat::kStyleVisible | plat::kStyleBorder | plat::kStyleTabStop;

// The bool parameter picks the back end: true is Qt, false is headless.
class KitListBox : public ::testing::TestWithParam<bool> {
protected:
    void SetUp() override {
        if (GetParam()) {
            m_qtView = plat::CQtWindow::Wrap(&m_widget, nullptr);
            m_list = m_qtView->CreateListBox({10, 20, 110, 220}, 103, kListStyle);
        } else {
            m_list = m_headlessView.CreateListBox({10, 20, 110, 220}, 103, kListStyle);
        }
        // A fatal failure in SetUp keeps the test body from running, so the bodies use m_list
        // without checking it.
        ASSERT_NE(m_list, nullptr);
    }

    void Fill(std::initializer_list<const char*> lines) {
        for (const char* line : lines) {
            m_list->AddString(line);
        }
    }

    // Members are destroyed in reverse order, so the list goes first, then the view that made it,
    // and the widget last.
    QWidget m_widget;
    std::unique_ptr<plat::CQtWindow> m_qtView;
    plat::CHeadlessWindow m_headlessView{nullptr};
    std::unique_ptr<CKitListBox> m_list;
};

// The generator turns the parameter into the end of the test's name, so a failure reads as
// .../Headless or .../Qt instead of /0 or /1.
INSTANTIATE_TEST_SUITE_P(BackEnds, KitListBox, ::testing::Values(false, true),
                         [](const auto& test) { return test.param ? "Qt" : "Headless"; });

TEST_P(KitListBox, LinesKeepTheirOrderTextAndItemData) {
    int a = 1;
    int b = 2;
    EXPECT_EQ(m_list->AddString("zed"), 0);
    EXPECT_EQ(m_list->AddString("Al"), 1);
    EXPECT_TRUE(m_list->SetItemData(0, &a));
    EXPECT_TRUE(m_list->SetItemData(1, &b));
    // "Al" moves from 1 to 2 and takes &b along, while the new line starts with null item data.
    EXPECT_EQ(m_list->InsertString(1, "mid"), 1);
    // An index past the end is refused, not treated as an append; the count below stays at 3.
    EXPECT_EQ(m_list->InsertString(9, "bad"), CKitListBox::kError);
    EXPECT_EQ(m_list->GetCount(), 3);
    EXPECT_EQ(m_list->GetText(1), "mid");
    EXPECT_EQ(m_list->GetItemData(0), &a);
    EXPECT_EQ(m_list->GetItemData(1), nullptr);
    EXPECT_EQ(m_list->GetItemData(2), &b);
    // Reading out of range gives an empty text or a null pointer, so neither can be told from a
    // line that really has no text or data.
    EXPECT_EQ(m_list->GetText(3), "");
    EXPECT_EQ(m_list->GetItemData(-1), nullptr);
    EXPECT_FALSE(m_list->SetItemData(3, &a));
    // The return value is the number of lines left, 3 - 1 = 2. Index 2 is then past the end, which
    // is why the next deletion fails.
    EXPECT_EQ(m_list->DeleteString(0), 2);
    EXPECT_EQ(m_list->DeleteString(2), CKitListBox::kError);
    EXPECT_EQ(m_list->GetText(0), "mid");
    EXPECT_EQ(m_list->GetItemData(1), &b);
    m_list->ResetContent();
    EXPECT_EQ(m_list->GetCount(), 0);
}

TEST_P(KitListBox, SelectionFollowsItsLineAndGoesWithIt) {
    Fill({"a", "b", "c"});
    EXPECT_EQ(m_list->GetCurSel(), CKitListBox::kError);
    EXPECT_EQ(m_list->SetCurSel(1), 1);
    // A line put in above the selection pushes it down: "b" was selected at 1 and is now at 2.
    // Deleting that line below brings it back to 1.
    m_list->InsertString(0, "first");
    EXPECT_EQ(m_list->GetCurSel(), 2);
    m_list->DeleteString(0);
    EXPECT_EQ(m_list->GetCurSel(), 1);
    // Deleting the selected line clears the selection; it does not pass to "c", which takes over
    // the index.
    m_list->DeleteString(1);
    EXPECT_EQ(m_list->GetCurSel(), CKitListBox::kError);
    m_list->SetCurSel(0);
    // Clearing with -1 also returns kError, so the return value alone does not tell a wanted clear
    // from a bad index.
    EXPECT_EQ(m_list->SetCurSel(-1), CKitListBox::kError);
    EXPECT_EQ(m_list->GetCurSel(), CKitListBox::kError);
    m_list->SetCurSel(0);
    // A bad index is not ignored: it takes away the selection set on the line before.
    EXPECT_EQ(m_list->SetCurSel(7), CKitListBox::kError);
    EXPECT_EQ(m_list->GetCurSel(), CKitListBox::kError);
}

TEST_P(KitListBox, FindStringSearchesPrefixesAfterAnIndexAndWraps) {
    Fill({"Al", "bob", "ALICE", "Alan"});
    // The search starts on the line after startAfter, wraps at the end and tries startAfter itself
    // last: {2, "alice"} looks at 3, 0 and 1 before it finds "ALICE" at 2. Case does not count,
    // and an empty prefix matches the next line, so {1, ""} gives 2. A start outside the list,
    // such as 99 or -5, searches from the top.
    struct Case {
        int startAfter;
        const char* prefix;
        int expected;
    } cases[] = {
        {-1, "al", 0},    {0, "al", 2},    {2, "AL", 3},    {3, "al", 0},
        {-1, "Alice", 2}, {2, "alice", 2}, {-1, "x", -1},   {-1, "", 0},
        {1, "", 2},       {99, "bob", 1},  {-5, "Alan", 3}, {-1, "alicex", -1},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(m_list->FindString(c.startAfter, c.prefix), c.expected)
            << "after " << c.startAfter << " prefix \"" << c.prefix << "\"";
    }
    m_list->ResetContent();
    // With no lines even the empty prefix, which matches any line, finds nothing.
    EXPECT_EQ(m_list->FindString(-1, ""), CKitListBox::kError);
}

TEST_P(KitListBox, DestroyedListRefusesEverything) {
    Fill({"a"});
    m_list->Destroy();
    EXPECT_FALSE(m_list->HasSystemWindow());
    EXPECT_EQ(m_list->AddString("b"), CKitListBox::kError);
    // The line added before Destroy is no longer counted, though the object itself can still be
    // called.
    EXPECT_EQ(m_list->GetCount(), 0);
    EXPECT_EQ(m_list->SetCurSel(0), CKitListBox::kError);
}

TEST(KitQtListBox, ShowsLinesAsPlainTextAtTheirPlace) {
    QWidget widget;
    auto view = plat::CQtWindow::Wrap(&widget, nullptr);
    auto list = view->CreateListBox({10, 20, 110, 220}, 103, kListStyle);
    list->AddString("<b>Al</b>");
    list->SetCurSel(0);
    // The cast holds because a CQtWindow made this list.
    QListWidget* shown = static_cast<plat::CQtListBox*>(list.get())->GetWidget();
    ASSERT_EQ(shown->count(), 1);
    EXPECT_EQ(shown->item(0)->text(), QString("<b>Al</b>"));
    EXPECT_TRUE(shown->item(0)->isSelected());
    // KitRect holds left, top, right and bottom, while QRect takes a width and height: 110 - 10 =
    // 100 and 220 - 20 = 200.
    EXPECT_EQ(shown->geometry(), QRect(10, 20, 100, 200));
    EXPECT_EQ(list->GetRect(), (plat::KitRect{10, 20, 110, 220}));
}

// The program's selection (who speaks) is drawn unlike the user's line: in its own colour with a
// speaker mark; the user's click moves the keyboard's line and neither selects nor takes the
// program's selection away.
TEST(KitQtListBox, ProgramsSelectionIsMarkedAndTheUsersClickOnlyMovesTheCurrentLine) {
    QWidget widget;
    auto view = plat::CQtWindow::Wrap(&widget, nullptr);
    auto list = view->CreateListBox({0, 0, 200, 200}, 103, kListStyle);
    list->AddString("Al");
    list->AddString("Bo");
    QListWidget* shown = static_cast<plat::CQtListBox*>(list.get())->GetWidget();
    widget.show();
    // The click and the grab below need the rows laid out on a window that is really shown.
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&widget));
    list->SetCurSel(0);
    EXPECT_FALSE(shown->item(0)->icon().isNull()) << "the speaker mark";
    EXPECT_TRUE(shown->item(1)->icon().isNull());

    // visualItemRect gives viewport coordinates, so the click has to go to the viewport and not to
    // the list widget.
    QTest::mouseClick(shown->viewport(), Qt::LeftButton, {},
                      shown->visualItemRect(shown->item(1)).center());
    EXPECT_EQ(shown->currentRow(), 1);
    EXPECT_FALSE(shown->item(1)->isSelected());
    EXPECT_EQ(list->GetCurSel(), 0);

    // Drawn: the selected line in the selection colour, the user's line not.
    const QImage image = shown->viewport()->grab().toImage();
    const QRect first = shown->visualItemRect(shown->item(0));
    const QRect second = shown->visualItemRect(shown->item(1));
    const QColor marked(plat::CQtListBox::kSelectionColor);
    // The sample lies two pixels in from the row's right edge, clear of the short text, so it hits
    // the row's background.
    EXPECT_EQ(QColor(image.pixel(first.right() - 2, first.center().y())), marked);
    EXPECT_NE(QColor(image.pixel(second.right() - 2, second.center().y())), marked);

    list->SetCurSel(-1);
    EXPECT_TRUE(shown->item(0)->icon().isNull()) << "the mark goes with the selection";
    EXPECT_EQ(shown->currentRow(), 1) << "the user's line stays";
}

}  // namespace
