// The SpeechIO block's seven rectangle statements as the session-file reader reads them, and the
// start-up failure of the playback device.
#include <gtest/gtest.h>
#include <memory>

#include <string>
#include <vector>

#include "kit/headless/HeadlessEdit.h"
#include "modules/TextIO.h"
#include "modules/TextIOWnd.h"
#include "speech/SpeechIO.h"
#include "speech/SpeechIOFixture.h"
#include "support/BlockParser.h"
#include "support/KitRects.h"
#include "support/MessageRecorder.h"
#include "support/TestHome.h"

using namespace speechtest;

namespace {

// Each test fills a CSpeechIO of its own and never adds it to a session, so what is checked is the
// reading alone: no device opens and no window is made.
class SpeechIOStatements : public testing::Test {
protected:
    SpeechIOStatements() : m_home("") {}

    // Reads "SpeechIO { body };" from a file as the loader does.
    bool Parse(CParty& party, const std::string& body) {
        // The path of the file that was read comes back in m_path. Error messages begin with that
        // path, so the tests below build their expected text from it.
        return ParseBlockText(m_home, party, "SpeechIO", body, &m_path);
    }

    CTestHome m_home;
    std::string m_path;
    CMessageRecorder m_messages;
};

}  // namespace

// No number appears twice among the seven statements, so a swapped pair of numbers or a rectangle
// stored in the wrong field would show.
TEST_F(SpeechIOStatements, SevenRectanglesAreXYWidthHeight) {
    CSpeechIO speech;
    ASSERT_TRUE(
        Parse(speech,
              "windowAt { 10 , 20 , 200 , 100 } ; talkBtnAt {1, 2, 3, 4}; "
              "skipBtnAt {5, 6, 7, 8}; micLevelAt {9, 10, 11, 12}; sendAt {13, 14, 15, 16};"
              "receiveAt {17, 18, 19, 20}; queueAt {21, 22, 23, 24}; containerID {0, 100, 1};"));
    // The last two numbers are added to the first two to give the right and bottom edges: 10 + 200
    // = 210 and 20 + 100 = 120.
    EXPECT_EQ(speech.GetLayout().window, (plat::KitRect{10, 20, 210, 120}));
    EXPECT_EQ(speech.GetLayout().talkButton, (plat::KitRect{1, 2, 4, 6}));
    EXPECT_EQ(speech.GetLayout().skipButton, (plat::KitRect{5, 6, 12, 14}));
    EXPECT_EQ(speech.GetLayout().micLevel, (plat::KitRect{9, 10, 20, 22}));
    EXPECT_EQ(speech.GetLayout().sending, (plat::KitRect{13, 14, 28, 30}));
    EXPECT_EQ(speech.GetLayout().receiving, (plat::KitRect{17, 18, 36, 38}));
    EXPECT_EQ(speech.GetLayout().queueDepth, (plat::KitRect{21, 22, 44, 46}));
    EXPECT_TRUE(SameID(speech.GetContainerID(), TestID(100, 1)));
    EXPECT_TRUE(m_messages.m_messages.empty());
}

TEST_F(SpeechIOStatements, RepeatedStatementReplacesTheEarlierAndTheRestStay32By32AtOrigin) {
    CSpeechIO speech;
    // The first queueAt alone would leave {1, 1, 2, 2}. The second gives 0 + 32 = 32 for both far
    // edges, which equals the default, so one loop can check it together with the six rectangles
    // that were not mentioned.
    ASSERT_TRUE(Parse(speech, "queueAt {1, 1, 1, 1}; queueAt {0, 0, 32, 32};"));
    for (const plat::KitRect& rect :
         {speech.GetLayout().window, speech.GetLayout().talkButton, speech.GetLayout().skipButton,
          speech.GetLayout().micLevel, speech.GetLayout().sending, speech.GetLayout().receiving,
          speech.GetLayout().queueDepth}) {
        EXPECT_EQ(rect, (plat::KitRect{0, 0, 32, 32}));
    }
}

