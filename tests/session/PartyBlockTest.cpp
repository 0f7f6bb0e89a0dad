/*
 * Each block test writes session text to a temporary file, opens it with the session reader and
 * lets the party parse from the current position. Accepted blocks are judged by the party's
 * fields, rejected ones by the exact list of recorded messages and by where the reader stops. The
 * recorder, reader and party are fixture members, so a test parses first and then looks at what
 * the call left in them. One test calls the id parser directly on several forms in a row. The last
 * test needs no file and checks which kind codes and names the party factories accept.
 */
#include <arpa/inet.h>
#include <stdlib.h>

#include <filesystem>
#include <fstream>
#include <initializer_list>
#include <memory>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "lang/SessionFile.h"
#include "session/Party.h"
#include "support/MessageRecorder.h"
#include "support/TestPeer.h"

namespace {

class PartyBlockTest : public ::testing::Test {
protected:
    void SetUp() override {
        // mkdtemp overwrites the X characters in place with the name it made, so this has to be a
        // writable array and not a pointer to a literal.
        char dirTemplate[] = "/tmp/mervox-party-XXXXXX";
        ASSERT_NE(mkdtemp(dirTemplate), nullptr);
        m_dir = dirTemplate;
        m_path = m_dir + "/party.mvl";
    }
    void TearDown() override {
        // The reader lets go of the file before the directory that holds it is deleted.
        m_file.Close();
        std::filesystem::remove_all(m_dir);
    }
    void OpenWith(const std::string& content) {
        // The stream is a temporary, destroyed at the end of this statement. That flushes and
        // closes the file, so the Open on the next line sees the whole content.
        std::ofstream(m_path, std::ios::binary) << content;
        ASSERT_TRUE(m_file.Open(m_path));
    }
    // Reads the block that follows the kind keyword.
    bool Parse(const std::string& block) {
        OpenWith(block);
        return m_party.ParseBlock(m_file);
    }
    // Builds messages in the reader's format, the file's path, then the line, then the text. The
    // path differs from run to run, so expectations have to be put together here and cannot be
    // plain literals.
    std::vector<std::string> Messages(std::initializer_list<std::string> texts, int line = 1) {
        std::vector<std::string> out;
        for (const std::string& text : texts) {
            out.push_back(m_path + ", line " + std::to_string(line) + ": " + text);
        }
        return out;
    }

