// The user list: which parties get a line, which line goes when a party leaves (the item data
// decide, never the text), and the selection the speech module drives.
#include <memory>
#include <vector>

#include "ModuleFixture.h"

namespace {

class ListUsersTest : public CModuleTest {
protected:
    // The parties the lines stand for, top first.
    std::vector<void*> LineParties() {
        std::vector<void*> parties;
        for (int i = 0; i < List()->GetCount(); ++i) {
            parties.push_back(List()->GetItemData(i));
        }
        return parties;
    }
};

TEST_F(ListUsersTest, ListsAvatarsInArrivalOrderButNoPersistentModule) {
    CAvatar* me = AddAvatar(1, "Me");
    AddTextIO(1);
    AddList();                                 // fills itself with the parties already present
    auto module = std::make_unique<CParty>();  // any persistent party, such as the speech module
    module->SetPersistent(true);
    module->SetNickName("Module");
    Add(std::move(module));
    CAvatar* zoe = AddAvatar(2, "Zoe");
    CAvatar* bob = AddAvatar(3, "Bob");  // not sorted: stays after Zoe

    ASSERT_NE(List(), nullptr);
    EXPECT_EQ(List()->GetLines(), (std::vector<std::string>{"Me", "Zoe", "Bob"}));
    EXPECT_EQ(LineParties(), (std::vector<void*>{me, zoe, bob}));
    EXPECT_EQ(List()->GetRect(), (plat::KitRect{400, 0, 640, 300}));
    EXPECT_EQ(List()->GetNodeId(), CListUsers::kListId);
}

// Deleting one party of several whose nicknames overlap removes that party's own line.
struct DeletionCase {
    const char* name;
    std::vector<std::string> nicks;  // the avatars, in the order they join
    int leaving;                     // index into nicks
};
void PrintTo(const DeletionCase& c, std::ostream* os) {
    *os << c.name;
}

class ListUsersDeletionTest : public ListUsersTest,
                              public testing::WithParamInterface<DeletionCase> {};

TEST_P(ListUsersDeletionTest, RemovesOnlyTheLeavingPartysLine) {
    const DeletionCase& c = GetParam();
    AddList();
    std::vector<CAvatar*> avatars;
    for (size_t i = 0; i < c.nicks.size(); ++i) {
        avatars.push_back(AddAvatar(static_cast<uint32_t>(i + 1), c.nicks[i]));
    }
    RemoveParty(avatars[c.leaving]);

    std::vector<void*> expected;
    std::vector<std::string> expectedLines;
    for (size_t i = 0; i < avatars.size(); ++i) {
        if (static_cast<int>(i) != c.leaving) {
            expected.push_back(avatars[i]);
            expectedLines.push_back(c.nicks[i]);
        }
    }
    EXPECT_EQ(LineParties(), expected);
    EXPECT_EQ(List()->GetLines(), expectedLines);
}

INSTANTIATE_TEST_SUITE_P(
    Nicknames, ListUsersDeletionTest,
    testing::Values(DeletionCase{"AliceLeavesAfterAlListedFirst", {"Al", "Alice"}, 1},
                    DeletionCase{"AlLeavesBeforeAlice", {"Al", "Alice"}, 0},
                    DeletionCase{"SecondOfTwoSameNicknames", {"Sam", "Sam"}, 1},
                    DeletionCase{"FirstOfTwoSameNicknames", {"Sam", "Sam"}, 0},
                    DeletionCase{"PrefixDiffersInCase", {"al", "ALICE", "Al"}, 2},
                    DeletionCase{"EmptyNicknameAmongOthers", {"Bob", "", "Ann"}, 1},
                    DeletionCase{"LastOfThreeSameNicknames", {"Sam", "Sam", "Sam"}, 2}),
    [](const testing::TestParamInfo<DeletionCase>& test) { return test.param.name; });

TEST_F(ListUsersTest, LeavingPartyWithoutALineRemovesNothing) {
    AddList();
    CAvatar* ann = AddAvatar(1, "Ann");
    CTextIO* text = AddTextIO(1);  // persistent: never listed
    RemoveParty(text);
    EXPECT_EQ(LineParties(), (std::vector<void*>{ann}));
}

TEST_F(ListUsersTest, SelectPartyByIDSelectsThatPartysLine) {
    CListUsers* list = AddList();
    AddAvatar(1, "Al");
    AddAvatar(2, "Alice");
    list->SelectPartyByID(TestID(1, 2));
    EXPECT_EQ(List()->GetCurSel(), 1);
    list->ClearSelection();
    EXPECT_EQ(List()->GetCurSel(), plat::CKitListBox::kError);
}

TEST_F(ListUsersTest, SelectPartyByIDWithUnknownIdLeavesSelection) {
    CListUsers* list = AddList();
    AddAvatar(1, "Al");
    AddAvatar(2, "Bo");
    list->SelectPartyByID(TestID(1, 1));
    list->SelectPartyByID(TestID(1, 99));
    EXPECT_EQ(List()->GetCurSel(), 0);
    list->ClearSelection();
    list->SelectPartyByID(TestID(1, 99));
    EXPECT_EQ(List()->GetCurSel(), plat::CKitListBox::kError);
}

TEST_F(ListUsersTest, SelectingTheSelectedPartyDoesNotSelectAgain) {
    CListUsers* list = AddList();
    AddAvatar(1, "Al");
    list->SelectPartyByID(TestID(1, 1));
    int calls = List()->m_selectCalls;
    list->SelectPartyByID(TestID(1, 1));
    EXPECT_EQ(List()->m_selectCalls, calls);
    EXPECT_EQ(List()->GetCurSel(), 0);
}

TEST_F(ListUsersTest, SeveralPartiesWithOneIdLeaveTheLastSelected) {
    CListUsers* list = AddList();
    AddAvatar(5, "First");
    AddAvatar(6, "Other");
    AddAvatar(5, "Second");
    list->SelectPartyByID(TestID(1, 5));
    EXPECT_EQ(List()->GetCurSel(), 2);
}

TEST_F(ListUsersTest, ListBoxThatCannotBeCreatedKeepsModuleOutOfSession) {
    m_view.SetFailCreate(true);
    EXPECT_FALSE(m_session.AddParty(std::make_unique<CListUsers>()));
    EXPECT_TRUE(m_session.GetParties().empty());
    EXPECT_EQ(m_frame.GetStatusLines(), (std::vector<std::string>{"Can't Create ListBox"}));
}

TEST_F(ListUsersTest, HostWithoutMainWindowHoldsListInTopLevelWindow) {
    m_host.SetMainWindow(nullptr);
    CListUsers* list = AddList();
    CAvatar* ann = AddAvatar(1, "Ann");
    AddAvatar(2, "Bob");
    auto* box = dynamic_cast<plat::CHeadlessListBox*>(list->GetList());
    ASSERT_NE(box, nullptr);
    EXPECT_EQ(box->GetLines(), (std::vector<std::string>{"Ann", "Bob"}));
    EXPECT_EQ(box->GetRect(), (plat::KitRect{0, 0, 240, 300}));
    RemoveParty(ann);
    EXPECT_EQ(box->GetLines(), (std::vector<std::string>{"Bob"}));
}

}  // namespace

