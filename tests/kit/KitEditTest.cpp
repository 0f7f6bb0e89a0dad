// The edit control in both back ends: CR LF counting, selections, replacement, change
// notifications, and a user's typing (simulated headless, key events on Qt).
#include <QApplication>
#include <QTest>
#include <QWidget>
#include <memory>

#include <gtest/gtest.h>

#include "kit/KitWindow.h"
#include "kit/headless/HeadlessEdit.h"
#include "kit/headless/HeadlessWindow.h"
#include "kit/qt/QtEdit.h"
#include "kit/qt/QtWindow.h"
#include "support/HeadlessFrame.h"

namespace {

using plat::CKitEdit;

// Runs one set of edit control cases against two back ends. The test parameter picks a
// CEditBackEnd, which makes the control on its own view and feeds it a user's keys; the cases
// drive and check the control through CKitEdit. The fixture's change handler counts notifications
// and keeps the text seen at each, so a case can check both how often and with what text it was
// called. Make must run before Type or Enter, as both act on the edit made last.
constexpr unsigned kInputStyle = plat::kStyleVisible | plat::kStyleBorder | plat::kStyleTabStop |
                                 plat::kStyleMultiLine | plat::kStyleAutoVScroll |
                                 plat::kStyleAutoHScroll;

// One back end's main view with an edit control on it, and a user's keyboard for it.
class CEditBackEnd {
public:
    virtual ~CEditBackEnd() = default;
    // The back end keeps ownership. Another Make replaces the edit, so pointers from an earlier
    // call must not be used afterwards.
    virtual CKitEdit* Make(unsigned style) = 0;
    virtual void Type(const std::string& text) = 0;
    virtual void Enter() = 0;
};

class CHeadlessBackEnd : public CEditBackEnd {
public:
    CKitEdit* Make(unsigned style) override {
        m_edit = m_view.CreateEdit({0, 0, 200, 60}, 101, style);
        return m_edit.get();
    }
    void Type(const std::string& text) override { Edit()->TypeText(text); }
    void Enter() override { Edit()->KeyEnter(); }

private:
    plat::CHeadlessEdit* Edit() { return static_cast<plat::CHeadlessEdit*>(m_edit.get()); }
    plat::CHeadlessFrame m_frame;
    // Declared after m_frame, whose address it takes, and before m_edit, so the edit is destroyed
    // first, then the view, then the frame.
    plat::CHeadlessWindow m_view{&m_frame};
    std::unique_ptr<CKitEdit> m_edit;
};

class CQtBackEnd : public CEditBackEnd {
public:
    CKitEdit* Make(unsigned style) override {
        m_widget.resize(400, 300);
        m_widget.show();
        m_edit = m_view->CreateEdit({0, 0, 200, 60}, 101, style);
        return m_edit.get();
    }
    void Type(const std::string& text) override {
        // Sends a press and a release for each character, so every letter reaches the widget as a
        // separate edit.
        QTest::keyClicks(Widget(), QString::fromStdString(text));
    }
    void Enter() override { QTest::keyClick(Widget(), Qt::Key_Return); }

private:
    QWidget* Widget() { return static_cast<plat::CQtEdit*>(m_edit.get())->GetWidget(); }
    QWidget m_widget;
    // Wraps m_widget and so must be declared after it; m_edit comes last and is destroyed before
    // both.
    std::unique_ptr<plat::CQtWindow> m_view = plat::CQtWindow::Wrap(&m_widget, nullptr);
    std::unique_ptr<CKitEdit> m_edit;
};

class KitEdit : public ::testing::TestWithParam<bool> {
protected:
    void SetUp() override {
        if (GetParam()) {
            m_backEnd = std::make_unique<CQtBackEnd>();
        } else {
            m_backEnd = std::make_unique<CHeadlessBackEnd>();
        }
        m_edit = m_backEnd->Make(kInputStyle);
        ASSERT_NE(m_edit, nullptr);
        m_edit->SetChangeHandler([this] {
            ++m_changes;
            m_seen.push_back(m_edit->GetWindowText());
        });
    }