// After the third number the reader still wants a comma and meets the closing brace. The rectangle
// keeps its default, so the 1, 2 and 3 already read must not be stored one by one.
TEST_F(SpeechIOStatements, ThreeNumbersAreAMissingCommaAndLeaveTheRectangle) {
    CSpeechIO speech;
    EXPECT_FALSE(Parse(speech, "queueAt { 1 , 2 , 3 } ;"));
    EXPECT_EQ(speech.GetLayout().queueDepth, (plat::KitRect{0, 0, 32, 32}));
    ASSERT_FALSE(m_messages.m_messages.empty());
    EXPECT_EQ(m_messages.m_messages.front(), m_path + ", line 1: missing , before }");
}

TEST_F(SpeechIOStatements, KeywordsAreCaseSensitive) {
    CSpeechIO speech;
    // A word that is no known keyword is taken as the end of the statements, so the complaint is
    // about a missing closing brace before it and not about an unknown name.
    EXPECT_FALSE(Parse(speech, "TalkBtnAt {1, 2, 3, 4};"));
    ASSERT_FALSE(m_messages.m_messages.empty());
    EXPECT_EQ(m_messages.m_messages.front(), m_path + ", line 1: missing } before TalkBtnAt");
}

namespace {
// Unlike the fixture for sending, this one does not set up a session beforehand: a test must
// script the devices before the module is added, because playback opens during the start.
class SpeechIOStart : public CSpeechIOTest {};
}  // namespace

TEST_F(SpeechIOStart, PlaybackThatCannotOpenFailsTheStart) {
    plat::CScriptedSoundDevice::Setup failing;
    failing.openError = plat::kSoundErrBusy;
    // The first argument picks the direction: true is playback, false is recording.
    plat::CScriptedSoundDevice::SetSetup(true, failing);
    m_own = AddAvatar(kOwnSerial, "Me");
    // A failed start makes AddParty return false, and the user gets exactly one message.
    EXPECT_FALSE(m_session.AddParty(MakeSpeech()));
    EXPECT_EQ(m_messages.m_messages, (std::vector<std::string>{"wave play failed."}));
}

// A machine without a sound card: the client's own session still loads, with one message box for
// the speech module that is left out, and the text module and the user list work as ever.
TEST_F(SpeechIOStart, ShippedClientFileWithoutSoundLeavesOutOnlyTheSpeechModule) {
    plat::CScriptedSoundDevice::Setup failing;
    failing.openError = plat::kSoundErrBadDevice;
    plat::CScriptedSoundDevice::SetSetup(true, failing);
    plat::CScriptedSoundDevice::SetSetup(false, failing);
    const std::string path = MERVOX_SOURCE_DIR "/resources/client-home/sessions/client.mvl";
    m_session.SetFilePath(path);
    // The load succeeds although one module could not start; the failure shows only in the message
    // and in the missing party.
    ASSERT_TRUE(m_session.LoadFile(path));
    EXPECT_EQ(m_messages.m_messages, (std::vector<std::string>{"wave play failed."}));

    CTextIO* text = nullptr;
    for (CParty* party : m_session.GetParties()) {
        // The module that failed must be gone from the session as well, not left there without a
        // device.
        EXPECT_FALSE(party->IsKind(kKindSpeechIO));
        if (party->IsKind(kKindTextIO)) {
            text = static_cast<CTextIO*>(party);
        }
    }
    EXPECT_EQ(m_view.FindByName<plat::CHeadlessWindow>("SpeechIOWnd"), nullptr)
        << "the speech window goes with its module";
    ASSERT_NE(List(), nullptr);
    // The list holds just the user's own entry, and the same name must head the line typed below.
    ASSERT_EQ(List()->GetCount(), 1);
    EXPECT_EQ(List()->GetText(0), "Guest");
    ASSERT_NE(text, nullptr);
    auto* input = dynamic_cast<plat::CHeadlessEdit*>(text->GetWindow()->GetInput());
    ASSERT_NE(input, nullptr);
    // Typing and pressing Enter in the real input control takes the whole way through the text
    // module to the transcript, which shows that the module works and was not merely loaded.
    ASSERT_TRUE(input->TypeText("hello"));
    ASSERT_TRUE(input->KeyEnter());
    EXPECT_NE(text->GetWindow()->GetTranscript()->GetWindowText().find("Guest:  hello"),
              std::string::npos);
    // Still the one message from the load: sending text without sound must not add another.
    EXPECT_EQ(m_messages.m_messages.size(), 1u);
}

