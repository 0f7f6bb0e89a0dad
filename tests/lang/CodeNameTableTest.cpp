/*
 * Checks the two lookups over tables of code and name pairs, one from code to name and one from
 * name to code. A failed lookup gives a null name or the code 0, and the pair with code 0 closes a
 * table.
 */
#include "lang/CodeNameTable.h"

#include <gtest/gtest.h>

#include "lang/SessionFile.h"

namespace {

// A table with a repeated code and a repeated name, to pin "the first pair" of both lookups.
const CodeName kSample[] = {
    {2, "Avatar"}, {6, "TextIO"}, {2, "Second"}, {7, "TextIO"}, {0, "<none>"},
};

}  // namespace

TEST(CodeNameTable, TokenKindNamesInOrder) {
    const char* names[] = {"end of file", "integer", "float", "string", "keyword",
                           "{",           "}",       ";",     ",",      "="};
    // Codes start at 1 and the array at 0, hence the shift by one.
    for (int code = 1; code <= 10; ++code) {
        EXPECT_STREQ(NameForCode(code, kTokenKindNames), names[code - 1]);
        EXPECT_EQ(CodeForName(names[code - 1], kTokenKindNames), code);
    }
}

TEST(CodeNameTable, EndingPairIsNeverMatched) {
    EXPECT_EQ(NameForCode(0, kTokenKindNames), nullptr);
    // 11 is one past the last token kind.
    EXPECT_EQ(NameForCode(11, kTokenKindNames), nullptr);
    EXPECT_EQ(CodeForName("<none>", kTokenKindNames), 0);
    EXPECT_EQ(CodeForName("<none>", kSample), 0);
}

TEST(CodeNameTable, FirstPairWinsAndNamesCompareExactly) {
    EXPECT_STREQ(NameForCode(2, kSample), "Avatar");
    // "TextIO" stands at 6 and again at 7; the earlier row answers.
    EXPECT_EQ(CodeForName("TextIO", kSample), 6);
    EXPECT_EQ(CodeForName("avatar", kSample), 0);
    EXPECT_EQ(CodeForName("Avatar ", kSample), 0);
    EXPECT_EQ(CodeForName("Ava", kSample), 0);
    EXPECT_EQ(CodeForName("", kSample), 0);
    EXPECT_EQ(NameForCode(3, kSample), nullptr);
}
