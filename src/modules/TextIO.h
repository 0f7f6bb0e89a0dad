// CTextIO: the text module (kind 6, persistent): a transcript of the session's text lines and a
// line to type into. Ownership: owned by its session, like every party. Threading: main thread
// only.
#pragma once

#include "session/Party.h"

class CTextIO : public CParty {
public:
    CTextIO();
    ~CTextIO() override;
};
