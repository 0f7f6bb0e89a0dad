#include "modules/ListUsers.h"

CListUsers::CListUsers() {
    m_kind = kKindListUsers;
    m_isPersistent = true;
}

CListUsers::~CListUsers() = default;
