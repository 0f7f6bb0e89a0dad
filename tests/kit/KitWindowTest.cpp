// Kit windows: the tree of children and what destroying a parent does to them, the frame
// a child finds, refused creations, popups, and a window without a back end.
#include <QWidget>
#include <memory>

#include <gtest/gtest.h>

#include "kit/KitFactory.h"
#include "kit/headless/HeadlessEdit.h"
#include "kit/headless/HeadlessListBox.h"
#include "kit/headless/HeadlessWindow.h"
#include "kit/qt/QtFactory.h"
#include "kit/qt/QtWindow.h"
#include "support/HeadlessFrame.h"

namespace {

// Builds small trees of kit windows through a parent's Create calls and checks what each object
// reports afterwards. The test owns the returned objects, but the system windows behind them go
// with their parent, so an object can outlive its window; HasSystemWindow tells the two states
// apart. The headless tests look into the tree by id and name, the Qt tests work on real widgets,
// and a bare CKitWindow shows what the base class does by itself.
constexpr unsigned kChild = plat::kStyleVisible;

TEST(KitHeadlessWindow, ChildrenFindTheFrameAndSitAtTheirRectangles) {
    plat::CHeadlessFrame frame;
    plat::CHeadlessWindow view(&frame);
    auto window = view.CreateChildWindow("TextIOWnd", {10, 20, 210, 120}, kChild);
    ASSERT_NE(window, nullptr);
    // The window was given no frame of its own; it finds the one its parent view was made with.
    EXPECT_EQ(window->GetParentFrame(), &frame);
    EXPECT_EQ(window->GetRect(), (plat::KitRect{10, 20, 210, 120}));
    // The client rectangle starts at 0, 0 and keeps only the size: 210 - 10 = 200 by 120 - 20 =
    // 100.
    EXPECT_EQ(window->GetClientRect(), (plat::KitRect{0, 0, 200, 100}));
    auto edit = window->CreateEdit({0, 0, 32, 32}, 101, kChild | plat::kStyleBorder);
    // The border takes one unit from each side, so 32 becomes 30.
    EXPECT_EQ(edit->GetClientRect(), (plat::KitRect{0, 0, 30, 30}));
    // The search goes below direct children: the edit belongs to window, not to view.
    EXPECT_EQ(view.FindById<plat::CHeadlessEdit>(101), edit.get());
    EXPECT_EQ(view.FindByName("TextIOWnd"), dynamic_cast<plat::CHeadlessNode*>(window.get()));
    // The id exists but belongs to an edit, so asking for it as a list box gives null and not a
    // wrongly typed pointer.
    EXPECT_EQ(view.FindById<plat::CHeadlessListBox>(101), nullptr);

    window->Show(false);
    EXPECT_FALSE(window->IsVisible());
    // Without kStyleVisible in its style a window starts hidden.
    auto hidden = view.CreateChildWindow("hidden", {0, 0, 1, 1}, 0);
    EXPECT_FALSE(hidden->IsVisible());

    frame.SetStatusText("one");
    frame.SetStatusReady(false);
    // Text set while the status line is not ready is lost, not kept for later: "one" stays both
    // the only recorded line and the current text.
    frame.SetStatusText("dropped");
    EXPECT_EQ(frame.GetStatusLines(), std::vector<std::string>{"one"});
    EXPECT_EQ(frame.GetStatusText(), "one");
}

TEST(KitHeadlessWindow, DestroyingAParentLeavesItsChildrenWithoutWindows) {
    plat::CHeadlessWindow view(nullptr);
    auto window = view.CreateChildWindow("SpeechIOWnd", {0, 0, 100, 100}, kChild);
    auto list = window->CreateListBox({0, 0, 32, 32}, 103, kChild);
    list->AddString("Al");
    // Only the parent is destroyed here, yet the list loses its window and its lines with it.
    window->Destroy();
    EXPECT_FALSE(window->HasSystemWindow());
    EXPECT_FALSE(list->HasSystemWindow());
    EXPECT_EQ(list->GetCount(), 0);
    EXPECT_EQ(list->AddString("x"), plat::CKitListBox::kError);
    // A destroyed window can still be called, but it makes no children and reports an empty
    // rectangle.
    EXPECT_EQ(window->CreateEdit({0, 0, 1, 1}, 1, kChild), nullptr);
    EXPECT_EQ(window->GetRect(), plat::KitRect{});
    // The parent's object may go before its children's objects.
    window.reset();
    EXPECT_FALSE(list->HasSystemWindow());
}

TEST(KitHeadlessWindow, RefusedCreationFailsEveryChildBelow) {
    plat::CHeadlessWindow view(nullptr);
    auto window = view.CreateChildWindow("w", {0, 0, 10, 10}, kChild);
    // The flag is set on the view alone, but it also stops creations under window, which existed
    // before the flag was set. Clearing it lets them through again.
    view.SetFailCreate(true);
    EXPECT_EQ(view.CreateListBox({0, 0, 1, 1}, 103, kChild), nullptr);
    EXPECT_EQ(window->CreateEdit({0, 0, 1, 1}, 101, kChild), nullptr);
    EXPECT_EQ(window->CreateCanvas("m", {0, 0, 1, 1}, 108, kChild), nullptr);
    view.SetFailCreate(false);
    EXPECT_NE(window->CreateBitmapButton("b", {0, 0, 1, 1}, 104, kChild), nullptr);
}

TEST(KitHeadlessWindow, PopupsComeFromTheInstalledFactory) {
    // No factory has been set by this test yet, and the popup comes out headless.
    auto popup = plat::CreatePopupWindow("SpeechIOWnd", {40, 50, 140, 150}, kChild);
    ASSERT_NE(dynamic_cast<plat::CHeadlessWindow*>(popup.get()), nullptr);
    EXPECT_EQ(popup->GetParentFrame(), nullptr);
    EXPECT_EQ(popup->GetRect(), (plat::KitRect{40, 50, 140, 150}));

    plat::CQtFactory qtFactory;
    plat::SetKitFactory(&qtFactory);
    auto qtPopup = plat::CreatePopupWindow("SpeechIOWnd", {40, 50, 140, 150}, kChild);
    // The factory is a local object, so it is taken out again straight after use, before an ASSERT
    // can leave the test early. Otherwise later tests would create popups through a pointer to a
    // dead object.
    plat::SetKitFactory(nullptr);
    auto* window = dynamic_cast<plat::CQtWindow*>(qtPopup.get());
    ASSERT_NE(window, nullptr);
    // A popup has to be a top-level widget, not a child placed inside another one.
    EXPECT_TRUE(window->GetWidget()->isWindow());
    EXPECT_TRUE(window->IsVisible());
    EXPECT_EQ(window->GetWidget()->size(), QSize(100, 100));
}

TEST(KitWindow, AWindowWithoutBackEndMakesNoChildren) {
    // The struct overrides just these two functions, so the Create calls reach the base class.
    // HasSystemWindow returns true so that the null results cannot be put down to a missing
    // window.
    struct CBare : plat::CKitWindow {
        bool HasSystemWindow() const override { return true; }
        plat::CKitFrame* GetParentFrame() const override { return nullptr; }
    } bare;
    EXPECT_EQ(bare.CreateChildWindow("w", {0, 0, 1, 1}, kChild), nullptr);
    EXPECT_EQ(bare.CreateEdit({0, 0, 1, 1}, 1, kChild), nullptr);
    EXPECT_EQ(bare.CreateListBox({0, 0, 1, 1}, 1, kChild), nullptr);
    EXPECT_EQ(bare.CreateBitmapButton("b", {0, 0, 1, 1}, 1, kChild), nullptr);
    EXPECT_EQ(bare.CreateCanvas("c", {0, 0, 1, 1}, 1, kChild), nullptr);
}

TEST(KitQtWindow, ChildrenOfAWrappedViewLoseTheirWindowsWithIt) {
    plat::CHeadlessFrame frame;
    // The widget is on the heap because the test deletes it midway, while the kit objects that
    // refer to it are still alive.
    auto* widget = new QWidget;
    auto view = plat::CQtWindow::Wrap(widget, &frame);
    auto window = view->CreateChildWindow("TextIOWnd", {10, 20, 210, 120}, kChild);
    auto edit = window->CreateEdit({0, 0, 50, 40}, 101, kChild);
    auto hidden = view->CreateChildWindow("later", {0, 0, 5, 5}, 0);
    EXPECT_EQ(window->GetParentFrame(), &frame);
    EXPECT_EQ(window->GetRect(), (plat::KitRect{10, 20, 210, 120}));
    widget->show();
    EXPECT_TRUE(window->IsVisible());
    EXPECT_FALSE(hidden->IsVisible());  // stays hidden when its parent is shown
    window->Move({0, 0, 50, 60});
    EXPECT_EQ(window->GetClientRect(), (plat::KitRect{0, 0, 50, 60}));

    delete widget;  // the shell's view goes first
    EXPECT_FALSE(view->HasSystemWindow());
    EXPECT_FALSE(window->HasSystemWindow());
    EXPECT_FALSE(edit->HasSystemWindow());
    // A control whose widget is gone ignores writes and reads back as empty, so callers need not
    // check it first.
    edit->SetWindowText("ignored");
    EXPECT_EQ(edit->GetWindowText(), "");
    EXPECT_EQ(view->CreateEdit({0, 0, 1, 1}, 1, kChild), nullptr);
}

TEST(KitQtWindow, DestroyingAWrappedViewLetsGoWithoutDeletingIt) {
    // This widget lives on the stack, so Destroy must not delete it.
    QWidget widget;
    auto view = plat::CQtWindow::Wrap(&widget, nullptr);
    auto child = view->CreateChildWindow("c", {0, 0, 5, 5}, kChild);
    view->Destroy();
    EXPECT_FALSE(view->HasSystemWindow());
    // Letting go of a wrapped view leaves its children working, because the widget that holds them
    // is still there.
    EXPECT_TRUE(child->HasSystemWindow());
    child->Destroy();
    EXPECT_FALSE(child->HasSystemWindow());
    // The child's own widget is really deleted, and at once: no event loop runs between Destroy
    // and this check.
    EXPECT_TRUE(widget.children().isEmpty());
}

}  // namespace
