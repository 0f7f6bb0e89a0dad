/*
 * Exercises CSessionFile as a tokenizer: a test writes bytes to a temporary file or passes them in
 * memory, pulls tokens with NextToken until end of file, and compares kind, text, value, line and
 * byte range. The fixture's recorder collects the error messages, so a test can check both what
 * was reported and that nothing was. Three tables feed parameterized tests for good tokens,
 * scanning errors and failed Expect calls; the remaining tests cover push-back, reader errors,
 * block boundaries, opening and closing, and reading from memory. A file must be opened before
 * Message is used, because the expected text starts with its path.
 */
#include "lang/SessionFile.h"

#include <stdlib.h>
#include <unistd.h>

#include <cmath>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "support/MessageRecorder.h"

namespace {

// Gives each test its own directory, recorder and reader. m_recorder is declared before m_file, so
// it is constructed first and outlives the reader.
class SessionFileTest : public ::testing::Test {
protected:
    void SetUp() override {
        // mkdtemp overwrites the six X characters in place, so this has to be a writable array and
        // not a pointer to a literal.
        char dirTemplate[] = "/tmp/mervox-lexer-XXXXXX";
        ASSERT_NE(mkdtemp(dirTemplate), nullptr);
        m_dir = dirTemplate;
    }
    void TearDown() override {
        // The reader lets go of its file before the directory that holds it is deleted.
        m_file.Close();
        std::filesystem::remove_all(m_dir);
    }

    // Binary mode and the explicit size keep CR, LF and NUL bytes exactly as given. The stream is
    // closed by its destructor on return, so the bytes are in the file before the caller opens it.
    // A second call in one test replaces the earlier content.
    std::string Write(const std::string& content) {
        std::string path = m_dir + "/test.mvl";
        std::ofstream out(path, std::ios::binary | std::ios::trunc);
        out.write(content.data(), static_cast<std::streamsize>(content.size()));
        return path;
    }
    // Has to return void, because ASSERT_TRUE leaves the function with a plain return. It stores
    // the path that Message later puts in front of the expected error.
    void OpenWith(const std::string& content) {
        m_path = Write(content);
        ASSERT_TRUE(m_file.Open(m_path));
    }
    std::string Message(int line, const std::string& text) const {
        return m_path + ", line " + std::to_string(line) + ": " + text;
    }

