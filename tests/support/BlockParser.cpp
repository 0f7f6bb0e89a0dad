/*
 * Turns a kind and a body into a one-block file and gives it to the party's parser with the
 * keyword already consumed.
 */
#include "support/BlockParser.h"

#include <gtest/gtest.h>

#include "lang/SessionFile.h"

bool ParseBlockText(const CTestHome& home, CParty& party, const std::string& kind,
                    const std::string& body, std::string* path) {
    home.WriteFile("block.mvl", kind + " {" + body + "};\n");
    *path = home.Path() + "/block.mvl";
    CSessionFile file;
    if (!file.Open(*path)) {
        ADD_FAILURE() << "cannot open " << *path;
        return false;
    }
    // A mismatch fails the test, yet the parse below still runs.
    EXPECT_EQ(file.NextToken(), TOK_KEYWORD);
    return party.ParseBlock(file);
}
