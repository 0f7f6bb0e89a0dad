// CListUsers: the user list module (kind 8, persistent): the nicknames of the avatars present.
// Ownership: owned by its session, like every party. Threading: main thread only.
#pragma once

#include "session/Party.h"

class CListUsers : public CParty {
public:
    CListUsers();
    ~CListUsers() override;
};
