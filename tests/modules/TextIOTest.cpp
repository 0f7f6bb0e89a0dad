// The text module: what a typed line becomes (the 298-character box, Enter at the end, pasted
// line breaks), how received lines are shown and trimmed, and how the container is found or lost.
#include <memory>
#include <ostream>
#include <string>
#include <vector>

#include "ModuleFixture.h"
#include "net/Packet.h"

namespace {

// Drives the text module through the headless input and transcript boxes and checks both ends: the
// lines handed to the container avatar and the text shown. A typed line goes from the input box to
// the container's SendText and from there to the transcript; lines of other avatars reach the
// transcript without the input box. The module knows its container by ID, so a test decides
// whether that avatar joins before the module, after it, or leaves. The parametrised suites cover
// the input limit and the trimming of the transcript.
class TextIOTest : public CModuleTest {
protected:
    // Uses the same first ID number as AddTextIO does for the container, so an avatar with the
    // serial given there becomes the module's container.
    CRecordingAvatar* AddRecordingAvatar(uint32_t serial, const std::string& nick) {
        auto avatar = std::make_unique<CRecordingAvatar>();
        avatar->SetID(TestID(1, serial));
        avatar->SetNickName(nick);
        return Add(std::move(avatar));
    }
};

TEST_F(TextIOTest, LineEndedWithEnterGoesToContainerAndShowsUnderItsNickname) {
    CRecordingAvatar* me = AddRecordingAvatar(1, "Alice");
    AddTextIO(1);
    ASSERT_NE(Input(), nullptr);
    ASSERT_TRUE(Input()->TypeText("hello"));
    EXPECT_TRUE(me->m_sent.empty());
    ASSERT_TRUE(Input()->KeyEnter());
    EXPECT_EQ(me->m_sent, (std::vector<std::string>{"hello"}));
    EXPECT_EQ(Input()->GetWindowText(), "");
    // The break goes in front of a line, not after it, so even the first line starts with CR LF.
    EXPECT_EQ(Transcript()->GetWindowText(), "\r\nAlice:  hello");
}

TEST_F(TextIOTest, PastedLineBreakStaysInsideTheLineSentByEnter) {
    CRecordingAvatar* me = AddRecordingAvatar(1, "Alice");
    AddTextIO(1);
    ASSERT_TRUE(Input()->Paste("a\r\nb"));
    EXPECT_TRUE(me->m_sent.empty());
    ASSERT_TRUE(Input()->KeyEnter());
    // The break was CR LF in the box and leaves as a single LF; the one typed by Enter at the end
    // is not part of the line.
    EXPECT_EQ(me->m_sent, (std::vector<std::string>{"a\nb"}));
    EXPECT_EQ(Input()->GetWindowText(), "");
}

TEST_F(TextIOTest, EnterInTheMiddleSendsNothingUntilEnterAtTheEnd) {
    CRecordingAvatar* me = AddRecordingAvatar(1, "Alice");
    AddTextIO(1);
    ASSERT_TRUE(Input()->TypeText("ab"));
    // Puts the caret between a and b, so Enter splits the text instead of ending it.
    Input()->SetSel(1, 1);
    ASSERT_TRUE(Input()->KeyEnter());
    EXPECT_TRUE(me->m_sent.empty());
    EXPECT_EQ(Input()->GetWindowText(), "a\r\nb");
    // The text is now a, CR, LF, b: four characters, so 4 is the end.
    Input()->SetSel(4, 4);
    ASSERT_TRUE(Input()->KeyEnter());
    EXPECT_EQ(me->m_sent, (std::vector<std::string>{"a\nb"}));
}

TEST_F(TextIOTest, EnterOnAnEmptyBoxSendsAnEmptyLine) {
    CRecordingAvatar* me = AddRecordingAvatar(1, "Alice");
    AddTextIO(1);
    ASSERT_TRUE(Input()->KeyEnter());
    // One empty string, which is not the same as nothing sent.
    EXPECT_EQ(me->m_sent, (std::vector<std::string>{""}));
    EXPECT_EQ(Transcript()->GetWindowText(), "\r\nAlice:  ");
}

// The box keeps 298 characters; what the next keystroke does at the limit.
struct LimitCase {
    const char* name;
    int typed;             // x characters typed first
    std::string key;       // then this key ("\r\n": Enter)
    // An empty string cannot stand for none, because an empty line can be sent.
    std::string sent;      // the one line sent, or "-" for none
    std::string boxAfter;  // the box afterwards
};
// GoogleTest finds this by argument-dependent lookup and prints the case's name instead of its
// bytes.
void PrintTo(const LimitCase& c, std::ostream* os) {
    *os << c.name;
}

class TextIOLimitTest : public TextIOTest, public testing::WithParamInterface<LimitCase> {};

TEST_P(TextIOLimitTest, KeepsAtMost298Characters) {
    const LimitCase& c = GetParam();
    CRecordingAvatar* me = AddRecordingAvatar(1, "Alice");
    AddTextIO(1);
    ASSERT_TRUE(Input()->TypeText(std::string(c.typed, 'x')));
    // Both calls are expected to succeed even when the limit drops the key; only the box and
    // m_sent show the difference.
    ASSERT_TRUE(c.key == "\r\n" ? Input()->KeyEnter() : Input()->TypeText(c.key));
    std::vector<std::string> expected;
    if (c.sent != "-") {
        expected.push_back(c.sent);
    }
    EXPECT_EQ(me->m_sent, expected);
    EXPECT_EQ(Input()->GetWindowText(), c.boxAfter);
    // Starts at -1, which no case expects, so a GetSel that wrote nothing would fail the test.
    int start = -1;
    int end = -1;
    Input()->GetSel(start, end);
    // The caret ends up behind the last kept byte: 298 when the box is full, 0 after a line was
    // sent.
    EXPECT_EQ(start, static_cast<int>(c.boxAfter.size()));
    EXPECT_EQ(end, static_cast<int>(c.boxAfter.size()));
}

// The name field becomes part of the test name, so it must be unique and hold only letters, digits
// or underscores.
INSTANTIATE_TEST_SUITE_P(
    Input, TextIOLimitTest,
    testing::Values(
        LimitCase{"Character298IsKept", 297, "y", "-", std::string(297, 'x') + "y"},
        LimitCase{"Character299IsDropped", 298, "y", "-", std::string(298, 'x')},
        // CR LF after 297 characters is cut to its CR, which still ends the line.
        LimitCase{"EnterAfter297CharactersSends", 297, "\r\n", std::string(297, 'x'), ""},
        // After 298 characters the whole line break is cut off: nothing is sent.
        LimitCase{"EnterAfter298CharactersIsDropped", 298, "\r\n", "-", std::string(298, 'x')},
        // A two-byte character that would end past byte 298 goes whole, not half.
        LimitCase{"CharacterAcrossTheLimitIsDroppedWhole", 297, "\xC3\xA9", "-",
                  std::string(297, 'x')}),
    [](const testing::TestParamInfo<LimitCase>& test) { return test.param.name; });

TEST_F(TextIOTest, PasteOfMoreThan298CharactersKeepsTheFirst298) {
    AddRecordingAvatar(1, "Alice");
    AddTextIO(1);
    // 350 characters in two letters: the 298 kept are 250 a and 48 b, which shows that the cut is
    // at the end.
    std::string pasted(250, 'a');
    pasted += std::string(100, 'b');
    ASSERT_TRUE(Input()->Paste(pasted));
    EXPECT_EQ(Input()->GetWindowText(), pasted.substr(0, 298));
}

// Before a line is added, a transcript of more than 3000 characters loses its first 1000.
struct TrimCase {
    const char* name;
    int length;
    bool trimmed;
};
void PrintTo(const TrimCase& c, std::ostream* os) {
    *os << c.name;
}

class TextIOTrimTest : public TextIOTest, public testing::WithParamInterface<TrimCase> {};

TEST_P(TextIOTrimTest, TrimsOnlyAbove3000Characters) {
    const TrimCase& c = GetParam();
    CRecordingAvatar* bob = AddRecordingAvatar(2, "Bob");
    AddTextIO(1);
    std::string old;
    // The running alphabet makes a wrong cut visible: 1000 % 26 is 12, so the kept text must begin
    // with m.
    for (int i = 0; i < c.length; ++i) {
        old += static_cast<char>('a' + i % 26);
    }
    Transcript()->SetWindowText(old);
    // Bob is not the module's container, yet his line is shown and triggers the trimming.
    bob->SendText("hi");
    // Trimming comes before the new line of 10 characters is added: 3000 grows to 3010, while 3001
    // shrinks to 2001 and ends at 2011.
    std::string kept = c.trimmed ? old.substr(1000) : old;
    EXPECT_EQ(Transcript()->GetWindowText(), kept + "\r\nBob:  hi");
}

INSTANTIATE_TEST_SUITE_P(Transcript, TextIOTrimTest,
                         testing::Values(TrimCase{"Exactly3000IsKept", 3000, false},
                                         TrimCase{"Of3001TheFirst1000Go", 3001, true}),
                         [](const testing::TestParamInfo<TrimCase>& test) {
                             return test.param.name;
                         });

// Many lines from a peer, short ones and ones nearly as long as a packet allows: the transcript
// never holds more than 3000 characters before a line is added, so it stays bounded.
class TextIOBoundTest : public TextIOTest, public testing::WithParamInterface<int> {};

TEST_P(TextIOBoundTest, TranscriptStaysBoundedOverManyRemoteLines) {
    const int lineLength = GetParam();
    AddTextIO(1);
    CAvatar* mirror = AddAvatar(9, "Bob");
    for (int i = 0; i < 200; ++i) {
        const CPacketRef packet =
            mirror->MakeTextPacket(mirror->GetID(), std::string(lineLength, 'z'));
        ASSERT_TRUE(packet);
        mirror->ReceivePacket(packet.Get());
        // The most allowed is 3000 old characters plus CR LF, the nickname, the colon with two
        // blanks, and the text. For 4900 that is 7908. One cut of 1000 per line would leave 3908
        // of the previous 4908 and reach 8816, so the cut has to repeat until 3000 or fewer
        // remain.
        ASSERT_LE(Transcript()->GetWindowTextLength(), 3000 + 2 + 3 + 3 + lineLength)
            << "after line " << i;
    }
    // The newest line is always whole at the end.
    const std::string text = Transcript()->GetWindowText();
    // Checked at the very end of the text, so trimming may take from older lines but not from the
    // one just added.
    const std::string last = "\r\nBob:  " + std::string(lineLength, 'z');
    ASSERT_GE(text.size(), last.size());
    EXPECT_EQ(text.substr(text.size() - last.size()), last);
}

INSTANTIATE_TEST_SUITE_P(Transcript, TextIOBoundTest, testing::Values(40, 1500, 4900),
                         [](const testing::TestParamInfo<int>& test) {
                             return "LinesOf" + std::to_string(test.param);
                         });

TEST_F(TextIOTest, LineFromPartyWithEmptyNicknameShowsColonAndTwoBlanks) {
    CRecordingAvatar* anon = AddRecordingAvatar(2, "");
    AddTextIO(1);
    anon->SendText("text");
    EXPECT_EQ(Transcript()->GetWindowText(), "\r\n:  text");
}

TEST_F(TextIOTest, RemoteLineIsShownUnderTheMirrorsNickname) {
    // No avatar with serial 1 joins, so this also shows that receiving needs no container.
    AddTextIO(1);
    CAvatar* mirror = AddAvatar(9, "Remote");
    const CPacketRef packet = mirror->MakeTextPacket(mirror->GetID(), "from afar");
    ASSERT_TRUE(packet);
    mirror->ReceivePacket(packet.Get());
    EXPECT_EQ(Transcript()->GetWindowText(), "\r\nRemote:  from afar");
}

TEST_F(TextIOTest, WithoutStatementsWindowAndBoxesAre32By32AtOrigin) {
    // Added directly, because AddTextIO would set a layout.
    Add(std::make_unique<CTextIO>());
    auto* window = m_view.FindByName<plat::CHeadlessWindow>("TextIOWnd");
    ASSERT_NE(window, nullptr);
    const plat::KitRect small{0, 0, 32, 32};
    EXPECT_EQ(window->GetRect(), small);
    EXPECT_EQ(Input()->GetRect(), small);
    EXPECT_EQ(Transcript()->GetRect(), small);
    EXPECT_TRUE(window->IsVisible());
    // The user can type into the input box only; the transcript is changed by the program.
    EXPECT_NE(Transcript()->GetStyle() & plat::kStyleReadOnly, 0u);
    EXPECT_EQ(Input()->GetStyle() & plat::kStyleReadOnly, 0u);
}

// Each rectangle of the layout places its own control: the input box from textInAt, the
// transcript from textOutAt.
TEST_F(TextIOTest, WindowAndBoxesGoWhereTheLayoutSays) {
    AddTextIO(1);
    auto* window = m_view.FindByName<plat::CHeadlessWindow>("TextIOWnd");
    ASSERT_NE(window, nullptr);
    EXPECT_EQ(window->GetRect(), (plat::KitRect{0, 0, 400, 300}));
    EXPECT_EQ(Input()->GetRect(), (plat::KitRect{0, 240, 400, 300}));
    EXPECT_EQ(Transcript()->GetRect(), (plat::KitRect{0, 0, 400, 240}));
}

TEST_F(TextIOTest, ContainerThatJoinsAfterTheModuleIsFound) {
    CTextIO* text = AddTextIO(7);
    EXPECT_EQ(text->GetContainer(), nullptr);
    // Joins with the ID the module was given, which is enough for the module to take it as its
    // container.
    CRecordingAvatar* me = AddRecordingAvatar(7, "Late");
    ASSERT_TRUE(Input()->TypeText("now"));
    ASSERT_TRUE(Input()->KeyEnter());
    EXPECT_EQ(me->m_sent, (std::vector<std::string>{"now"}));
    EXPECT_EQ(Transcript()->GetWindowText(), "\r\nLate:  now");
}

TEST_F(TextIOTest, ContainerThatLeavesIsGoneForGoodButOthersStillShow) {
    CRecordingAvatar* me = AddRecordingAvatar(1, "Me");
    CTextIO* text = AddTextIO(1);
    RemoveParty(me);
    // Has the same ID as the avatar that left, but the module does not take it as its container
    // again.
    CRecordingAvatar* again = AddRecordingAvatar(1, "Me again");
    EXPECT_EQ(text->GetContainer(), nullptr);
    ASSERT_TRUE(Input()->TypeText("lost"));
    ASSERT_TRUE(Input()->KeyEnter());
    EXPECT_TRUE(again->m_sent.empty());
    // The line is used up although nobody gets it: the box is emptied and the transcript stays
    // empty.
    EXPECT_EQ(Input()->GetWindowText(), "");
    EXPECT_EQ(Transcript()->GetWindowText(), "");
    again->SendText("still here");
    EXPECT_EQ(Transcript()->GetWindowText(), "\r\nMe again:  still here");
}

TEST_F(TextIOTest, WindowThatCannotBeCreatedKeepsModuleOutSilently) {
    // Must be set before the module is added, since its window is created while it joins.
    m_view.SetFailCreate(true);
    EXPECT_FALSE(m_session.AddParty(std::make_unique<CTextIO>()));
    EXPECT_TRUE(m_session.GetParties().empty());
    EXPECT_TRUE(m_frame.GetStatusLines().empty());
}

TEST_F(TextIOTest, HostWithoutMainWindowGetsATopLevelTextWindow) {
    // Must come before AddTextIO for the same reason: the module looks for its parent window when
    // it joins.
    m_host.SetMainWindow(nullptr);
    CRecordingAvatar* me = AddRecordingAvatar(1, "Solo");
    CTextIO* text = AddTextIO(1);
    ASSERT_NE(text->GetWindow(), nullptr);
    // Input() searches the main view and would not find this box, so it is reached through the
    // module's window.
    auto* input = dynamic_cast<plat::CHeadlessEdit*>(text->GetWindow()->GetInput());
    ASSERT_NE(input, nullptr);
    ASSERT_TRUE(input->TypeText("hi"));
    ASSERT_TRUE(input->KeyEnter());
    EXPECT_EQ(me->m_sent, (std::vector<std::string>{"hi"}));
    EXPECT_EQ(text->GetWindow()->GetTranscript()->GetWindowText(), "\r\nSolo:  hi");
}

}  // namespace
