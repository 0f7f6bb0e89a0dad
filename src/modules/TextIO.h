// CTextIO: the text module (kind 6, persistent): a window with a transcript of the session's text
// lines and a box to type into. Typed lines go out through the container (the user's avatar);
// every line that reaches OnText is shown under the nickname of the party it came in the name of.
// While joined, typed lines go out no faster than the server takes text by default (a burst,
// then five a second): the server drops what comes faster, so lines typed or pasted faster wait
// here in order, shown greyed, and go out as the rate allows. Lines that still wait when the link
// goes are not sent, and the transcript says so.
// Ownership: owned by its session, like every party; owns its window (m_window).
// Threading: main thread only.
#pragma once

#include <cstdint>
#include <deque>
#include <memory>
#include <string>

#include "kit/KitRect.h"
#include "kit/KitTimer.h"
#include "modules/RectStatement.h"
#include "net/TokenBucket.h"
#include "session/Party.h"

class TextIOWnd;

class CTextIO : public CParty {
public:
    CTextIO();
    ~CTextIO() override;  // destroys the window and its two boxes

    // "windowAt", "textInAt" and "textOutAt", then the statements of every party.
    bool ParseKeyword(CSessionFile& file) override;
    // Creates the window in the host's main window (a top-level one when the host has none),
    // then finds the container.
    bool Start() override;
    void OnText(const std::string& text, CParty* sender) override;
    // Another user's avatar joins or leaves while the link is up: "*** bob joined", "*** bob
    // left" (unless those lines are turned off). Mirrors that go with a lost link are not reported
    // one by one: the lost link is.
    void OnPartyAdded(CParty* other) override;
    void OnPartyDeleted(CParty* other) override;
    // "*** disconnected from HOST" when a joined link is lost, "*** reconnected" when an
    // automatic attempt gets back in; the input box is open only while joined.
    void OnLinkChanged(LinkState state, const std::string& host, bool retrying) override;

    // Where the window and its two boxes go: the window in the main view's client coordinates
    // ("windowAt"), the boxes in the window's ("textInAt", "textOutAt"). Start uses it.
    struct Layout {
        plat::KitRect window = kDefaultModuleRect;
        plat::KitRect input = kDefaultModuleRect;
        plat::KitRect transcript = kDefaultModuleRect;
    };
    const Layout& GetLayout() const { return m_layout; }
    void SetLayout(const Layout& layout) { m_layout = layout; }

    // Whether other users' comings and goings are shown as lines (on unless turned off).
    void SetJoinLeaveLines(bool shown) { m_joinLeaveLines = shown; }

    // A line the user typed: sent through the container now, or when the rate allows. False when
    // it is not taken (too many lines wait); a line without a container is dropped (true).
    bool SubmitLine(const std::string& text);
    // Lines typed that wait to go out.
    size_t GetWaitingLineCount() const { return m_waiting.size(); }

    // Lines of text a second the server takes by default, after a burst of twice as many; one
    // line of the burst is kept in hand, for lines that reach the server closer together than
    // they left here.
    static constexpr int32_t kTextRate = 5;
    static constexpr int64_t kTextBurst = 2 * kTextRate - 1;
    static constexpr size_t kMaxWaitingLines = 100;
    static constexpr int kPaceTickMs = 50;

    // The window, or null before Start.
    TextIOWnd* GetWindow() const { return m_window.get(); }

private:
    // A mirror of another program's avatar: not one of this program's own parties.
    bool IsOtherUser(const CParty* party) const;
    // Sends the waiting lines the rate allows now; the timer runs while any are left.
    void SendWaiting();
    // Lines that wait when the link goes are not sent: said once in the transcript.
    void DropWaiting();

    Layout m_layout;
    std::unique_ptr<TextIOWnd> m_window;
    bool m_joinLeaveLines = true;

    CTokenBucket m_textBucket;
    std::deque<std::string> m_waiting;
    plat::CKitTimer m_paceTimer;

    bool m_linkKnown = false;  // no link state heard yet: the box stays as it was made
    LinkState m_linkState = LinkState::kOffline;
};
