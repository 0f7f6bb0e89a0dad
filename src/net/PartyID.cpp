/*
 * Makes and tests ids by address, stamp and serial alone; the spare words start at zero and are
 * ignored in comparisons.
 */
#include "net/PartyID.h"

#include <arpa/inet.h>

#include <ctime>

PartyID NullPartyID() {
    PartyID id{};
    id.hostAddr = kUnknownHostAddr;
    return id;
}

bool IsNull(const PartyID& id) {
    return id.hostAddr == kUnknownHostAddr && id.stamp == 0 && id.serial == 0;
}

bool SameID(const PartyID& a, const PartyID& b) {
    return a.hostAddr == b.hostAddr && a.stamp == b.stamp && a.serial == b.serial;
}

void FillHostAddress(PartyID& id, uint32_t addr) {
    // The null id is left out, since an address would stop it testing as null.
    if (id.hostAddr == kUnknownHostAddr && !IsNull(id)) {
        id.hostAddr = addr;
    }
}

PartyID MakeID(uint32_t addr) {
    PartyID id{};
    id.hostAddr = addr;
    id.stamp = htonl(static_cast<uint32_t>(std::time(nullptr)));
    id.serial = htonl(1u);
    return id;
}
