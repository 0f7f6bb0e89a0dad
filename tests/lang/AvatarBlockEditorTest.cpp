// The writer of the Avatar block: the nickname and the avatar id change, and the modules that
// name the avatar follow it; every other byte of the file stays; a file it cannot rewrite safely
// is refused with the reason.
#include <gtest/gtest.h>

#include <fstream>
#include <sstream>

#include "lang/AvatarBlockEditor.h"
#include "lang/SessionFile.h"
#include "modules/Avatar.h"
#include "support/MessageRecorder.h"
#include "support/TestHome.h"

namespace {

std::string ShippedClientFile() {
    std::ifstream in(std::string(MERVOX_SOURCE_DIR) + "/resources/client-home/sessions/client.mvl",
                     std::ios::binary);
    std::ostringstream text;
    text << in.rdbuf();
    return text.str();
}

std::string ReplaceAll(std::string text, const std::string& from, const std::string& to) {
    for (size_t at = text.find(from); at != std::string::npos;
         at = text.find(from, at + to.size())) {
        text.replace(at, from.size(), to);
    }
    return text;
}

TEST(AvatarBlockEditor, RewritesOnlyTheNicknameTheIdAndTheModulesNamingIt) {
    const std::string file = ShippedClientFile();
    ASSERT_NE(file.find("partyID {0, 100, 1};"), std::string::npos);
    CAvatarBlockEditor::Avatar read;
    std::string why;
    ASSERT_TRUE(CAvatarBlockEditor::Read(file, read, why)) << why;
    EXPECT_EQ(read.nickName, "Guest");
    EXPECT_EQ(read.stamp, 100u);
    EXPECT_EQ(read.serial, 1u);

    std::string result;
    ASSERT_TRUE(CAvatarBlockEditor::Rewrite(file, {"Al \\ \"B\"", 1234567, 89}, result, why))
        << why;
    std::string expected = ReplaceAll(file, "{0, 100, 1}", "{0, 1234567, 89}");
    expected = ReplaceAll(expected, "nickName \"Guest\";", "nickName \"Al \\\\ \\\"B\\\"\";");
    EXPECT_EQ(result, expected);
    ASSERT_TRUE(CAvatarBlockEditor::Read(result, read, why));
    EXPECT_EQ(read.nickName, "Al \\ \"B\"");
    EXPECT_EQ(read.serial, 89u);

    // The same nickname and id give the same bytes.
    ASSERT_TRUE(CAvatarBlockEditor::Rewrite(file, {"Guest", 100, 1}, result, why));
    EXPECT_EQ(result, file);
}

// The reader takes an id's first number for no part of it: a module whose containerID differs
// from the avatar's id only there names the avatar all the same, and follows it.
TEST(AvatarBlockEditor, ModulesNamingTheAvatarFollowItWhateverTheirFirstNumber) {
    const std::string file =
        "Avatar { partyID {0, 5, 6}; nickName \"A\"; };\n"
        "TextIO { containerID {3, 5, 6}; };\nListUsers { containerID {0, 5, 7}; };\n";
    std::string result;
    std::string why;
    ASSERT_TRUE(CAvatarBlockEditor::Rewrite(file, {"A", 90, 91}, result, why)) << why;
    EXPECT_EQ(result,
              "Avatar { partyID {0, 90, 91}; nickName \"A\"; };\n"
              "TextIO { containerID {3, 90, 91}; };\nListUsers { containerID {0, 5, 7}; };\n");
}

TEST(AvatarBlockEditor, MissingNicknameIsAddedAsTheBlocksLastStatement) {
    const std::string file = "Avatar {\r\n    partyID {0, 5, 6};\r\n};\r\nTextIO { };\r\n";
    std::string result;
    std::string why;
    ASSERT_TRUE(CAvatarBlockEditor::Rewrite(file, {"Me", 5, 6}, result, why)) << why;
    EXPECT_EQ(result,
              "Avatar {\r\n    partyID {0, 5, 6};\r\n    nickName \"Me\";\r\n};\r\n"
              "TextIO { };\r\n");
}

TEST(AvatarBlockEditor, FilesItCannotRewriteSafelyAreRefusedWithTheReason) {
    struct Case {
        const char* text;
        const char* why;
    };
    const Case cases[] = {
        {"Session { sessID {0, 2, 1}; };\n", "the session file has no Avatar block"},
        {"Avatar { partyID {0, 1, 1}; };\nAvatar { partyID {0, 1, 2}; };\n",
         "the session file has more than one Avatar block"},
        {"Avatar { partyID {0, 1, 1}; nickName\n \"A\"; };\n",
         "the nickName statement runs over more than one line"},
        {"Avatar { partyID {0,\n 1, 1}; nickName \"A\"; };\n",
         "the partyID statement runs over more than one line"},
        {"Avatar { nickName \"A\"; };\n", "the Avatar block has no partyID statement"},
        {"Avatar { partyID {0, 1, 1}; nickName \"A\"; nickName \"B\"; };\n",
         "the Avatar block has more than one nickName statement"},
        {"Avatar { partyID {0, 1}; };\n",
         "the partyID statement is not of the form partyID {n, n, n};"},
        {"Avatar { partyID {0, 1, 1}; nickName \"A; };\n", "the session file cannot be read"},
        {"Avatar { partyID {0, 1, 1};\n", "the Avatar block has no end"},
    };
    for (const Case& c : cases) {
        std::string result = "untouched";
        std::string why;
        EXPECT_FALSE(CAvatarBlockEditor::Rewrite(c.text, {"New", 7, 8}, result, why)) << c.text;
        EXPECT_EQ(why, c.why) << c.text;
        EXPECT_EQ(result, "untouched");
    }
    // A nickname the file could not hold back.
    std::string result;
    std::string why;
    EXPECT_FALSE(
        CAvatarBlockEditor::Rewrite("Avatar { partyID {0, 1, 1}; };", {"a\nb", 1, 1}, result, why));
    EXPECT_FALSE(CAvatarBlockEditor::Rewrite("Avatar { partyID {0, 1, 1}; };",
                                             {std::string(201, 'x'), 1, 1}, result, why));
}

// The nickname as the loader gets it back from the rewritten file: the block's keyword, then
// the avatar parses the block; "(not read)" when the file does not read.
std::string NickNameAsLoaded(const std::string& text, const CTestHome& home) {
    home.WriteFile("client.mvl", text);
    CSessionFile file;
    if (!file.Open(home.Path() + "/client.mvl") || file.NextToken() != TOK_KEYWORD) {
        return "(not read)";
    }
    CAvatar avatar;
    return avatar.ParseBlock(file) ? avatar.GetNickName() : "(not read)";
}

TEST(AvatarBlockEditor, NicknamesReadBackThroughTheSessionFileReader) {
    const CTestHome home("");
    CMessageRecorder messages;
    const std::string file = "Avatar {\r\n    partyID {0, 1, 1};\r\n    nickName \"A\";\r\n};\r\n";
    const std::string nicknames[] = {
        "Al \"Quoted\" \\ back\\",       "tab\there",           "\"", "\\", "// not a comment",
        "J\xc3\xbcrgen \xe2\x80\x94 ok", std::string(200, 'x'),
    };
    for (const std::string& nickName : nicknames) {
        std::string result;
        std::string why;
        ASSERT_TRUE(CAvatarBlockEditor::Rewrite(file, {nickName, 1, 1}, result, why)) << why;
        EXPECT_EQ(NickNameAsLoaded(result, home), nickName);
    }
    // A nickname the reader would not give back whole is refused, and the file stays.
    for (const std::string& nickName :
         {std::string("a\0b", 3), std::string("a\r"), std::string("\nb"), std::string(201, 'x')}) {
        std::string result = "untouched";
        std::string why;
        EXPECT_FALSE(CAvatarBlockEditor::Rewrite(file, {nickName, 1, 1}, result, why));
        EXPECT_FALSE(why.empty());
        EXPECT_EQ(result, "untouched");
    }
    EXPECT_TRUE(messages.m_messages.empty());
}

}  // namespace
