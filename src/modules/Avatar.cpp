#include "modules/Avatar.h"

CAvatar::CAvatar() {
    m_kind = kKindAvatar;
    m_isPersistent = false;
}

CAvatar::~CAvatar() = default;

int16_t CAvatar::GetDescriptionSize() {
    return CParty::GetDescriptionSize() + kTrailerLength;
}

int16_t CAvatar::WriteDescription(PacketHeader* packet, int offset) {
    return CParty::WriteDescription(packet, offset);
}

int16_t CAvatar::ReadDescription(const PacketHeader* packet, int offset) {
    return CParty::ReadDescription(packet, offset);
}
