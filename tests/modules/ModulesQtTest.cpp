// The text and user list modules on the Qt widget kit, driven as a user drives them: keys typed
// into the input box, text pasted from the clipboard, Enter; the transcript and the list read
// from their widgets. The Qt editor keeps its line breaks as paragraphs, so these tests pin that
// the module sees the same lines as on the headless kit, and that a peer's text is never markup.
#include <gtest/gtest.h>

#include <QApplication>
#include <QClipboard>
#include <QListWidget>
#include <QPlainTextEdit>
#include <QTest>
#include <QWidget>
#include <memory>
#include <string>
#include <vector>

#include "ModuleFixture.h"
#include "kit/qt/QtEdit.h"
#include "kit/qt/QtListBox.h"
#include "kit/qt/QtWindow.h"
#include "net/Packet.h"

namespace {

// Runs the text and user list modules in a session whose host's main window wraps a real QWidget,
// so keys and clipboard text pass through Qt's own editor. The constructor gives the view to the
// host and the host to the session, then adds Alice as a recording avatar. A text module that
// names her as its container hands her each finished line, which lands in m_sent and in the
// transcript. Peers' lines come in as packets through a mirror avatar.
class ModulesQt : public testing::Test {
protected:
    ModulesQt() {
        m_widget.resize(640, 460);
        m_widget.show();
        m_view = plat::CQtWindow::Wrap(&m_widget, &m_frame);
        m_host.SetMainWindow(m_view.get());
        m_session.SetHost(&m_host);
        auto me = std::make_unique<CRecordingAvatar>();
        me->SetID(TestID(1, 1));
        me->SetNickName("Alice");
        // Taken before the move, since the session owns the avatar afterwards; m_me is valid only
        // while she is in the session.
        m_me = me.get();
        // EXPECT, because the fatal ASSERT macros contain a return and cannot be used in a
        // constructor.
        EXPECT_TRUE(m_session.AddParty(std::move(me)));
    }
    // The session ends its parties here, while the host, the view and the widget they use still
    // exist.
    ~ModulesQt() override { m_session.Shutdown(); }

    CTextIO* AddTextIO() {
        auto owned = std::make_unique<CTextIO>();
        CTextIO* text = owned.get();
        text->SetContainerID(m_me->GetID());
        // Rectangles hold left, top, right and bottom: the input box is the 60-pixel strip from y
        // 240 to 300, below the transcript.
        text->SetLayout({.window = {0, 0, 400, 300},
                         .input = {0, 240, 400, 300},
                         .transcript = {0, 0, 400, 240}});
        EXPECT_TRUE(m_session.AddParty(std::move(owned)));
        return text;
    }
    // The cast is unchecked: the edit must come from the Qt kit, as the boxes of a window inside
    // m_view do.
    static QPlainTextEdit* Widget(plat::CKitEdit* edit) {
        return static_cast<plat::CQtEdit*>(edit)->GetWidget();
    }
    // A peer's line arriving through the mirror of its avatar.
    void Receive(CAvatar* mirror, const std::string& text) {
        // The mirror builds the packet under its own ID and gets it straight back, so no
        // connection is needed.
        const CPacketRef packet = mirror->MakeTextPacket(mirror->GetID(), text);
        ASSERT_TRUE(packet);
        mirror->ReceivePacket(packet.Get());
    }