    std::string m_dir;
    std::string m_path;
    CMessageRecorder m_recorder;
    CSessionFile m_file;
};

struct Token {
    int kind;
    std::string text;
    // NaN stands for "not given" because 0 is a real expectation: "0x10" starts with an integer of
    // value 0. NaN compares unequal even to itself, hence the std::isnan tests in the loop.
    double value = NAN;  // checked for integers and floats when given
};

// The name becomes the last part of the test's name, so it must be unique within the table and
// made of letters and digits.
struct TokenCase {
    const char* name;
    std::string input;
    std::vector<Token> tokens;  // followed by end of file
};

// GoogleTest finds this through argument-dependent lookup, so it must stay in the namespace of
// TokenCase. Without it a failure would print the parameter as raw bytes.
void PrintTo(const TokenCase& c, std::ostream* os) {
    *os << c.name;
}

class SessionFileTokens : public SessionFileTest,
                          public ::testing::WithParamInterface<TokenCase> {};

// Runs one input through NextToken. A wrong kind stops the test, since the tokens after it would
// no longer line up; a wrong text or value is noted and the scan goes on. The last call must give
// end of file without any message.
TEST_P(SessionFileTokens, ScansTheExpectedTokensThenEndOfFile) {
    const TokenCase& c = GetParam();
    OpenWith(c.input);
    for (const Token& expected : c.tokens) {
        ASSERT_EQ(m_file.NextToken(), expected.kind) << "before " << expected.text;
        EXPECT_EQ(std::string(m_file.TokenText()), expected.text);
        if (!std::isnan(expected.value) && expected.kind == TOK_INTEGER) {
            EXPECT_EQ(m_file.IntValue(), static_cast<int32_t>(expected.value));
        }
        if (!std::isnan(expected.value) && expected.kind == TOK_FLOAT) {
            EXPECT_DOUBLE_EQ(m_file.FloatValue(), expected.value);
        }
    }
    EXPECT_EQ(m_file.NextToken(), TOK_EOF);
    // The streamed part is evaluated only when the check fails, so front() is not called on an
    // empty vector.
    EXPECT_TRUE(m_recorder.m_messages.empty()) << m_recorder.m_messages.front();
}

// 200 characters is the longest token accepted; the error table holds the matching cases of 201.
const std::string k200(200, 'a');
// With a minus in front this makes 201 characters and must fail, so the sign counts towards the
// limit. The token table gives no value for it, as the number is far beyond 32 bits.
const std::string kDigits200(200, '7');

// Cases that are easy to break: 4294967297 is 2^32 + 1 and wraps to 1; a lone minus is an integer
// of value 0; "1e5" splits into 1 and the keyword e5, as there is no exponent form. "-.5" is a
// float although ".5" is an error in the table further down. The NUL case passes its length, 3,
// because a string built from the bare literal would stop at the NUL; there end of file comes
// between two keywords, so that kind alone does not mean reading is over.
INSTANTIATE_TEST_SUITE_P(
    Forms, SessionFileTokens,
    ::testing::Values(
        TokenCase{"KeywordThenBrace", "abc{", {{TOK_KEYWORD, "abc"}, {TOK_LBRACE, "{"}}},
        TokenCase{"IntegerThenSemicolon", "12;", {{TOK_INTEGER, "12", 12}, {TOK_SEMICOLON, ";"}}},
        TokenCase{"Punctuation",
                  "{ }\t;\r\n,=",
                  {{TOK_LBRACE, "{"},
                   {TOK_RBRACE, "}"},
                   {TOK_SEMICOLON, ";"},
                   {TOK_COMMA, ","},
                   {TOK_EQUALS, "="}}},
        TokenCase{"IdentifierWithDigitsAndUnderscore",
                  "a_1 B2_",
                  {{TOK_KEYWORD, "a_1"}, {TOK_KEYWORD, "B2_"}}},
        TokenCase{"IdentifierOf200Chars", k200, {{TOK_KEYWORD, k200}}},
        TokenCase{"FloatWithoutFraction", "5.", {{TOK_FLOAT, "5.", 5.0}}},
        TokenCase{"NegativeFloatWithoutIntegerPart", "-.5", {{TOK_FLOAT, "-.5", -0.5}}},
        TokenCase{"Float", "3.25,", {{TOK_FLOAT, "3.25", 3.25}, {TOK_COMMA, ","}}},
        TokenCase{"ExponentIsAKeyword", "1e5", {{TOK_INTEGER, "1", 1}, {TOK_KEYWORD, "e5"}}},
        TokenCase{"HexIsZeroThenKeyword", "0x10", {{TOK_INTEGER, "0", 0}, {TOK_KEYWORD, "x10"}}},
        TokenCase{"MinusAloneIsZero", "- 5", {{TOK_INTEGER, "-", 0}, {TOK_INTEGER, "5", 5}}},
        TokenCase{"NegativeInteger", "-12", {{TOK_INTEGER, "-12", -12}}},
        TokenCase{"IntegerWrapsModulo2To32", "4294967297", {{TOK_INTEGER, "4294967297", 1}}},
        TokenCase{"SmallestInteger", "-2147483648", {{TOK_INTEGER, "-2147483648", -2147483648.0}}},
        TokenCase{"NumberOf200Chars", kDigits200, {{TOK_INTEGER, kDigits200}}},
        TokenCase{"NegativeNumberOf200Chars",
                  "-" + std::string(199, '1'),
                  {{TOK_INTEGER, "-" + std::string(199, '1')}}},
        TokenCase{"EscapedQuote", "\"a\\\"b\"", {{TOK_STRING, "a\"b"}}},
        TokenCase{"EscapedBackslash", "\"a\\\\\"", {{TOK_STRING, "a\\"}}},
        TokenCase{"EscapedLineEndStays", "\"a\\\nb\"", {{TOK_STRING, "a\nb"}}},
        TokenCase{"EscapeOfAnyOtherCharIsLiteral", "\"\\n\\t\"", {{TOK_STRING, "nt"}}},
        TokenCase{"EmptyString", "\"\"", {{TOK_STRING, ""}}},
        TokenCase{"StringOver3Lines", "\"a\nb\r\nc\"", {{TOK_STRING, "a\nb\r\nc"}}},
        TokenCase{"StringOf200Chars", "\"" + k200 + "\"", {{TOK_STRING, k200}}},
        TokenCase{"HighBytesInsideAString", "\"\xE9\x80\xFF\"", {{TOK_STRING, "\xE9\x80\xFF"}}},
        TokenCase{"SlashesInsideAString", "\"//x\"", {{TOK_STRING, "//x"}}},
        TokenCase{"CommentToLineEnd", "x // { ; \"\ny", {{TOK_KEYWORD, "x"}, {TOK_KEYWORD, "y"}}},
        TokenCase{"CommentEndsAtCR", "x //c\ry", {{TOK_KEYWORD, "x"}, {TOK_KEYWORD, "y"}}},
        TokenCase{"CommentAtEndOfFileWithoutLineEnd", "x //", {{TOK_KEYWORD, "x"}}},
        TokenCase{"NulByteIsEndOfFileThenScanningGoesOn",
                  std::string("a\0b", 3),
                  {{TOK_KEYWORD, "a"}, {TOK_EOF, ""}, {TOK_KEYWORD, "b"}}},
        TokenCase{"EmptyFile", "", {}}),
    [](const ::testing::TestParamInfo<TokenCase>& test) { return test.param.name; });

// For errors inside a string, line is that of the opening quote, not the line where scanning gave
// up.
struct ErrorCase {
    const char* name;
    std::string input;
    int line;
    std::string message;
    int tokensBefore;  // tokens that scan fine before the error
};

void PrintTo(const ErrorCase& c, std::ostream* os) {
    *os << c.name;
}

class SessionFileErrors : public SessionFileTest,
                          public ::testing::WithParamInterface<ErrorCase> {};

// After an error the reader stays at its end: the failing call returns end of file, and so do the
// three calls after it, although input may remain. Comparing the whole vector proves there is
// exactly one message, and the size check at the end proves the later calls added none.
TEST_P(SessionFileErrors, ReportsWithLineAndEveryFollowingTokenIsEndOfFile) {
    const ErrorCase& c = GetParam();
    OpenWith(c.input);
    for (int i = 0; i < c.tokensBefore; ++i) {
        ASSERT_NE(m_file.NextToken(), TOK_EOF);
    }
    EXPECT_EQ(m_file.NextToken(), TOK_EOF);
    ASSERT_EQ(m_recorder.m_messages, std::vector<std::string>{Message(c.line, c.message)});
    EXPECT_TRUE(m_file.AtEnd());
    for (int i = 0; i < 3; ++i) {
        EXPECT_EQ(m_file.NextToken(), TOK_EOF);
    }
    EXPECT_EQ(m_recorder.m_messages.size(), 1u);
}

INSTANTIATE_TEST_SUITE_P(
    Messages, SessionFileErrors,
    ::testing::Values(
        ErrorCase{"LeadingDot", ".5", 1, "unknown character 0x2e", 0},
        ErrorCase{"LoneSlashDropsTheCharAfterIt", "/x", 1, "unknown character 0x2f", 0},
        ErrorCase{"LoneSlashBeforeLineEndKeepsItsLine", "a\n/\nb", 2, "unknown character 0x2f", 1},
        ErrorCase{"Plus", "+5", 1, "unknown character 0x2b", 0},
        ErrorCase{"Underscore", "_a", 1, "unknown character 0x5f", 0},
        ErrorCase{"ByteE9", "ok \xE9", 1, "unknown character 0xe9", 1},
        ErrorCase{"Byte80", "\x80", 1, "unknown character 0x80", 0},
        ErrorCase{"ByteFF", "\xFF", 1, "unknown character 0xff", 0},
        ErrorCase{"ControlByteOnLine3", "a\n\nb \x01", 3, "unknown character 0x1", 2},
        ErrorCase{"CROnlyLineEndsStayOnLine1", "a\r\rb\r?", 1, "unknown character 0x3f", 2},
        ErrorCase{"LineEndAfterKeywordCountsOnce", "a\n?", 2, "unknown character 0x3f", 1},
        ErrorCase{"IdentifierOf201Chars", std::string(201, 'b'), 1,
                  "identifier too long (>200 chars)", 0},
        ErrorCase{"StringOf201CharsReportsLineOfQuote",
                  "x\n\"" + std::string(100, 'a') + "\n\n" + std::string(99, 'b') + "\"", 2,
                  "string too long (>200 chars)", 1},
        ErrorCase{"BackslashAsThe201stChar", "\"" + k200 + "\\a\"", 1,
                  "string too long (>200 chars)", 0},
        ErrorCase{"UnterminatedStringOverThreeLines", "x\n\"a\nb\nc", 2, "unterminated string", 1},
        ErrorCase{"BackslashAtEndOfFile", "\"abc\\", 1, "unterminated string", 0},
        ErrorCase{"NulByteInsideAString", std::string("\"ab\0cd\"", 7), 1, "unterminated string",
                  0},
        ErrorCase{"IntegerOf201Chars", std::string(201, '9'), 1, "number too long (>200 chars)", 0},
        ErrorCase{"NegativeIntegerOf201Chars", "-" + kDigits200, 1, "number too long (>200 chars)",
                  0},
        ErrorCase{"FloatOf201Chars", "1." + std::string(199, '0'), 1,
                  "number too long (>200 chars)", 0}),
    [](const ::testing::TestParamInfo<ErrorCase>& test) { return test.param.name; });

// One failed Expect call: expected is the kind asked for, while input starts with a token of
// another kind or is empty.
struct MissingCase {
    const char* name;
    std::string input;
    int expected;
    std::string message;
};

void PrintTo(const MissingCase& c, std::ostream* os) {
    *os << c.name;
}

class SessionFileMissing : public SessionFileTest,
                           public ::testing::WithParamInterface<MissingCase> {};

// A failed Expect is an error like those of the scanner: it reports once and ends the reading, so
// the next token is end of file. The line is fixed at 1 because no input here contains a line end.
TEST_P(SessionFileMissing, NamesTheExpectedKindAndTheTokenFound) {
    const MissingCase& c = GetParam();
    OpenWith(c.input);
    EXPECT_FALSE(m_file.Expect(c.expected));
    EXPECT_EQ(m_recorder.m_messages, std::vector<std::string>{Message(1, c.message)});
    EXPECT_EQ(m_file.NextToken(), TOK_EOF);
}

// The found token is described by its own text if it is a keyword, by its character if it is
// punctuation, and by its kind alone if it is a string or number. A quoted "7" therefore does not
// satisfy a request for an integer, nor a bare 7 one for a string.
INSTANTIATE_TEST_SUITE_P(
    Messages, SessionFileMissing,
    ::testing::Values(
        MissingCase{"KeywordShowsItsText", "nickName", TOK_SEMICOLON, "missing ; before nickName"},
        MissingCase{"EndOfFile", "", TOK_RBRACE, "missing } before end of file"},
        MissingCase{"Float", "1.5", TOK_SEMICOLON, "missing ; before float"},
        MissingCase{"Equals", "=", TOK_SEMICOLON, "missing ; before ="},
        MissingCase{"StringForInteger", "\"7\"", TOK_INTEGER, "missing integer before string"},
        MissingCase{"IntegerForString", "7", TOK_STRING, "missing string before integer"},
        MissingCase{"KeywordForBrace", "{", TOK_KEYWORD, "missing keyword before {"},
        MissingCase{"CommaForBrace", "}", TOK_COMMA, "missing , before }"}),
    [](const ::testing::TestParamInfo<MissingCase>& test) { return test.param.name; });

// Push-back hands out the current token once more, and Expect takes it just as NextToken does. The
// text "abc" and the value 12 must survive it, and the token after it must not be skipped.
TEST_F(SessionFileTest, PushedBackTokenComesAgainWithItsTextThenScanningGoesOn) {
    OpenWith("abc 12 ;");
    ASSERT_EQ(m_file.NextToken(), TOK_KEYWORD);
    m_file.PushBackToken();
    EXPECT_EQ(m_file.NextToken(), TOK_KEYWORD);
    EXPECT_STREQ(m_file.TokenText(), "abc");
    EXPECT_TRUE(m_file.IsKeyword("abc"));
    EXPECT_EQ(m_file.NextToken(), TOK_INTEGER);
    EXPECT_EQ(m_file.IntValue(), 12);
    m_file.PushBackToken();
    EXPECT_TRUE(m_file.Expect(TOK_INTEGER));
    EXPECT_EQ(m_file.IntValue(), 12);
    EXPECT_TRUE(m_file.Expect(TOK_SEMICOLON));
    EXPECT_EQ(m_file.NextToken(), TOK_EOF);
    EXPECT_TRUE(m_recorder.m_messages.empty());
}

// The whole word must match, case included, so neither "session" nor the prefix "Sess" will do.
// The last check has the same text in quotes: the kind decides as well as the text.
TEST_F(SessionFileTest, IsKeywordIsExactAndOnlyForKeywords) {
    OpenWith("Session \"Session\"");
    ASSERT_EQ(m_file.NextToken(), TOK_KEYWORD);
    EXPECT_TRUE(m_file.IsKeyword("Session"));
    EXPECT_FALSE(m_file.IsKeyword("session"));
    EXPECT_FALSE(m_file.IsKeyword("Sess"));
    ASSERT_EQ(m_file.NextToken(), TOK_STRING);
    EXPECT_FALSE(m_file.IsKeyword("Session"));
}

TEST_F(SessionFileTest, ReadersOwnErrorEndsTheReadEvenWithATokenPushedBack) {
    OpenWith("\n  abc def");
    ASSERT_EQ(m_file.NextToken(), TOK_KEYWORD);
    m_file.PushBackToken();
    m_file.ReportError("bad party ID");
    EXPECT_EQ(m_recorder.m_messages, std::vector<std::string>{Message(2, "bad party ID")});
    EXPECT_TRUE(m_file.AtEnd());
    EXPECT_EQ(m_file.NextToken(), TOK_EOF);
    EXPECT_EQ(m_file.NextToken(), TOK_EOF);
}

TEST_F(SessionFileTest, TokensAcrossManyReadBlocksKeepTextAndLines) {
    // Tokens of varying length, so that block boundaries fall inside tokens and strings.
    std::string content;
    // Record i takes one line and holds a string of 1 + i % 37 characters, from 1 to 37, so the
    // records drift against any fixed block size.
    for (int i = 0; i < 300; ++i) {
        content += "key" + std::to_string(i) + " \"s" + std::string(i % 37, 'x') + "\" " +
                   std::to_string(i * 7) + ";\n";
    }
    content += "?";
    OpenWith(content);
    for (int i = 0; i < 300; ++i) {
        ASSERT_EQ(m_file.NextToken(), TOK_KEYWORD);
        ASSERT_EQ(std::string(m_file.TokenText()), "key" + std::to_string(i));
        ASSERT_EQ(m_file.Line(), i + 1);
        ASSERT_EQ(m_file.NextToken(), TOK_STRING);
        ASSERT_EQ(std::string(m_file.TokenText()), "s" + std::string(i % 37, 'x'));
        ASSERT_EQ(m_file.NextToken(), TOK_INTEGER);
        ASSERT_EQ(m_file.IntValue(), i * 7);
        ASSERT_EQ(m_file.NextToken(), TOK_SEMICOLON);
    }
    EXPECT_EQ(m_file.NextToken(), TOK_EOF);
    EXPECT_EQ(m_recorder.m_messages,
              std::vector<std::string>{Message(301, "unknown character 0x3f")});
}

TEST_F(SessionFileTest, LifecycleOfOpenAndClose) {
    EXPECT_TRUE(m_file.AtEnd());
    EXPECT_EQ(m_file.Line(), 0);
    EXPECT_FALSE(m_file.Open(m_dir + "/missing.mvl"));
    EXPECT_TRUE(m_file.AtEnd());
    EXPECT_EQ(m_file.Line(), 0);
    EXPECT_EQ(m_file.NextToken(), TOK_EOF);

    OpenWith("a b");
    EXPECT_FALSE(m_file.AtEnd());
    EXPECT_EQ(m_file.Line(), 1);
    EXPECT_EQ(m_file.FileName(), m_path);
    ASSERT_EQ(m_file.NextToken(), TOK_KEYWORD);
    m_file.PushBackToken();  // Close drops it with everything else
    m_file.Close();
    EXPECT_TRUE(m_file.AtEnd());
    EXPECT_EQ(m_file.Line(), 0);
    EXPECT_EQ(m_file.FileName(), "");
    EXPECT_EQ(m_file.NextToken(), TOK_EOF);
    EXPECT_TRUE(m_recorder.m_messages.empty());
}

TEST_F(SessionFileTest, EmptyFileIsAtEndAfterTheFirstToken) {
    OpenWith("");
    EXPECT_EQ(m_file.NextToken(), TOK_EOF);
    EXPECT_TRUE(m_file.AtEnd());
}

// A text read from memory reads exactly as a file of the same bytes (tokens, values, lines, the
// error and where reading ends), and each token's byte range holds that token and nothing else:
// scanned alone, the range gives the same token again.
TEST_F(SessionFileTest, TextInMemoryReadsAsTheFileAndEachTokenKnowsItsBytes) {
    // The inputs with NUL bytes carry an explicit length, 40 and 4, so that the text behind the
    // NUL is kept and has to be scanned as well.
    const std::string inputs[] = {
        "Avatar {\r\n  partyID {0, -12, 5}; // c \"{\n  nickName \"a\\\"b\\\\\";\n};\n",
        std::string("x // note\0Avatar { partyID {0, 1, 1}; };", 40),
        std::string("a\0\0b", 4),
        "1e5 0x10 - 5 5. -.5 abc{12;",
        "\"two\nlines\" z",
        std::string(150, ' ') + "\"" + std::string(120, 'q') + "\" " + std::string(190, 'w') + ";",
        "ok _",
        "x\n\"never closed",
        "a //",
        "",
    };
    for (const std::string& input : inputs) {
        SCOPED_TRACE(input);
        // The recorder collects over the whole test, so it is emptied to leave just the messages
        // of this input for the comparison at the end.
        m_recorder.m_messages.clear();
        OpenWith(input);
        CSessionFile memory;
        // Keeps this reader's errors out of the recorder, so a message found there comes from the
        // file reader. The error itself stays available through FirstError and FirstErrorLine.
        memory.SetShowErrors(false);
        memory.OpenText("text", input);
        // The loop ends on AtEnd and not on the end-of-file kind, which a NUL byte also yields in
        // mid-text. The guard stops it if the readers never reach their end.
        for (int guard = 0; guard < 100; ++guard) {
            const int kind = m_file.NextToken();
            ASSERT_EQ(memory.NextToken(), kind);
            EXPECT_EQ(std::string(memory.TokenText()), m_file.TokenText());
            if (kind == TOK_INTEGER) {
                EXPECT_EQ(memory.IntValue(), m_file.IntValue());
            }
            EXPECT_EQ(memory.Line(), m_file.Line());
            ASSERT_EQ(memory.AtEnd(), m_file.AtEnd());
            ASSERT_LE(memory.TokenBegin(), memory.TokenEnd());
            ASSERT_LE(memory.TokenEnd(), input.size());
            if (kind != TOK_EOF) {
                // Had the range taken in part of a neighbouring token, this second reader would
                // find something more before end of file; had it been cut short, the kind or text
                // would differ.
                CSessionFile alone;
                alone.OpenText("alone", input.substr(memory.TokenBegin(),
                                                     memory.TokenEnd() - memory.TokenBegin()));
                EXPECT_EQ(alone.NextToken(), kind);
                EXPECT_EQ(std::string(alone.TokenText()), memory.TokenText());
                EXPECT_EQ(alone.NextToken(), TOK_EOF);
                EXPECT_TRUE(alone.AtEnd());
            } else if (!memory.AtEnd()) {
                // A NUL byte's end of file is that byte.
                EXPECT_EQ(memory.TokenEnd(), memory.TokenBegin() + 1);
                EXPECT_EQ(input[memory.TokenBegin()], '\0');
            }
            if (m_file.AtEnd()) {
                break;
            }
        }
        // The memory reader showed nothing and kept the error the file reader showed.
        if (m_recorder.m_messages.empty()) {
            EXPECT_FALSE(memory.HasError());
        } else {
            // FirstError holds the bare text without name or line. Message adds the file's path,
            // which makes the two comparable although the memory reader was opened under the name
            // "text".
            ASSERT_EQ(m_recorder.m_messages.size(), 1u);
            EXPECT_EQ(m_recorder.m_messages[0],
                      Message(memory.FirstErrorLine(), memory.FirstError()));
        }
    }
}

TEST_F(SessionFileTest, TokenRangesAreTheBytesTheTokensCameFrom) {
    // The 21 bytes are traced below as half-open ranges. The string covers bytes 4 to 8, five
    // bytes with quotes and backslash for a text of two characters. The NUL at 13 is an end of
    // file one byte long, the comment and blanks from 14 to 19 belong to no token, and the real
    // end is the empty range 21 to 21.
    const std::string input = std::string("ab{ \"q\\\"\" -7;\0// c\n 5", 21);
    const struct {
        int kind;
        size_t begin;
        size_t end;
    } expected[] = {
        {TOK_KEYWORD, 0, 2},     {TOK_LBRACE, 2, 3}, {TOK_STRING, 4, 9},    {TOK_INTEGER, 10, 12},
        {TOK_SEMICOLON, 12, 13}, {TOK_EOF, 13, 14},  {TOK_INTEGER, 20, 21}, {TOK_EOF, 21, 21},
    };
    CSessionFile memory;
    memory.OpenText("text", input);
    for (const auto& token : expected) {
        EXPECT_EQ(memory.NextToken(), token.kind);
        EXPECT_EQ(memory.TokenBegin(), token.begin) << memory.TokenText();
        EXPECT_EQ(memory.TokenEnd(), token.end) << memory.TokenText();
    }
    EXPECT_TRUE(memory.AtEnd());
    EXPECT_TRUE(m_recorder.m_messages.empty());
}

}  // namespace
