// ParseBlockText: reads a party's block from text as the session loader does, for the tests of a
// party's statements. The text goes into a file of the test's home; the caller owns the home and
// the party. Threading: the test's main thread only.
#pragma once

#include <string>

#include "session/Party.h"
#include "support/TestHome.h"

// Writes "kind {body};" to block.mvl in the home, reads the kind keyword, then has the party parse
// the block. Stores the file's path in *path (for the messages that name it) and returns what
// ParseBlock returns; the test fails when the file cannot be opened or does not start with a
// keyword.
bool ParseBlockText(const CTestHome& home, CParty& party, const std::string& kind,
                    const std::string& body, std::string* path);
