#include "modules/Avatar.h"

#include "net/Packet.h"

CAvatar::CAvatar() {
    SetKind(kKindAvatar);
    SetPersistent(false);
}

CAvatar::~CAvatar() = default;

int16_t CAvatar::GetDescriptionSize() {
    int16_t size = CParty::GetDescriptionSize();
    return size < 0 ? size : static_cast<int16_t>(size + kTrailerLength);
}

int16_t CAvatar::WriteDescription(PacketHeader* packet, int offset) {
    int16_t size = GetDescriptionSize();
    if (size < 0 || offset < 0 || offset + size > GetLength(packet)) {
        return -1;  // no room for the description and its trailer
    }
    int16_t baseLength = CParty::WriteDescription(packet, offset);
    if (baseLength < 0) {
        return -1;
    }
    // The trailer: its length, then six unused bytes (the block is zeroed; written again here so
    // that a reused packet carries zeros too).
    int trailer = offset + baseLength;
    WriteU16(packet, trailer, kTrailerLength);
    for (int i = 2; i < kTrailerLength; ++i) {
        PacketBytes(packet)[trailer + i] = 0;
    }
    return static_cast<int16_t>(baseLength + kTrailerLength);
}

int16_t CAvatar::ReadDescription(const PacketHeader* packet, int offset) {
    int16_t baseLength = CParty::ReadDescription(packet, offset);
    if (baseLength < 0) {
        return -1;
    }
    // The whole trailer must lie inside the packet, its length a multiple of 8 of at least 8; the
    // sum must also fit the 16-bit result, which a caller would otherwise read as a failure.
    int trailer = offset + baseLength;
    uint16_t trailerLength = 0;
    if (!ReadU16(packet, trailer, trailerLength) || trailerLength < kTrailerLength ||
        trailerLength % 8 != 0 || trailer + trailerLength > GetLength(packet) ||
        baseLength + trailerLength > 0x7FFF) {
        return -1;
    }
    return static_cast<int16_t>(baseLength + trailerLength);
}
