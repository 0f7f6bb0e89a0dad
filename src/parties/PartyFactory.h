// The party factory: the one place that knows the class of every party kind (the avatar, the
// text window, the user list, the speech module). It sits above the modules and the speech layer,
// which the session layer cannot name; every program (and every test program) installs it once
// at start, before a session loads a file or reads an announcement, and each session then makes
// its parties through CParty::CreateParty. Threading: main thread only.
#pragma once

#include <cstdint>
#include <memory>

class CParty;

// A new party of the class for that kind code; null for an unknown code.
std::unique_ptr<CParty> MakePartyOfKind(uint16_t kind);

// Makes MakePartyOfKind the maker behind CParty::CreateParty.
void InstallPartyFactory();
