// Code/name tables: arrays of (code, name) pairs ended by the pair (0, "<none>"). Used for the
// lexer's token kinds and for the party kinds. The tables are constant data; nothing is owned.
// Threading: main thread only (the lookups themselves hold no state).
#pragma once

struct CodeName {
    int code;
    const char* name;
};

// The name of the first pair with this code, or null when the code is absent. The ending pair is
// never matched, so code 0 always gives null.
const char* NameForCode(int code, const CodeName* table);

// The code of the first pair whose name equals name byte for byte (case-sensitive); 0 when absent.
int CodeForName(const char* name, const CodeName* table);
