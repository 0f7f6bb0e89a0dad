// CAvatar: the party that stands for a user in a session (kind 2, not persistent). Peers see it and
// hold a mirror of it; the user's modules send through it. Its description is the party description
// followed by an avatar trailer. Ownership: owned by its session, like every party. Threading: main
// thread only.
#pragma once

#include "session/Party.h"

class CAvatar : public CParty {
public:
    CAvatar();
    ~CAvatar() override;

    static constexpr int kTrailerLength = 8;  // written; a reader skips any multiple of 8 >= 8

    int16_t GetDescriptionSize() override;
    int16_t WriteDescription(PacketHeader* packet, int offset) override;
    int16_t ReadDescription(const PacketHeader* packet, int offset) override;
};
