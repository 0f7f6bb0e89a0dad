/*
 * Turns a kind code into a new party object and registers that function with CParty, so that other
 * layers create parties without naming their classes.
 */
#include "parties/PartyFactory.h"

#include <new>

#include "modules/Avatar.h"
#include "modules/ListUsers.h"
#include "modules/TextIO.h"
#include "session/Party.h"
#include "speech/SpeechIO.h"

CParty* MakePartyOfKind(uint16_t kind) {
    switch (kind) {
        case kKindAvatar:
            return new (std::nothrow) CAvatar;
        case kKindTextIO:
            return new (std::nothrow) CTextIO;
        case kKindListUsers:
            return new (std::nothrow) CListUsers;
        case kKindSpeechIO:
            return new (std::nothrow) CSpeechIO;
        // A kind without a case here cannot be created.
        default:
            return nullptr;
    }
}

void InstallPartyFactory() {
    CParty::SetMaker(&MakePartyOfKind);
}