// Muted speakers carry a mark beside their nickname, which never becomes part of the line's text
// (the search by nickname still finds the line), and follows the choices when they change; a
// nickname that changes keeps its line, its place and its mark.
TEST_F(ListUsersTest, MutedSpeakersAreMarkedAndRenamedLinesKeepTheirPlace) {
    AddAvatar(1, "Me");
    CAvatar* ann = AddAvatar(2, "Ann");
    m_host.GetSpeakerPrefs().SetMuted(ann->GetID(), true);
    CListUsers* list = AddList();
    CAvatar* bob = AddAvatar(3, "Bob");
    ASSERT_NE(List(), nullptr);
    EXPECT_EQ(List()->GetMark(1), CListUsers::kMutedMark);
    EXPECT_EQ(List()->GetMark(2), "");
    EXPECT_EQ(List()->GetText(1), "Ann");
    EXPECT_EQ(list->FindPartyEntry(ann), 1);

    m_host.GetSpeakerPrefs().SetMuted(ann->GetID(), false);
    m_host.GetSpeakerPrefs().SetMuted(bob->GetID(), true);
    list->RefreshMarks();
    EXPECT_EQ(List()->GetMark(1), "");
    EXPECT_EQ(List()->GetMark(2), CListUsers::kMutedMark);

    bob->SetNickName("Robert");
    list->RenamePartyEntry(bob, "Bob");
    EXPECT_EQ(List()->GetLines(), (std::vector<std::string>{"Me", "Ann", "Robert"}));
    EXPECT_EQ(list->FindPartyEntry(bob), 2);
    EXPECT_EQ(List()->GetMark(2), CListUsers::kMutedMark);
}
