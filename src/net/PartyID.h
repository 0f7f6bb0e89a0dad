// PartyID: the 20-byte identifier of the program, of sessions and of parties.
// A plain record copied whole; compared on its first three words. Words hold network-order
// values exactly as they travel in packets and party descriptions.
// A value: whoever holds one owns its copy. Threading: main thread.
#pragma once

#include <cstdint>

struct PartyID {
    uint32_t hostAddr;  // IPv4 address of the owner, network order; 0xFFFFFFFF while unknown
    uint32_t stamp;     // network order
    uint32_t serial;    // network order
    uint32_t spare[2];  // copied along, never compared or interpreted
};
static_assert(sizeof(PartyID) == 20, "PartyID travels as 20 bytes");

constexpr uint32_t kUnknownHostAddr = 0xFFFFFFFFu;

// The null id: unknown address, stamp and serial 0, spare words 0.
PartyID NullPartyID();

bool IsNull(const PartyID& id);
bool SameID(const PartyID& a, const PartyID& b);

// Gives addr (network order) to an id that is not null and has no address yet.
void FillHostAddress(PartyID& id, uint32_t addr);

// The run-time form: (addr, current time in seconds in network order, 1 in network order).
PartyID MakeID(uint32_t addr);
