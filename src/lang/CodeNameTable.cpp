/*
 * Linear searches of a table, from code to name and back, each stopping at the pair whose code is
 * 0; a table without it would be read past its end.
 */
#include "lang/CodeNameTable.h"

#include <cstring>

const char* NameForCode(int code, const CodeName* table) {
    for (const CodeName* entry = table; entry->code != 0; ++entry) {
        if (entry->code == code) {
            return entry->name;
        }
    }
    return nullptr;
}

int CodeForName(const char* name, const CodeName* table) {
    if (name == nullptr) {
        return 0;
    }
    for (const CodeName* entry = table; entry->code != 0; ++entry) {
        if (std::strcmp(entry->name, name) == 0) {
            return entry->code;
        }
    }
    return 0;
}
