// The client session file that ships in the client's home: it loads without a message, gives the
// user an avatar that the modules find as their container, and places the module windows inside
// the main view without overlapping.
#include <arpa/inet.h>

#include <QTemporaryDir>
#include <string>
#include <vector>

#include "ModuleFixture.h"
#include "host/ProgramHome.h"
#include "support/KitRects.h"
#include "support/MessageRecorder.h"
#include "support/ScriptedSoundDevice.h"

namespace {

using kitrects::Inside;
using kitrects::Overlap;

// The file's speech module opens the sound devices: give it scripted ones, so the test does not
// depend on the machine having a sound card.
class ClientSessionFile : public CModuleTest {
protected:
    ClientSessionFile() { plat::CScriptedSoundDevice::Install(); }
    ~ClientSessionFile() override {
        m_session.Shutdown();
        plat::CScriptedSoundDevice::Uninstall();
    }
};

TEST_F(ClientSessionFile, LoadsIntoAUsableWindow) {
    CMessageRecorder messages;
    const std::string path = MERVOX_SOURCE_DIR "/resources/client-home/sessions/client.mvl";
    m_session.SetFilePath(path);
    ASSERT_TRUE(m_session.LoadFile(path)) << testing::PrintToString(messages.m_messages);
    EXPECT_TRUE(messages.m_messages.empty());
    EXPECT_FALSE(IsNull(m_session.GetID()));
    EXPECT_NE(m_session.GetDescription().bitmap, nullptr);

    CAvatar* avatar = nullptr;
    CTextIO* text = nullptr;
    CListUsers* list = nullptr;
    for (CParty* party : m_session.GetParties()) {
        if (party->IsKind(kKindAvatar)) {
            avatar = static_cast<CAvatar*>(party);
        } else if (party->IsKind(kKindTextIO)) {
            text = static_cast<CTextIO*>(party);
        } else if (party->IsKind(kKindListUsers)) {
            list = static_cast<CListUsers*>(party);
        }
    }
    ASSERT_NE(avatar, nullptr);
    ASSERT_NE(text, nullptr);
    ASSERT_NE(list, nullptr);
    EXPECT_FALSE(IsNull(avatar->GetID()));
    EXPECT_FALSE(avatar->GetNickName().empty());
    EXPECT_EQ(text->GetContainer(), avatar);
    EXPECT_EQ(list->GetContainer(), avatar);
    EXPECT_EQ(List()->GetLines(), (std::vector<std::string>{avatar->GetNickName()}));

    // The view below the menu and above the status bar of a 640 x 520 frame.
    const plat::KitRect view{0, 0, 640, 460};
    const plat::KitRect textArea{0, 0, text->GetLayout().window.Width(),
                                 text->GetLayout().window.Height()};
    EXPECT_TRUE(Inside(text->GetLayout().window, view));
    EXPECT_TRUE(Inside(list->GetWindowRect(), view));
    EXPECT_FALSE(Overlap(text->GetLayout().window, list->GetWindowRect()));
    EXPECT_TRUE(Inside(text->GetLayout().input, textArea));
    EXPECT_TRUE(Inside(text->GetLayout().transcript, textArea));
    EXPECT_FALSE(Overlap(text->GetLayout().input, text->GetLayout().transcript));
}

// A home made from the shipped template: the session file still loads, the avatar has the new
// id and nickname, and the modules found it as their container.
TEST_F(ClientSessionFile, MadeHomeLoadsWithTheUsersOwnAvatar) {
    QTemporaryDir dir;
    const std::string home = dir.path().toStdString();
    ASSERT_TRUE(
        CProgramHome::MakeClientHome(home, MERVOX_SOURCE_DIR "/resources/client-home", "dora"));
    CMessageRecorder messages;
    const std::string path = home + "/sessions/client.mvl";
    m_session.SetFilePath(path);
    ASSERT_TRUE(m_session.LoadFile(path)) << testing::PrintToString(messages.m_messages);
    EXPECT_TRUE(messages.m_messages.empty());
    std::vector<CParty*> avatars;
    for (CParty* party : m_session.GetParties()) {
        if (party->IsKind(kKindAvatar)) {
            avatars.push_back(party);
        }
    }
    ASSERT_EQ(avatars.size(), 1u);
    CAvatar* avatar = static_cast<CAvatar*>(avatars.front());
    EXPECT_EQ(avatar->GetNickName(), "dora");
    EXPECT_FALSE(ntohl(avatar->GetID().stamp) == 100 && ntohl(avatar->GetID().serial) == 1);
    for (CParty* party : m_session.GetParties()) {
        if (party != avatar) {
            EXPECT_EQ(party->GetContainer(), avatar);
        }
    }
}

}  // namespace
