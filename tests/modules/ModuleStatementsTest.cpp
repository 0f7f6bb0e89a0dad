// The statements of the module blocks: the rectangles of the text and user list modules, read
// before the party statements, and the messages of malformed ones.
#include <gtest/gtest.h>

#include <ostream>
#include <string>
#include <vector>

#include "modules/ListUsers.h"
#include "modules/TextIO.h"
#include "support/BlockParser.h"
#include "support/MessageRecorder.h"
#include "support/TestHome.h"

namespace {

class ModuleStatements : public testing::Test {
protected:
    ModuleStatements() : m_home("") {}

    // Reads "Kind { body };" from a file as the loader does: the kind keyword, then the block.
    bool Parse(CParty& party, const std::string& body) {
        return ParseBlockText(m_home, party, "Kind", body, &m_path);
    }
    std::string Message(const std::string& text) const { return m_path + ", line 1: " + text; }

    CTestHome m_home;
    std::string m_path;
    CMessageRecorder m_messages;
};

TEST_F(ModuleStatements, TextRectanglesAreXYWidthHeight) {
    CTextIO text;
    ASSERT_TRUE(Parse(text,
                      "windowAt {10, 20, 300, 200}; textInAt {0, 150, 300, 50}; "
                      "textOutAt {-5, 0, 300, 150}; nickName \"Text\";"));
    EXPECT_EQ(text.GetLayout().window, (plat::KitRect{10, 20, 310, 220}));
    EXPECT_EQ(text.GetLayout().input, (plat::KitRect{0, 150, 300, 200}));
    EXPECT_EQ(text.GetLayout().transcript, (plat::KitRect{-5, 0, 295, 150}));
    EXPECT_EQ(text.GetNickName(), "Text");
    EXPECT_TRUE(text.IsLocal());
    EXPECT_TRUE(m_messages.m_messages.empty());
}

TEST_F(ModuleStatements, LaterRectangleReplacesEarlier) {
    CListUsers list;
    ASSERT_TRUE(Parse(list, "windowAt {1, 2, 3, 4}; windowAt {5, 6, 7, 8};"));
    EXPECT_EQ(list.GetWindowRect(), (plat::KitRect{5, 6, 12, 14}));
}

TEST_F(ModuleStatements, RectanglesDefaultTo32By32AtOrigin) {
    CTextIO text;
    CListUsers list;
    ASSERT_TRUE(Parse(text, ""));
    ASSERT_TRUE(Parse(list, ""));
    const plat::KitRect small{0, 0, 32, 32};
    EXPECT_EQ(text.GetLayout().window, small);
    EXPECT_EQ(text.GetLayout().input, small);
    EXPECT_EQ(text.GetLayout().transcript, small);
    EXPECT_EQ(list.GetWindowRect(), small);
}

TEST_F(ModuleStatements, ExtremeRectanglesThatFitAreKept) {
    CListUsers list;
    ASSERT_TRUE(Parse(list, "windowAt {2147483646, -2147483648, 1, 2147483647};"));
    EXPECT_EQ(list.GetWindowRect(), (plat::KitRect{2147483646, -2147483647 - 1, 2147483647, -1}));
    EXPECT_EQ(list.GetWindowRect().Width(), 1);
    EXPECT_EQ(list.GetWindowRect().Height(), 2147483647);
}

// A malformed or unknown statement ends the block with the lexer's message. After a malformed
// one the block still expects its closing brace and reports it missing before the end of file.
struct BadStatement {
    const char* name;
    bool textModule;  // else the user list
    const char* body;
    const char* message;
    bool malformed;  // the statement was begun (else the keyword is not known)
};
void PrintTo(const BadStatement& c, std::ostream* os) {
    *os << c.name;
}

class ModuleBadStatements : public ModuleStatements,
                            public testing::WithParamInterface<BadStatement> {};

TEST_P(ModuleBadStatements, FailWithTheLexersMessage) {
    const BadStatement& c = GetParam();
    CTextIO text;
    CListUsers list;
    CParty& party = c.textModule ? static_cast<CParty&>(text) : list;
    EXPECT_FALSE(Parse(party, c.body));
    EXPECT_FALSE(party.IsLocal());
    std::vector<std::string> expected{Message(c.message)};
    if (c.malformed) {
        expected.push_back(Message("missing } before end of file"));
    }
    EXPECT_EQ(m_messages.m_messages, expected);
}

INSTANTIATE_TEST_SUITE_P(
    Blocks, ModuleBadStatements,
    testing::Values(
        BadStatement{"ThreeNumbers", true, "windowAt {1, 2, 3};", "missing , before }", true},
        BadStatement{"NoSemicolon", true, "textOutAt {1, 2, 3, 4} nickName \"x\";",
                     "missing ; before nickName", true},
        BadStatement{"FloatNumber", false, "windowAt {1, 2.5, 3, 4};",
                     "missing integer before float", true},
        BadStatement{"NoBrace", false, "windowAt 1, 2, 3, 4;", "missing { before integer", true},
        BadStatement{"KeywordCaseMatters", true, "WindowAt {1, 2, 3, 4};",
                     "missing } before WindowAt", false},
        BadStatement{"ListKnowsNoTextBoxes", false, "textInAt {1, 2, 3, 4};",
                     "missing } before textInAt", false},
        // Rectangles whose right or bottom is no 32-bit integer: their width or height would
        // overflow wherever it is computed.
        BadStatement{"RightPastTheLargest", false, "windowAt {2000000000, 0, 2000000000, 1};",
                     "rectangle out of range", true},
        BadStatement{"RightBelowTheSmallest", true, "textInAt {-2147483648, 0, -1, 1};",
                     "rectangle out of range", true},
        BadStatement{"BottomPastTheLargest", true, "textOutAt {0, 2147483647, 1, 1};",
                     "rectangle out of range", true}),
    [](const testing::TestParamInfo<BadStatement>& test) { return test.param.name; });

}  // namespace