    std::string m_dir;
    std::string m_path;
    // Declared before the reader and the party, so it is constructed before them and destroyed
    // after them.
    CMessageRecorder m_recorder;
    CSessionFile m_file;
    CParty m_party;
};

TEST_F(PartyBlockTest, AcceptedStatementsSetTheirFields) {
    ASSERT_TRUE(
        Parse("{\n partyID {5, 0, 1};\n nickName \"Anna\";\n touchURL \"http://h/p\";\n"
              " containerID {9, 300, 70000};\n};"));
    EXPECT_TRUE(m_recorder.m_messages.empty());
    EXPECT_TRUE(m_party.IsLocal());
    // The 5 in the first place of the id is not stored; the host address stays unknown until it is
    // filled in elsewhere.
    EXPECT_EQ(m_party.GetID().hostAddr, kUnknownHostAddr);
    // A zero stamp is accepted as long as the serial is not zero too. Both words are kept in
    // network byte order, hence htonl.
    EXPECT_EQ(m_party.GetID().stamp, htonl(0));
    EXPECT_EQ(m_party.GetID().serial, htonl(1));
    EXPECT_TRUE(SameID(m_party.GetContainerID(), TestID(300, 70000)));
    EXPECT_EQ(m_party.GetNickName(), "Anna");
    EXPECT_EQ(m_party.GetTouchURL(), "http://h/p");
}

TEST_F(PartyBlockTest, LaterStatementReplacesAnEarlierOne) {
    // Statements may repeat and come in mixed order. The two ids differ in the last number alone,
    // so a party that kept the first one would fail the comparison.
    ASSERT_TRUE(Parse("{ nickName \"a\"; partyID {1,2,3}; nickName \"b\"; partyID {1,2,4}; };"));
    EXPECT_EQ(m_party.GetNickName(), "b");
    EXPECT_TRUE(SameID(m_party.GetID(), TestID(2, 4)));
}

TEST_F(PartyBlockTest, EmptyBlockLeavesTheNullIds) {
    ASSERT_TRUE(Parse("{ };"));
    EXPECT_TRUE(IsNull(m_party.GetID()));
    EXPECT_TRUE(IsNull(m_party.GetContainerID()));
    EXPECT_TRUE(m_party.IsLocal());
}

TEST_F(PartyBlockTest, NullContainerIdMeansNoContainer) {
    // Starts from a container that is set, so the null id afterwards can come only from the parsed
    // statement. The same zeros in a partyID statement are an error.
    m_party.SetContainerID(TestID(1, 1));
    ASSERT_TRUE(Parse("{ containerID {1, 0, 0}; };"));
    EXPECT_TRUE(IsNull(m_party.GetContainerID()));
}

// One rejected block with the messages it must give, in order. The name becomes part of the test's
// name, so it has to be unique and made of letters, digits or underscores.
struct BlockErrorCase {
    const char* name;
    const char* block;
    std::vector<const char*> messages;  // all on line 1
};

// GoogleTest finds this overload by argument lookup and prints the case's name in its output
// instead of the raw bytes of the struct.
void PrintTo(const BlockErrorCase& c, std::ostream* os) {
    *os << c.name;
}

class PartyBlockErrors : public PartyBlockTest,
                         public ::testing::WithParamInterface<BlockErrorCase> {};

TEST_P(PartyBlockErrors, FailWithTheseMessagesAndStayNotLocal) {
    const BlockErrorCase& c = GetParam();
    EXPECT_FALSE(Parse(c.block));
    std::vector<std::string> expected;
    for (const char* text : c.messages) {
        expected.push_back(m_path + ", line 1: " + text);
    }
    EXPECT_EQ(m_recorder.m_messages, expected);
    EXPECT_FALSE(m_party.IsLocal());
    // After a failure the reader stands at the end of the file, even where the error came early,
    // as with the unknown keyword, so nothing of the broken block is left to be read as something
    // else.
    EXPECT_EQ(m_file.NextToken(), TOK_EOF);
}

// Messages run from the innermost error outwards. For "{5 0, 1}" the number list reports the
// missing comma, the statement then reports the missing party ID, and the block, with the rest of
// the input skipped, finds the end of file where its brace should be. A value that does not start
// with a brace gives no number message, just the statement's own. An unknown keyword ends the
// statement list, so the block names that word as standing where the closing brace was expected,
// and no second message follows.
INSTANTIATE_TEST_SUITE_P(
    Messages, PartyBlockErrors,
    ::testing::Values(
        BlockErrorCase{"NullPartyID",
                       "{ partyID {5, 0, 0}; };",
                       {"bad party ID", "missing } before end of file"}},
        BlockErrorCase{"PartyIDWithoutBrace",
                       "{ partyID 5; };",
                       {"missing party ID", "missing } before end of file"}},
        BlockErrorCase{
            "PartyIDMissingComma",
            "{ partyID {5 0, 1}; };",
            {"missing , before integer", "missing party ID", "missing } before end of file"}},
        BlockErrorCase{
            "PartyIDWithAString",
            "{ partyID {\"5\", 0, 1}; };",
            {"missing integer before string", "missing party ID", "missing } before end of file"}},
        BlockErrorCase{"ContainerIDWithoutBrace",
                       "{ containerID ; };",
                       {"missing party ID", "missing } before end of file"}},
        BlockErrorCase{"ContainerIDNotClosed",
                       "{ containerID {1, 2, 3 ; };",
                       {"missing } before ;", "missing party ID", "missing } before end of file"}},
        BlockErrorCase{"NicknameNotAString",
                       "{ nickName Anna; };",
                       {"missing string before Anna", "missing } before end of file"}},
        BlockErrorCase{"NicknameWithoutSemicolon",
                       "{ nickName \"a\" };",
                       {"missing ; before }", "missing } before end of file"}},
        BlockErrorCase{
            "UnknownKeywordIsNamed", "{ nickName \"a\"; colour 5; };", {"missing } before colour"}},
        BlockErrorCase{"BlockWithoutBrace", "nickName \"a\"; };", {"missing { before nickName"}},
        BlockErrorCase{"BlockWithoutSemicolon", "{ }", {"missing ; before end of file"}},
        BlockErrorCase{"LexicalErrorInsideTheBlock",
                       "{ touchURL \"abc",
                       {"unterminated string", "missing string before end of file",
                        "missing } before end of file"}}),
    [](const ::testing::TestParamInfo<BlockErrorCase>& test) { return test.param.name; });

TEST_F(PartyBlockTest, MessageCarriesTheLineOfTheStatement) {
    EXPECT_FALSE(Parse("{\n nickName \"x\";\n\n partyID {1, 0, 0};\n};"));
    ASSERT_EQ(m_recorder.m_messages.size(), 2u);
    EXPECT_EQ(m_recorder.m_messages[0], Messages({"bad party ID"}, 4)[0]);
}

TEST_F(PartyBlockTest, IdFormIgnoresTheFirstNumberAndLeavesSpareWords) {
    // The first form is null although it begins with 7, because stamp and serial alone decide
    // that. In the second, -1 and 4294967295 both end up as the same 32-bit word.
    OpenWith("{7, 0, 0} {-1, -1, 4294967295} x");
    // The id starts out non-null and with a marked spare word, which shows what the parser
    // overwrites and what it leaves alone.
    PartyID id = TestID(1, 1);
    id.spare[0] = 11;
    ASSERT_TRUE(ParsePartyID(m_file, id));
    EXPECT_TRUE(IsNull(id));
    EXPECT_EQ(id.spare[0], 11u);
    ASSERT_TRUE(ParsePartyID(m_file, id));
    // With all bits set the value reads the same in either byte order, so no htonl is needed.
    EXPECT_EQ(id.stamp, 0xFFFFFFFFu);
    EXPECT_EQ(id.serial, 0xFFFFFFFFu);
    // Not an id form: the token is pushed back and the id stays as it was.
    PartyID before = id;
    EXPECT_FALSE(ParsePartyID(m_file, id));
    EXPECT_EQ(m_file.NextToken(), TOK_KEYWORD);
    EXPECT_STREQ(m_file.TokenText(), "x");
    EXPECT_TRUE(SameID(id, before));
    EXPECT_TRUE(m_recorder.m_messages.empty());
}

TEST(PartyKinds, CreatePartyMakesTheFourKindsOnly) {
    struct {
        uint16_t code;
        const char* name;
        bool persistent;
    } kinds[] = {
        {2, "Avatar", false}, {6, "TextIO", true}, {8, "ListUsers", true}, {9, "SpeechIO", true}};
    for (const auto& kind : kinds) {
        // The factories hand over a new object that the caller has to delete; the unique_ptr does
        // so even when an assertion ends the test early.
        std::unique_ptr<CParty> byCode(CParty::CreateParty(kind.code));
        std::unique_ptr<CParty> byName(CParty::CreatePartyByName(kind.name));
        ASSERT_TRUE(byCode && byName) << kind.name;
        EXPECT_TRUE(byCode->IsKind(kind.code));
        EXPECT_TRUE(byName->IsKind(kind.code));
        EXPECT_EQ(byCode->IsPersistent(), kind.persistent) << kind.name;
        EXPECT_FALSE(byCode->IsLocal());
        EXPECT_TRUE(IsNull(byCode->GetID()));
        EXPECT_TRUE(IsNull(byCode->GetContainerID()));
        EXPECT_EQ(byCode->GetID().spare[0] | byCode->GetID().spare[1], 0u);
    }
    // 0x102 has the low byte of the valid code 2, so a comparison cut down to eight bits would
    // wrongly accept it.
    for (uint16_t code : std::initializer_list<uint16_t>{0, 1, 3, 5, 7, 10, 0x102, 0xFFFF}) {
        EXPECT_EQ(CParty::CreateParty(code), nullptr) << code;
    }
    // Names must match exactly: another case, a trailing blank or an empty name gives no party.
    for (const char* name : {"avatar", "AVATAR", "<none>", "", "Session", "Avatar "}) {
        EXPECT_EQ(CParty::CreatePartyByName(name), nullptr) << name;
    }
}

}  // namespace
