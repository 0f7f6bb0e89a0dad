// CSessionLoader: reads a session description file into a session. The Session block gives the
// session's id, its connection limit and its background picture (read from the file it names,
// next to the description file); every other block at the top level makes a party of the kind it
// names, which reads its own statements and is added to the session. A party that does not start
// is left out and the rest still loads; a failure ends the reading with its message shown, and
// the parties added before it stay.
// SessionDescription: what the Session block says, as the session keeps it.
// Ownership: a loader lives for one load and owns nothing; the description owns the background's
// bitmap and palette. Threading: main thread only.
#pragma once

#include <cstdint>
#include <memory>
#include <string>

#include "net/PartyID.h"

class CSession;
class CSessionFile;
class CBitmap;
class CPalette;

struct SessionDescription {
    // The null id until sessID gives one; its host address is filled in once known.
    PartyID id = NullPartyID();
    int16_t connectMax = -1;            // the most connections the session admits; -1: no limit
    std::string bitmapName;             // the background picture's file name, empty when none
    std::unique_ptr<CBitmap> bitmap;    // null when none
    std::unique_ptr<CPalette> palette;  // null when none
};

class CSessionLoader {
public:
    // Fills description (the session's own) and adds the parties to session.
    CSessionLoader(CSession& session, SessionDescription& description);
    CSessionLoader(const CSessionLoader&) = delete;
    CSessionLoader& operator=(const CSessionLoader&) = delete;

    // False when the file does not open or its reading failed.
    bool LoadFile(const std::string& path);

private:
    bool ParseSessionBlock(CSessionFile& file);
    bool LoadBackground(CSessionFile& file);

    CSession& m_session;
    SessionDescription& m_description;
};
