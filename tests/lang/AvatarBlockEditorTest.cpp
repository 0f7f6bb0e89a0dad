// The writer of the Avatar block: the nickname and the avatar id change, and the modules that
// name the avatar follow it; every other byte of the file stays; a file it cannot rewrite safely
// is refused with the reason.
#include <arpa/inet.h>
#include <gtest/gtest.h>

#include <fstream>
#include <sstream>
#include <vector>

#include "lang/AvatarBlockEditor.h"
#include "lang/SessionFile.h"
#include "modules/Avatar.h"
#include "os/Format.h"
#include "session/Host.h"
#include "session/Party.h"
#include "session/Session.h"
#include "support/MessageRecorder.h"
#include "support/TestHome.h"

namespace {

using namespace std::string_literals;

// Reads in binary mode, so line ends reach the tests unchanged. A file that cannot be opened gives
// an empty string rather than a failure here.
std::string ShippedClientFile() {
    std::ifstream in(std::string(MERVOX_SOURCE_DIR) + "/resources/client-home/sessions/client.mvl",
                     std::ios::binary);
    std::ostringstream text;
    text << in.rdbuf();
    return text.str();
}

// Searching goes on behind the inserted text, so a replacement that contains the search text is
// not replaced again. The search text must not be empty: it would match at every position and the
// loop would never end.
std::string ReplaceAll(std::string text, const std::string& from, const std::string& to) {
    for (size_t at = text.find(from); at != std::string::npos;
         at = text.find(from, at + to.size())) {
        text.replace(at, from.size(), to);
    }
    return text;
}

TEST(AvatarBlockEditor, RewritesOnlyTheNicknameTheIdAndTheModulesNamingIt) {
    const std::string file = ShippedClientFile();
    // Stops the test early if the shipped file was not read or no longer carries the id that the
    // replacements below look for.
    ASSERT_NE(file.find("partyID {0, 100, 1};"), std::string::npos);
    CAvatarBlockEditor::Avatar read;
    std::string why;
    ASSERT_TRUE(CAvatarBlockEditor::Read(file, read, why)) << why;
    EXPECT_EQ(read.nickName, "Guest");
    EXPECT_EQ(read.stamp, 100u);
    EXPECT_EQ(read.serial, 1u);

    std::string result;
    // The nickname holds a backslash and two quotes, the characters that must be escaped inside a
    // string of the file.
    ASSERT_TRUE(CAvatarBlockEditor::Rewrite(file, {"Al \\ \"B\"", 1234567, 89}, result, why))
        << why;
    // The expected text replaces the id wherever it stands, in the Avatar block and in the modules
    // naming the avatar. Comparing whole files then shows up any other byte that moved.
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
    // The added statement must take over the indent and the CRLF line ends of the block, and the
    // TextIO block behind it must stay as it is.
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
        {"Avatar { partyID {0, 1, 1}; nickName \"A; };\n",
         "the session file cannot be read (line 1: unterminated string)"},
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

// What the session loader makes of a client session file: the avatars it read, as
// "nickname stamp serial", in the order of the file.
std::vector<std::string> AvatarsLoaded(const std::string& text) {
    const CTestHome home("");
    CMessageRecorder messages;  // what the loader says about a broken file is not looked at here
    CHost host;
    host.UseSessionDir(home.Path() + "/sessions");
    home.WriteFile("sessions/client.mvl", text);
    const std::string path = home.Path() + "/sessions/client.mvl";
    CSession session;
    session.SetHost(&host);
    session.SetFilePath(path);
    session.LoadFile(path);
    std::vector<std::string> avatars;
    for (CParty* party : session.GetParties()) {
        if (party->IsKind(kKindAvatar) && party->IsLocal()) {
            avatars.push_back(plat::Format("%s %u %u", party->GetNickName().c_str(),
                                           ntohl(party->GetID().stamp),
                                           ntohl(party->GetID().serial)));
        }
    }
    return avatars;
}

// Files where a reader of its own would see another file than the loader does. Each row: the
// file, the avatars the loader reads from it, and what the editor does with the nickname "New"
// and the id 7, 8: refuse (the reason begins with refusal) or rewrite to exactly after, which
// the loader reads back with the new nickname and id.
TEST(AvatarBlockEditor, OddFilesAreRefusedOrRewrittenAsTheLoaderReadsThem) {
    const std::string longWord(201, 'w');
    struct OddFile {
        const char* name;
        std::string text;
        std::vector<std::string> loaded;
        std::string refusal;  // empty: rewritten to after
        std::string after;
    };
    const OddFile files[] = {
        {"a NUL byte ends a comment, and a second Avatar block is read behind it",
         "Avatar { partyID {0, 1, 1}; nickName \"A\"; };\n"
         "// old one\0Avatar { partyID {0, 2, 2}; nickName \"B\"; };\n"s,
         {"A 1 1", "B 2 2"},
         "the session file has more than one Avatar block",
         ""},
        {"the only Avatar block lies behind a NUL byte in a comment",
         "// mine\0Avatar { partyID {0, 3, 4}; nickName \"Z\"; };\n"s,
         {"Z 3 4"},
         "",
         "// mine\0Avatar { partyID {0, 7, 8}; nickName \"New\"; };\n"s},
        {"an underscore before the Avatar block stops the loader",
         "Session { sessID {0, 2, 1}; };\n_old;\nAvatar { partyID {0, 1, 1}; };\n",
         {},
         "the session file cannot be read (line 2: unknown character 0x5f)",
         ""},
        {"an over-long word before the Avatar block stops the loader",
         longWord + ";\nAvatar { partyID {0, 1, 1}; nickName \"A\"; };\n",
         {},
         "the session file cannot be read (line 1: identifier too long (>200 chars))",
         ""},
        {"a NUL byte inside the Avatar block ends it early",
         "Avatar { partyID {0, 1, 1};\0 nickName \"A\"; };\n"s,
         {},
         "the session file does not load (line 1: missing } before end of file)",
         ""},
        {"a NUL byte between blocks is read past; a missing nickName is added",
         "Session { sessID {0, 2, 1}; };\0\nAvatar { partyID {0, 1, 1}; };"s,
         {" 1 1"},
         "",
         "Session { sessID {0, 2, 1}; };\0\nAvatar { partyID {0, 7, 8}; \n    nickName "
         "\"New\";\n};"s},
        {"1e5 is the number 1 and the word e5",
         "Avatar { partyID {0, 1e5, 1}; nickName \"A\"; };\n",
         {},
         "the partyID statement is not of the form partyID {n, n, n};",
         ""},
        {"a block without its closing semicolon is not read",
         "Avatar { partyID {0, 1, 1}; nickName \"A\"; }\n",
         {},
         "the session file does not load (line 2: missing ; before end of file)",
         ""},
        {"an avatar takes no module statement",
         "Avatar { partyID {0, 1, 1}; windowAt {1, 2, 3, 4}; };\n",
         {},
         "the session file does not load (line 1: missing } before windowAt)",
         ""},
        {"the null id is no avatar's",
         "Avatar { partyID {9, 0, 0}; nickName \"A\"; };\n",
         {},
         "the session file does not load (line 1: bad party ID)",
         ""},
        {"a broken module block before the Avatar block stops the loader",
         "TextIO { windowAt {1, 2}; };\nAvatar { partyID {0, 1, 1}; };\n",
         {},
         "the session file does not load (line 1: missing , before })",
         ""},
        {"a second ConnectMax stops the loader",
         "Session { ConnectMax 2; ConnectMax 3; };\nAvatar { partyID {0, 1, 1}; };\n",
         {},
         "the session file does not load (line 1: ConnectMax already specified)",
         ""},
        {"a file that stops after the Avatar block is refused too",
         "Avatar { partyID {0, 1, 1}; nickName \"A\"; };\n"
         "TextIO { containerID {0, 1, 1}; + };\n",
         {"A 1 1"},
         "the session file cannot be read (line 2: unknown character 0x2b)",
         ""},
        {"a comment ends at a carriage return",
         "// c\rAvatar { partyID {0, -, 5}; nickName \"A\"; };",
         {"A 0 5"},
         "",
         "// c\rAvatar { partyID {0, 7, 8}; nickName \"New\"; };"},
    };
    for (const OddFile& file : files) {
        SCOPED_TRACE(file.name);
        EXPECT_EQ(AvatarsLoaded(file.text), file.loaded);
        std::string result = "untouched";
        std::string why;
        const bool rewritten = CAvatarBlockEditor::Rewrite(file.text, {"New", 7, 8}, result, why);
        if (!file.refusal.empty()) {
            EXPECT_FALSE(rewritten);
            EXPECT_EQ(why, file.refusal);
            EXPECT_EQ(result, "untouched");
            continue;
        }
        EXPECT_TRUE(rewritten) << why;
        EXPECT_EQ(result, file.after);
        EXPECT_EQ(AvatarsLoaded(result), std::vector<std::string>{"New 7 8"});
    }
}

}  // namespace
