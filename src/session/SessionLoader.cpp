/*
 * Reads a session description token by token and turns it into a filled description and a set of
 * parties. LoadFile runs the top level: a Session block goes to ParseSessionBlock, and another
 * keyword is taken as a party kind, whose new party reads its own block from the same file object.
 * ParseSessionBlock calls LoadBackground as soon as a background statement is complete. The token
 * position in the file object is the state they share, so each step must leave it just after what
 * it consumed.
 */
#include "session/SessionLoader.h"

#include <memory>
#include <string>
#include <utility>

#include "kit/Bitmap.h"
#include "kit/BmpFile.h"
#include "kit/Palette.h"
#include "lang/SessionFile.h"
#include "os/Format.h"
#include "os/MessageBox.h"
#include "session/Host.h"
#include "session/Party.h"
#include "session/Session.h"

CSessionLoader::CSessionLoader(CSession& session, SessionDescription& description)
    : m_session(session), m_description(description) {}

// True comes only from reaching the end of the file between blocks. Once the file is open, each
// way out closes it first.
bool CSessionLoader::LoadFile(const std::string& path) {
    CSessionFile file;
    if (!file.Open(path)) {
        plat::MessageBox("Can't open session file.");
        // Which file, and why: a start-up that stops here must say so.
        plat::MessageBox(plat::Format("%s: %s", path.c_str(), file.OpenFailure().c_str()));
        return false;
    }
    for (;;) {
        if (file.AtEnd()) {
            file.Close();
            return true;
        }
        const int token = file.NextToken();
        if (token == TOK_EOF) {
            continue;  // the real end sets AtEnd; a NUL byte in the file only ends a token
        }
        if (token != TOK_KEYWORD) {
            file.ReportMissing(TOK_KEYWORD);
            file.Close();
            return false;
        }
        if (file.IsKeyword("Session")) {
            if (!ParseSessionBlock(file)) {
                file.Close();
                return false;
            }
            continue;
        }
        std::unique_ptr<CParty> party = CParty::CreatePartyByName(file.TokenText());
        if (party == nullptr) {
            // Creation gives null for two reasons, and the kind table tells them apart: code 0
            // means the name is not in it, any other code means the kind is known but the party
            // could not be made.
            file.ReportError(CodeForName(file.TokenText(), kPartyKindNames) == 0
                                 ? plat::Format("unknown party kind %s", file.TokenText())
                                 : std::string("out of memory for a party"));
            file.Close();
            return false;
        }
        if (!party->ParseBlock(file)) {
            file.Close();
            return false;
        }
        // The party gets its session only after its whole block has been read, so ParseBlock
        // cannot count on having one.
        party->SetSession(&m_session);
        // A party that cannot start is left out; the rest still loads.
        m_session.AddParty(std::move(party));
    }
}

// Statements may come in any order, and the loop ends at the first token that is not a keyword.
// That token is pushed back so that Expect can read it again as the closing brace.
bool CSessionLoader::ParseSessionBlock(CSessionFile& file) {
    if (!file.Expect(TOK_LBRACE)) {
        return false;
    }
    for (;;) {
        if (file.NextToken() != TOK_KEYWORD) {
            file.PushBackToken();
            return file.Expect(TOK_RBRACE) && file.Expect(TOK_SEMICOLON);
        }
        if (file.IsKeyword("sessID")) {
            PartyID id = NullPartyID();
            if (!ParsePartyID(file, id)) {
                file.ReportError("missing session ID");
                return false;
            }
            // The null id stands for "not given" in the description, so a file may not set it. The
            // description is changed only once the semicolon has been read.
            if (IsNull(id)) {
                file.ReportError("bad session ID");
                return false;
            }
            if (!file.Expect(TOK_SEMICOLON)) {
                return false;
            }
            m_description.id = id;
        } else if (file.IsKeyword("ConnectMax")) {
            // The default of -1 shows that no limit has been read yet; a limit of 0 already counts
            // as given.
            if (m_description.connectMax >= 0) {
                file.ReportError("ConnectMax already specified");
                return false;
            }
            if (!file.Expect(TOK_INTEGER)) {
                return false;
            }
            m_description.connectMax = static_cast<int16_t>(file.IntValue());
            if (!file.Expect(TOK_SEMICOLON)) {
                return false;
            }
        } else if (file.IsKeyword("background")) {
            if (m_session.GetHost() != nullptr && m_session.GetHost()->IsServer()) {
                file.ReportError("background bitmap in a server session");
                return false;
            }
            if (!m_description.bitmapName.empty()) {
                file.ReportError("more than one background bitmap in a session");
                return false;
            }
            if (!file.Expect(TOK_STRING)) {
                return false;
            }
            m_description.bitmapName = file.TokenText();
            if (!file.Expect(TOK_SEMICOLON)) {
                return false;
            }
            if (!LoadBackground(file)) {
                return false;
            }
        } else {
            file.ReportMissing(TOK_KEYWORD);
            return false;
        }
    }
}

bool CSessionLoader::LoadBackground(CSessionFile& file) {
    // The picture is looked for next to the description file.
    const std::string& filePath = m_session.GetOrigin().filePath;
    // With the description file at "maps/hall.mvl", "sky.bmp" is opened as "maps/sky.bmp"; without
    // a slash in the path the name is used as it stands.
    const size_t slash = filePath.rfind('/');
    const std::string path = slash == std::string::npos
                                 ? m_description.bitmapName
                                 : filePath.substr(0, slash + 1) + m_description.bitmapName;

    CBmpFile bmp;
    if (!bmp.Open(path)) {
        file.ReportError("bitmap file didn't open");
        return false;
    }
    m_description.bitmap = std::make_unique<CBitmap>();
    m_description.palette = std::make_unique<CPalette>();
    if (!bmp.GetBitmap(m_description.bitmap.get(), m_description.palette.get())) {
        // Bitmap and palette are dropped together, so the description never keeps one half of a
        // picture that failed to load.
        m_description.bitmap.reset();
        m_description.palette.reset();
        bmp.Close();
        return false;
    }
    bmp.Close();
    return true;
}
