#include "parties/PartyFactory.h"

#include <memory>

#include "modules/Avatar.h"
#include "modules/ListUsers.h"
#include "modules/TextIO.h"
#include "session/Party.h"
#include "speech/SpeechIO.h"

std::unique_ptr<CParty> MakePartyOfKind(uint16_t kind) {
    switch (kind) {
        case kKindAvatar:
            return std::make_unique<CAvatar>();
        case kKindTextIO:
            return std::make_unique<CTextIO>();
        case kKindListUsers:
            return std::make_unique<CListUsers>();
        case kKindSpeechIO:
            return std::make_unique<CSpeechIO>();
        default:
            return nullptr;
    }
}

void InstallPartyFactory() {
    CParty::SetMaker(&MakePartyOfKind);
}