TEST_F(SpeechIOStart, StartNotesTheFirstUserListAndOneAddedLater) {
    m_own = AddAvatar(kOwnSerial, "Me");
    m_speech = Add(MakeSpeech());
    // The module starts without a list and has to notice one that joins later, so the order of the
    // parties in a session file does not decide whether it finds its list.
    EXPECT_EQ(m_speech->GetUserList(), nullptr);
    m_list = AddList();
    EXPECT_EQ(m_speech->GetUserList(), m_list);
    AddList();
    EXPECT_EQ(m_speech->GetUserList(), m_list) << "the first one stays";
}

using kitrects::Inside;
using kitrects::Overlap;

// The client session file that ships: its speech module sends through the user's avatar, and its
// window and controls fit the view and each other.
TEST_F(SpeechIOStart, ShippedClientFileGivesASpeechWindowThatFits) {
    const std::string path = MERVOX_SOURCE_DIR "/resources/client-home/sessions/client.mvl";
    m_session.SetFilePath(path);
    ASSERT_TRUE(m_session.LoadFile(path));
    EXPECT_TRUE(m_messages.m_messages.empty()) << testing::PrintToString(m_messages.m_messages);
    CSpeechIO* speech = nullptr;
    std::vector<plat::KitRect> others;
    for (CParty* party : m_session.GetParties()) {
        if (party->IsKind(kKindSpeechIO)) {
            speech = static_cast<CSpeechIO*>(party);
        } else if (party->IsKind(kKindListUsers)) {
            // These windows share the view with the speech window, so they are kept for the
            // overlap check below.
            others.push_back(static_cast<CListUsers*>(party)->GetWindowRect());
        }
    }
    ASSERT_NE(speech, nullptr);
    ASSERT_NE(speech->GetContainer(), nullptr);
    EXPECT_TRUE(speech->GetContainer()->IsKind(kKindAvatar));
    EXPECT_NE(speech->GetUserList(), nullptr);
    EXPECT_TRUE(Inside(speech->GetLayout().window, plat::KitRect{0, 0, 640, 460}));
    for (const plat::KitRect& other : others) {
        EXPECT_FALSE(Overlap(speech->GetLayout().window, other));
    }

    // The buttons as sized by their pictures, the meters as given.
    SpeechIOWnd* window = speech->GetWindow();
    // A button's real size comes from its picture and can differ from the layout, so both buttons
    // are asked for the rectangle they ended up with.
    const plat::KitRect controls[] = {window->GetTalkButton().GetButton()->GetRect(),
                                      window->GetSkipButton()->GetRect(),
                                      speech->GetLayout().micLevel,
                                      speech->GetLayout().sending,
                                      speech->GetLayout().receiving,
                                      speech->GetLayout().queueDepth};
    EXPECT_EQ(controls[0].Width(), 79);
    EXPECT_EQ(controls[1].Width(), 26);
    // Controls are placed relative to the speech window, so the area they must fit in starts at 0,
    // 0 and has only the window's width and height.
    const plat::KitRect area{0, 0, speech->GetLayout().window.Width(),
                             speech->GetLayout().window.Height()};
    for (size_t i = 0; i < std::size(controls); ++i) {
        EXPECT_TRUE(Inside(controls[i], area)) << "control " << i;
        // Starting at i + 1 compares each pair once and no control with itself: 15 pairs for the
        // six controls.
        for (size_t j = i + 1; j < std::size(controls); ++j) {
            EXPECT_FALSE(Overlap(controls[i], controls[j])) << "controls " << i << " and " << j;
        }
    }
}
