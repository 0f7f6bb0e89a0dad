/*
 * Carries typed lines out to the session and writes incoming text, arrivals, departures and link
 * changes into a window. SubmitLine sends a line at once or queues it in m_waiting; the pace timer
 * then calls SendWaiting until the queue is empty. The window shows the queued lines in the same
 * order, so queue and window must change together. OnLinkChanged records the link state that
 * decides on pacing and on the join and leave lines.
 */
#include "modules/TextIO.h"

#include "kit/KitText.h"
#include "lang/SessionFile.h"
#include "modules/TextIOWnd.h"
#include "os/Clock.h"
#include "os/Format.h"
#include "session/Host.h"
#include "session/Session.h"

CTextIO::CTextIO() {
    SetKind(kKindTextIO);
    SetPersistent(true);
    m_paceTimer.SetTickHandler([this] { SendWaiting(); });
}

// Defined here because deleting m_window needs the complete TextIOWnd, which the header only
// declares.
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
    const bool present = GetSession() != nullptr && GetSession()->GetLink().IsReadingRoster();
    if (m_window && m_joinLeaveLines && m_linkKnown && m_linkState == LinkState::kJoined &&
        !present && IsOtherUser(other)) {
        m_window->AppendNotice("*** " + plat::KitShownText(other->GetNickName()) + " joined");
    }
}

void CTextIO::OnPartyDeleted(CParty* other) {
    CParty::OnPartyDeleted(other);
    // OnLinkChanged must hear of a lost link before its mirrors are deleted; otherwise the state
    // is still kJoined and each of them gets a line.
    if (m_window && m_joinLeaveLines && m_linkKnown && m_linkState == LinkState::kJoined &&
        IsOtherUser(other)) {
        m_window->AppendNotice("*** " + plat::KitShownText(other->GetNickName()) + " left");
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
    // Only the step from joined to lost is told, so failed attempts after it add no further line.
    // It comes before DropWaiting, whose notice of unsent lines then follows it.
    if (known && previous == LinkState::kJoined && state == LinkState::kLost) {
        m_window->AppendNotice("*** disconnected from " + host);
    }
    if (state == LinkState::kJoined && retrying) {
        m_window->AppendNotice("*** reconnected");
    }
    if (state != LinkState::kJoined) {
        DropWaiting();
    }
    m_window->SetInputOpen(state == LinkState::kJoined,
                           WhyNotJoined(state, host, "nothing typed now would be sent"));
}

bool CTextIO::SubmitLine(const std::string& text) {
    CParty* container = GetContainer();
    if (container == nullptr) {
        return true;  // nobody to send it in the name of
    }
    // Paced only while joined to a server: a session of this program alone drops nothing.
    const bool paced = m_linkKnown && m_linkState == LinkState::kJoined;
    // The queue is tested first: while lines wait, a new one neither overtakes them nor takes from
    // the bucket.
    if (!paced ||
        (m_waiting.empty() && m_textBucket.Take(kTextRate, kTextBurst, plat::MonotonicMs()))) {
        container->SendText(text);
        return true;
    }
    // With 100 lines waiting the next is refused, and TextIOWnd puts its text back in the input
    // box.
    if (m_waiting.size() >= kMaxWaitingLines) {
        return false;
    }
    m_waiting.push_back(text);
    if (m_window) {
        m_window->AddWaitingLine(container->GetNickName(), text);
    }
    if (!m_paceTimer.IsActive()) {
        m_paceTimer.SetTimer(kPaceTickMs);
    }
    return true;
}

void CTextIO::SendWaiting() {
    // The container is tested before Take, so nothing is taken from the bucket for a line that
    // cannot go. At 5 lines a second and a tick every 50 ms, about one tick in four sends a line
    // once the burst is used up.
    while (!m_waiting.empty() && GetContainer() != nullptr &&
           m_textBucket.Take(kTextRate, kTextBurst, plat::MonotonicMs())) {
        // Queue and window both give up the line before SendText runs, so anything it calls back
        // finds them in step.
        const std::string text = std::move(m_waiting.front());
        m_waiting.pop_front();
        if (m_window) {
            m_window->RemoveWaitingLine();
        }
        GetContainer()->SendText(text);
    }
    if (GetContainer() == nullptr) {
        DropWaiting();
    }
    if (m_waiting.empty()) {
        m_paceTimer.KillTimer();
    }
}

void CTextIO::DropWaiting() {
    m_paceTimer.KillTimer();
    if (m_waiting.empty()) {
        return;
    }
    const size_t count = m_waiting.size();
    m_waiting.clear();
    if (m_window) {
        while (m_window->GetWaitingLineCount() > 0) {
            m_window->RemoveWaitingLine();
        }
        m_window->AppendNotice(count == 1
                                   ? std::string("*** 1 line typed was not sent")
                                   : plat::Format("*** %zu lines typed were not sent", count));
    }
}

// SubmitLine adds no lasting line of its own; text enters the transcript for good here. A null
// sender gives an empty nickname.
void CTextIO::OnText(const std::string& text, CParty* sender) {
    if (m_window) {
        m_window->AppendLine(sender != nullptr ? sender->GetNickName() : std::string(), text);
    }
}
