// CPartyTest: the base of the fixtures that run parties in a session: a host whose main view is a
// headless window of 640 x 460 in a headless frame, and a session of that host. The view's type is
// the derived fixture's choice (a headless window whose controls record what the program does).
// Parties are added with the session's own AddParty, so every party runs the hooks it would run
// in the program.
// Ownership: the fixture owns the frame, the view, the host and the session; the session owns the
// parties added to it. Threading: the test's main thread only.
#pragma once

#include <gtest/gtest.h>
#include <memory>

#include <cstdint>
#include <string>

#include "modules/Avatar.h"
#include "session/Host.h"
#include "session/Session.h"
#include "support/HeadlessFrame.h"
#include "support/TestPeer.h"

// The session's idle pass, which destroys the parties that have left it; the test fails when
// any is still waiting (a pass nested in another or run inside a modal loop leaves them).
inline void DestroyLeftParties(CSession& session) {
    bool didWork = false;
    session.ServiceConnections(didWork);
    EXPECT_EQ(session.GetParties().LeftCount(), 0u) << "parties that left were not destroyed";
}

template <class TView>
class CPartyTest : public testing::Test {
protected:
    CPartyTest() : m_view(&m_frame, plat::KitRect{0, 0, 640, 460}) {
        m_host.SetMainWindow(&m_view);
        m_session.SetHost(&m_host);
    }

    // Adds a party; the test fails when the session does not take it. The session owns it.
    template <class T>
    T* Add(std::unique_ptr<T> party) {
        T* added = party.get();
        EXPECT_TRUE(m_session.AddParty(std::move(party)));
        return added;
    }
    void DestroyLeftParties() { ::DestroyLeftParties(m_session); }
    // Adds an avatar of the test's first stamp with the given serial and nickname.
    CAvatar* AddAvatar(uint32_t serial, const std::string& nick) {
        auto avatar = std::make_unique<CAvatar>();
        avatar->SetID(TestID(1, serial));
        avatar->SetNickName(nick);
        return Add(std::move(avatar));
    }

    plat::CHeadlessFrame m_frame;
    TView m_view;
    CHost m_host;
    CSession m_session;  // destroyed first, with its parties and their windows
};