    plat::CHeadlessFrame m_frame;
    QWidget m_widget;
    std::unique_ptr<plat::CQtWindow> m_view;
    CHost m_host;
    CSession m_session;
    CRecordingAvatar* m_me = nullptr;
};

TEST_F(ModulesQt, TypedAndPastedTextGoesOutAsOneLineOnEnterAtTheEnd) {
    CTextIO* text = AddTextIO();
    ASSERT_NE(text->GetWindow(), nullptr);
    QPlainTextEdit* input = Widget(text->GetWindow()->GetInput());
    QPlainTextEdit* transcript = Widget(text->GetWindow()->GetTranscript());
    input->setFocus();

    QTest::keyClicks(input, "x");
    QApplication::clipboard()->setText(QString::fromLatin1("a\r\nb"));
    QTest::keyClick(input, Qt::Key_V, Qt::ControlModifier);
    // The kit reports the break as CR LF, though Qt holds two paragraphs; the line sent below
    // carries a single LF.
    EXPECT_EQ(text->GetWindow()->GetInput()->GetWindowText(), "xa\r\nb");
    EXPECT_TRUE(m_me->m_sent.empty()) << "a pasted line break in the middle sends nothing";

    QTest::keyClick(input, Qt::Key_Return);
    EXPECT_EQ(m_me->m_sent, (std::vector<std::string>{"xa\nb"}));
    EXPECT_TRUE(input->toPlainText().isEmpty());
    EXPECT_EQ(transcript->toPlainText(), QString("\nAlice:  xa\nb"));
}

TEST_F(ModulesQt, Typing299thCharacterKeepsTheFirst298WithTheCaretAtTheEnd) {
    CTextIO* text = AddTextIO();
    plat::CKitEdit* box = text->GetWindow()->GetInput();
    QPlainTextEdit* input = Widget(box);
    input->setFocus();
    QTest::keyClicks(input, QString(297, 'x'));
    // The y is character 298 and stays; the z would be number 299 and is dropped.
    QTest::keyClicks(input, "yz");
    EXPECT_EQ(box->GetWindowText(), std::string(297, 'x') + "y");
    EXPECT_EQ(input->textCursor().position(), 298);

    // Enter at the limit does not fit either: nothing is sent and the box stays as it is.
    QTest::keyClick(input, Qt::Key_Return);
    EXPECT_TRUE(m_me->m_sent.empty());
    EXPECT_EQ(box->GetWindowTextLength(), 298);
}

TEST_F(ModulesQt, RemoteMarkupIsShownLiterally) {
    CTextIO* text = AddTextIO();
    auto owned = std::make_unique<CAvatar>();
    CAvatar* mirror = owned.get();
    mirror->SetID(TestID(2, 1));
    mirror->SetNickName("<i>Bob</i>");
    ASSERT_TRUE(m_session.AddParty(std::move(owned)));
    Receive(mirror, "<b>x</b> &amp;");
    QPlainTextEdit* transcript = Widget(text->GetWindow()->GetTranscript());
    EXPECT_EQ(transcript->toPlainText(), QString("\n<i>Bob</i>:  <b>x</b> &amp;"));
    // Qt writes literal tags in escaped form in its HTML, so an unescaped bold tag here would mean
    // the text had been parsed.
    EXPECT_FALSE(transcript->document()->toHtml().contains("<b>x</b>"))
        << "the tags are text, not formatting";
}

TEST_F(ModulesQt, UserListShowsAndDropsTheLinesOfItsParties) {
    auto ownedList = std::make_unique<CListUsers>();
    CListUsers* list = ownedList.get();
    list->SetWindowRect({400, 0, 640, 300});
    ASSERT_TRUE(m_session.AddParty(std::move(ownedList)));
    auto ownedAl = std::make_unique<CAvatar>();
    CAvatar* al = ownedAl.get();
    al->SetID(TestID(2, 1));
    al->SetNickName("Al");
    ASSERT_TRUE(m_session.AddParty(std::move(ownedAl)));
    auto alice2 = std::make_unique<CAvatar>();
    alice2->SetID(TestID(3, 1));
    alice2->SetNickName("<b>Alice</b>");
    ASSERT_TRUE(m_session.AddParty(std::move(alice2)));

    QListWidget* shown = static_cast<plat::CQtListBox*>(list->GetList())->GetWidget();
    // Reads the widget anew on each call, so the same lambda serves before and after the removal.
    auto lines = [shown] {
        std::vector<std::string> texts;
        for (int i = 0; i < shown->count(); ++i) {
            texts.push_back(shown->item(i)->text().toStdString());
        }
        return texts;
    };
    // Alice joined before the list did and is shown too; the list itself gets no line.
    EXPECT_EQ(lines(), (std::vector<std::string>{"Alice", "Al", "<b>Alice</b>"}));
    // QRect takes width and height: 640 - 400 = 240 and 300 - 0 = 300.
    EXPECT_EQ(shown->geometry(), QRect(400, 0, 240, 300));

    list->SelectPartyByID(al->GetID());
    EXPECT_TRUE(shown->item(1)->isSelected());
    ASSERT_TRUE(m_session.RemoveParty(al));
    // The session destroys Al here, so the pointer must not be used below.
    DestroyLeftParties(m_session);
    EXPECT_EQ(lines(), (std::vector<std::string>{"Alice", "<b>Alice</b>"}));
    // The selection goes with Al's line and does not move to the neighbour that takes its row.
    EXPECT_TRUE(shown->selectedItems().isEmpty());
}

}  // namespace
