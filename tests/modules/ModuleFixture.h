// CModuleTest: a session of a host whose main view is a headless window, for the module tests.
// Parties are added with the session's own AddParty, so every module runs the hooks it would run
// in the program. The view's list boxes count the selections the program makes.
// Ownership: the fixture owns the frame, the view, the host and the session; the session owns
// the parties added to it. Threading: the test's main thread only.
#pragma once

#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "host/Host.h"
#include "modules/Avatar.h"
#include "modules/ListUsers.h"
#include "modules/TextIO.h"
#include "modules/TextIOWnd.h"
#include "platform/headless/HeadlessEdit.h"
#include "platform/headless/HeadlessFrame.h"
#include "platform/headless/HeadlessListBox.h"
#include "platform/headless/HeadlessWindow.h"
#include "session/Session.h"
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
class CCountingView : public plat::CHeadlessWindow {
public:
    using plat::CHeadlessWindow::CHeadlessWindow;
    std::unique_ptr<plat::CKitListBox> CreateListBox(const plat::KitRect& rect, int id,
                                                     unsigned style) override {
        if (!HasSystemWindow() || CreationRefused()) {
            return nullptr;
        }
        return std::make_unique<CCountingListBox>(this, rect, id, style);
    }
};

class CModuleTest : public testing::Test {
protected:
    CModuleTest() : m_view(&m_frame, plat::KitRect{0, 0, 640, 460}) {
        m_host.m_mainWnd = &m_view;
        m_session.m_host = &m_host;
    }

    // Adds a party; the test fails when the session does not take it.
    template <class T>
    T* Add(T* party) {
        EXPECT_TRUE(m_session.AddParty(party));
        return party;
    }
    CAvatar* AddAvatar(uint32_t serial, const std::string& nick) {
        auto* avatar = new CAvatar;
        avatar->m_id = TestID(1, serial);
        avatar->m_nickName = nick;
        return Add(avatar);
    }
    CTextIO* AddTextIO(uint32_t containerSerial) {
        auto* text = new CTextIO;
        text->m_containerID = TestID(1, containerSerial);
        text->m_windowAt = plat::KitRect{0, 0, 400, 300};
        text->m_textInAt = plat::KitRect{0, 240, 400, 300};
        text->m_textOutAt = plat::KitRect{0, 0, 400, 240};
        return Add(text);
    }
    CListUsers* AddList() {
        auto* list = new CListUsers;
        list->m_windowAt = plat::KitRect{400, 0, 640, 300};
        return Add(list);
    }
    // Takes the party out of the session as a leaving party is, and deletes it.
    void RemoveParty(CParty* party) {
        ASSERT_TRUE(m_session.RemoveParty(party));
        delete party;
    }

    // The controls as the user sees them, found in the main view.
    plat::CHeadlessEdit* Input() {
        return m_view.FindById<plat::CHeadlessEdit>(TextIOWnd::kInputId);
    }
    plat::CHeadlessEdit* Transcript() {
        return m_view.FindById<plat::CHeadlessEdit>(TextIOWnd::kTranscriptId);
    }
    CCountingListBox* List() { return m_view.FindById<CCountingListBox>(CListUsers::kListId); }

    plat::CHeadlessFrame m_frame;
    CCountingView m_view;
    CHost m_host;
    CSession m_session;  // destroyed first, with its parties and their windows
};
