#include "modules/TextIO.h"

#include "lang/SessionFile.h"
#include "modules/TextIOWnd.h"
#include "session/Host.h"
#include "session/Session.h"

CTextIO::CTextIO() {
    SetKind(kKindTextIO);
    SetPersistent(true);
}

CTextIO::~CTextIO() = default;

bool CTextIO::ParseKeyword(CSessionFile& file) {
    if (file.NextToken() == TOK_KEYWORD) {
        if (file.IsKeyword("windowAt")) {
            return ParseRectStatement(file, m_layout.window);
        }
        if (file.IsKeyword("textInAt")) {
            return ParseRectStatement(file, m_layout.input);
        }
        if (file.IsKeyword("textOutAt")) {
            return ParseRectStatement(file, m_layout.transcript);
        }
    }
    file.PushBackToken();
    return CParty::ParseKeyword(file);
}

bool CTextIO::Start() {
    m_window = std::make_unique<TextIOWnd>();
    plat::CKitWindow* parent = nullptr;
    if (GetSession() != nullptr && GetSession()->GetHost() != nullptr) {
        parent = GetSession()->GetHost()->GetMainWindow();
    }
    if (!m_window->Create(this, parent, m_layout.window, m_layout.input, m_layout.transcript)) {
        m_window.reset();
        return false;
    }
    if (GetSession() != nullptr && GetSession()->GetHost() != nullptr) {
        m_window->SetTimestamps(GetSession()->GetHost()->GetSettings().timestamps);
    }
    return CParty::Start();
}

bool CTextIO::IsOtherUser(const CParty* party) const {
    return party != nullptr && !party->IsPersistent() && !party->IsLocal();
}

void CTextIO::OnPartyAdded(CParty* other) {
    CParty::OnPartyAdded(other);
    // Those already present when this program joins did not join now: the list shows them.
    const bool present = GetSession() != nullptr && GetSession()->IsReadingRoster();
    if (m_window && m_joinLeaveLines && m_linkKnown && m_linkState == LinkState::kJoined &&
        !present && IsOtherUser(other)) {
        m_window->AppendNotice("*** " + other->GetNickName() + " joined");
    }
}

void CTextIO::OnPartyDeleted(CParty* other) {
    CParty::OnPartyDeleted(other);
    if (m_window && m_joinLeaveLines && m_linkKnown && m_linkState == LinkState::kJoined &&
        IsOtherUser(other)) {
        m_window->AppendNotice("*** " + other->GetNickName() + " left");
    }
}

void CTextIO::OnLinkChanged(LinkState state, const std::string& host, bool retrying) {
    const LinkState previous = m_linkState;
    const bool known = m_linkKnown;
    m_linkKnown = true;
    m_linkState = state;
    if (!m_window) {
        return;
    }
    if (known && previous == LinkState::kJoined && state == LinkState::kLost) {
        m_window->AppendNotice("*** disconnected from " + host);
    }
    if (state == LinkState::kJoined && retrying) {
        m_window->AppendNotice("*** reconnected");
    }
    m_window->SetInputOpen(state == LinkState::kJoined,
                           WhyNotJoined(state, host, "nothing typed now would be sent"));
}

void CTextIO::OnText(const std::string& text, CParty* sender) {
    if (m_window) {
        m_window->AppendLine(sender != nullptr ? sender->GetNickName() : std::string(), text);
    }
}