    std::pair<int, int> Sel() const {
        // No case expects -2, so a GetSel that leaves its arguments unwritten shows up as a
        // mismatch.
        int start = -2;
        int end = -2;
        m_edit->GetSel(start, end);
        return {start, end};
    }

    std::unique_ptr<CEditBackEnd> m_backEnd;
    CKitEdit* m_edit = nullptr;
    int m_changes = 0;
    std::vector<std::string> m_seen;
};

INSTANTIATE_TEST_SUITE_P(BackEnds, KitEdit, ::testing::Values(false, true),
                         [](const auto& test) { return test.param ? "Qt" : "Headless"; });

// In "ab\r\ncd" CR is position 2, LF 3 and c 4. Inserting X at 4 leaves the caret at 5, and
// selecting 0 to 4 then removes "ab\r\n" whole, leaving "Xcd".
TEST_P(KitEdit, LineBreaksCountAsCrLfInLengthAndPositions) {
    m_edit->SetWindowText("ab\r\ncd");
    EXPECT_EQ(m_edit->GetWindowText(), "ab\r\ncd");
    EXPECT_EQ(m_edit->GetWindowTextLength(), 6);
    m_edit->SetSel(4, 4);  // after the line break, before c
    m_edit->ReplaceSel("X");
    EXPECT_EQ(m_edit->GetWindowText(), "ab\r\nXcd");
    EXPECT_EQ(Sel(), std::make_pair(5, 5));
    m_edit->SetSel(0, 4);
    m_edit->ReplaceSel("");
    EXPECT_EQ(m_edit->GetWindowText(), "Xcd");
}

// Setting the text puts the caret at 0, so the case moves it to 5, the end of "hello", before it
// can append.
TEST_P(KitEdit, SetWindowTextIsSilentAndReplaceSelNotifies) {
    m_edit->SetWindowText("hello");
    EXPECT_EQ(m_changes, 0);
    EXPECT_EQ(Sel(), std::make_pair(0, 0));
    m_edit->SetSel(5, 5);
    m_edit->ReplaceSel("!");
    EXPECT_EQ(m_changes, 1);
    EXPECT_EQ(m_seen.back(), "hello!");
}

// An end of -1 means the end of the text and 100 is cut to 6. A start of -1 drops the selection
// and leaves the caret at 6, where the previous selection ended.
TEST_P(KitEdit, SetSelClampsSelectsAllAndDeselects) {
    m_edit->SetWindowText("abcdef");
    m_edit->SetSel(0, -1);
    EXPECT_EQ(Sel(), std::make_pair(0, 6));
    m_edit->SetSel(2, 100);
    EXPECT_EQ(Sel(), std::make_pair(2, 6));
    m_edit->SetSel(-1, 0);
    EXPECT_EQ(Sel(), std::make_pair(6, 6));
    m_edit->SetSel(4, 1);  // a backward selection reads back in order
    EXPECT_EQ(Sel(), std::make_pair(1, 4));
}

// Lengths count UTF-8 bytes: 1 + 2 + 1 = 4. A maximum of 2 would cut the accented letter in half,
// so only "a" comes back; 3 has room for both.
TEST_P(KitEdit, GetWindowTextWithMaximumNeverSplitsACharacter) {
    m_edit->SetWindowText("a\xC3\xA9z");  // a, e acute (two bytes), z
    EXPECT_EQ(m_edit->GetWindowTextLength(), 4);
    EXPECT_EQ(m_edit->GetWindowText(1), "a");
    EXPECT_EQ(m_edit->GetWindowText(2), "a");
    EXPECT_EQ(m_edit->GetWindowText(3), "a\xC3\xA9");
    EXPECT_EQ(m_edit->GetWindowText(0), "");
    EXPECT_EQ(m_edit->GetWindowText(99), "a\xC3\xA9z");
}

TEST_P(KitEdit, MarkupStaysPlainText) {
    const std::string markup = "<b>bold</b> &amp; <img src=x>";
    m_edit->SetWindowText(markup);
    EXPECT_EQ(m_edit->GetWindowText(), markup);
}

// Two letters give two notifications. Enter adds two positions, CR and LF, so the caret goes from
// 2 to 4.
TEST_P(KitEdit, TypingNotifiesEachChangeAndEnterAtTheEndEndsWithCrLf) {
    m_backEnd->Type("hi");
    EXPECT_EQ(m_changes, 2);
    EXPECT_EQ(m_seen.back(), "hi");
    m_backEnd->Enter();
    EXPECT_EQ(m_seen.back(), "hi\r\n");
    EXPECT_EQ(Sel(), std::make_pair(4, 4));
}

TEST_P(KitEdit, HandlerMayEmptyTheBoxFromInsideTheNotification) {
    // What the text module does when a line is complete: select all and delete it, which
    // notifies again from inside the first notification.
    std::vector<std::string> lines;
    // Takes the place of the fixture's counting handler, so m_changes and m_seen stay untouched
    // here.
    m_edit->SetChangeHandler([&] {
        std::string text = m_edit->GetWindowText(298);
        // The nested notification from ReplaceSel arrives with empty text and must return here:
        // back() is undefined on an empty string, and the handler would otherwise call itself
        // again.
        if (text.empty() || text.back() != '\n') {
            return;
        }
        m_edit->SetSel(0, -1);
        m_edit->ReplaceSel("");
        // Still the full line, since text was copied out before the box was emptied.
        lines.push_back(text);
    });
    m_backEnd->Type("ok");
    m_backEnd->Enter();
    ASSERT_EQ(lines.size(), 1u);
    EXPECT_EQ(lines[0], "ok\r\n");
    EXPECT_EQ(m_edit->GetWindowTextLength(), 0);
    // Typing goes on from an empty box: nothing of the Enter is left behind after the handler's
    // deletion.
    m_backEnd->Type("x");
    EXPECT_EQ(m_edit->GetWindowText(), "x");
}

TEST_P(KitEdit, ReadOnlyRefusesTypingButTakesReplaceSel) {
    // This Make destroys the edit that m_edit points to, so the case uses only transcript from
    // here on.
    CKitEdit* transcript =
        m_backEnd->Make(plat::kStyleVisible | plat::kStyleMultiLine | plat::kStyleReadOnly);
    m_backEnd->Type("typed");
    m_backEnd->Enter();
    EXPECT_EQ(transcript->GetWindowText(), "");
    transcript->SetSel(0, 0);
    transcript->ReplaceSel("\r\nnick:  line");
    EXPECT_EQ(transcript->GetWindowText(), "\r\nnick:  line");
}

// Without kStyleMultiLine Enter adds no line break, and the typed text stays as it was.
TEST_P(KitEdit, SingleLineIgnoresEnter) {
    CKitEdit* edit = m_backEnd->Make(plat::kStyleVisible);
    m_backEnd->Type("a");
    m_backEnd->Enter();
    EXPECT_EQ(edit->GetWindowText(), "a");
}

// The CKitEdit object outlives its window: after Destroy, setters do nothing and the text reads as
// empty with length 0.
TEST_P(KitEdit, DestroyedEditHasNoWindowAndIgnoresCalls) {
    m_edit->SetWindowText("gone");
    m_edit->Destroy();
    EXPECT_FALSE(m_edit->HasSystemWindow());
    m_edit->SetWindowText("x");
    m_edit->SetSel(0, -1);
    m_edit->ReplaceSel("y");
    EXPECT_EQ(m_edit->GetWindowText(), "");
    EXPECT_EQ(m_edit->GetWindowTextLength(), 0);
}

// Headless only: the helpers a test types with.
TEST(KitHeadlessEdit, PastedLineBreaksStayInTheBox) {
    plat::CHeadlessWindow view(nullptr);
    auto edit = view.CreateEdit({0, 0, 10, 10}, 1, kInputStyle);
    auto* typed = static_cast<plat::CHeadlessEdit*>(edit.get());
    // The pasted text leaves the caret behind it, so the Enter below adds its CR LF at the end.
    typed->Paste("a\r\nb");
    EXPECT_EQ(edit->GetWindowText(), "a\r\nb");
    typed->KeyEnter();
    EXPECT_EQ(edit->GetWindowText(), "a\r\nb\r\n");
}

}  // namespace
