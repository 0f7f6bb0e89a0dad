// CModuleTest: a session of a host whose main view is a headless window, for the module tests
// (the frame, view, host, session and adding parties come from CPartyTest). The view's list boxes
// count the selections the program makes.
// Ownership: the fixture owns the frame, the view, the host and the session; the session owns
// the parties added to it. Threading: the test's main thread only.
#pragma once

#include <gtest/gtest.h>
#include <memory>

#include <string>
#include <vector>

#include "kit/headless/HeadlessEdit.h"
#include "kit/headless/HeadlessListBox.h"
#include "modules/Avatar.h"
#include "modules/ListUsers.h"
#include "modules/TextIO.h"
#include "modules/TextIOWnd.h"
#include "session/Host.h"
#include "session/Session.h"
#include "support/HeadlessFrame.h"
#include "support/ListBoxView.h"
#include "support/PartyFixture.h"
#include "support/TestPeer.h"

// A headless list box that counts the program's calls that select a line.
class CCountingListBox : public plat::CHeadlessListBox {
public:
    using plat::CHeadlessListBox::CHeadlessListBox;
    int SetCurSel(int index) override {
        ++m_selectCalls;
        return plat::CHeadlessListBox::SetCurSel(index);
    }
    int m_selectCalls = 0;
};

// An avatar that records the lines its modules hand it, then sends them as any avatar does.
class CRecordingAvatar : public CAvatar {
public:
    void SendText(const std::string& text) override {
        m_sent.push_back(text);
        CAvatar::SendText(text);
    }
    std::vector<std::string> m_sent;
};

// A headless main view whose list boxes are counting ones.
using CCountingView = CListBoxView<CCountingListBox>;

class CModuleTest : public CPartyTest<CCountingView> {
protected:
    CTextIO* AddTextIO(uint32_t containerSerial) {
        auto text = std::make_unique<CTextIO>();
        text->SetContainerID(TestID(1, containerSerial));
        text->SetLayout({.window = {0, 0, 400, 300},
                         .input = {0, 240, 400, 300},
                         .transcript = {0, 0, 400, 240}});
        return Add(std::move(text));
    }
    CListUsers* AddList() {
        auto list = std::make_unique<CListUsers>();
        list->SetWindowRect({400, 0, 640, 300});
        return Add(std::move(list));
    }
    // Takes the party out of the session as a leaving party is, and lets the session destroy it.
    void RemoveParty(CParty* party) {
        ASSERT_TRUE(m_session.RemoveParty(party));
        DestroyLeftParties();
    }

    // The controls as the user sees them, found in the main view.
    plat::CHeadlessEdit* Input() {
        return m_view.FindById<plat::CHeadlessEdit>(TextIOWnd::kInputId);
    }
    plat::CHeadlessEdit* Transcript() {
        return m_view.FindById<plat::CHeadlessEdit>(TextIOWnd::kTranscriptId);
    }
    CCountingListBox* List() { return m_view.FindById<CCountingListBox>(CListUsers::kListId); }
};
