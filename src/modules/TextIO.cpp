#include "modules/TextIO.h"

CTextIO::CTextIO() {
    m_kind = kKindTextIO;
    m_isPersistent = true;
}

CTextIO::~CTextIO() = default;
