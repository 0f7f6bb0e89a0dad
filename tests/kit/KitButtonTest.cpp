// The bitmap push button: its pushed state follows the pointer, it notifies each change once,
// clicks only when released over it, and draws the picture of its state.
#include <QApplication>
#include <QImage>
#include <QKeyEvent>
#include <QTest>
#include <QWidget>
#include <algorithm>
#include <iterator>
#include <memory>
#include <string>

#include <gtest/gtest.h>

#include "kit/Bitmap.h"
#include "kit/headless/HeadlessButton.h"
#include "kit/headless/HeadlessWindow.h"
#include "kit/qt/QtButton.h"
#include "kit/qt/QtButtonWidget.h"
#include "kit/qt/QtWindow.h"

namespace {

constexpr unsigned kButtonStyle = plat::kStyleVisible | plat::kStyleTabStop;
constexpr uint32_t kUpColor = 0xFF808080u;
constexpr uint32_t kPushedColor = 0xFFFF0000u;

struct CPictures {
    CPictures() {
        up.Create(30, 20, kUpColor);
        pushed.Create(30, 20, kPushedColor);
    }
    CBitmap up;
    CBitmap pushed;
};

// Records "down", "up" and "click" as the button reports them.
void Record(plat::CKitButton& button, std::string& log) {
    button.SetPushHandler([&] { log += button.IsPushed() ? "down " : "up "; });
    button.SetClickHandler([&] { log += "click "; });
}

TEST(KitHeadlessButton, PushedStateFollowsThePointer) {
    CPictures pictures;
    plat::CHeadlessWindow view(nullptr);
    auto made = view.CreateBitmapButton("Talk", {5, 6, 7, 8}, 104, kButtonStyle);
    auto* button = static_cast<plat::CHeadlessButton*>(made.get());
    ASSERT_TRUE(button->SetBitmaps(pictures.up, pictures.pushed));
    button->SizeToContent();
    EXPECT_EQ(button->GetRect(), (plat::KitRect{5, 6, 35, 26}));
    std::string log;
    Record(*button, log);

    button->PressMouse();
    EXPECT_EQ(button->GetShownBitmap().GetPixel(0, 0), kPushedColor);
    button->DragOff();
    button->DragOff();
    button->DragBack();
    button->DragOff();
    button->ReleaseMouse();
    EXPECT_EQ(log, "down up down up ");
    EXPECT_EQ(button->GetShownBitmap().GetPixel(0, 0), kUpColor);

    log.clear();
    button->Click();
    EXPECT_EQ(log, "down up click ");

    log.clear();
    button->DragBack();  // no button held: nothing
    button->ReleaseMouse();
    EXPECT_EQ(log, "");
}

TEST(KitHeadlessButton, RefusesMissingBitmapsAndIgnoresThePointerWhenHidden) {
    CPictures pictures;
    CBitmap empty;
    plat::CHeadlessWindow view(nullptr);
    auto made = view.CreateBitmapButton("Skip", {0, 0, 32, 32}, 107, kButtonStyle);
    auto* button = static_cast<plat::CHeadlessButton*>(made.get());
    EXPECT_FALSE(button->SetBitmaps(pictures.up, empty));
    button->SizeToContent();  // nothing to size to
    EXPECT_EQ(button->GetRect(), (plat::KitRect{0, 0, 32, 32}));
    std::string log;
    Record(*button, log);
    button->Show(false);
    button->Click();
    EXPECT_EQ(log, "");
}

// A held key pushes the button as the pointer does, is never a click, and leaves alone a button
// that the pointer holds or that is disabled.
TEST(KitHeadlessButton, HeldKeyPushesLikeThePointerButNeverClicks) {
    CPictures pictures;
    plat::CHeadlessWindow view(nullptr);
    auto made = view.CreateBitmapButton("Talk", {0, 0, 32, 32}, 104, kButtonStyle);
    auto* button = static_cast<plat::CHeadlessButton*>(made.get());
    ASSERT_TRUE(button->SetBitmaps(pictures.up, pictures.pushed));
    std::string log;
    Record(*button, log);
    button->HoldByKey(true);
    EXPECT_EQ(button->GetShownBitmap().GetPixel(0, 0), kPushedColor);
    button->HoldByKey(true);
    button->PressMouse();  // the pointer cannot take over a held button
    button->ReleaseMouse();
    button->HoldByKey(false);
    EXPECT_EQ(log, "down up ");

    log.clear();
    button->PressMouse();
    button->HoldByKey(false);  // the key does not let go of what the pointer holds
    button->HoldByKey(true);
    EXPECT_TRUE(button->IsPushed());
    button->ReleaseMouse();
    EXPECT_EQ(log, "down up click ");

    log.clear();
    button->Enable(false);
    button->HoldByKey(true);
    button->Click();
    EXPECT_EQ(log, "");
    EXPECT_FALSE(button->IsEnabled());
}

class KitQtButton : public ::testing::Test {
protected:
    void SetUp() override {
        m_widget.resize(200, 200);
        m_widget.show();
        m_view = plat::CQtWindow::Wrap(&m_widget, nullptr);
        m_button = m_view->CreateBitmapButton("Talk", {10, 10, 11, 11}, 104, kButtonStyle);
        ASSERT_TRUE(m_button->SetBitmaps(m_pictures.up, m_pictures.pushed));
        m_button->SizeToContent();
        Record(*m_button, m_log);
    }
    QWidget* Widget() { return static_cast<plat::CQtButton*>(m_button.get())->GetWidget(); }

    CPictures m_pictures;
    QWidget m_widget;
    std::unique_ptr<plat::CQtWindow> m_view;
    std::unique_ptr<plat::CKitButton> m_button;
    std::string m_log;
};

TEST_F(KitQtButton, DraggingOffSendsUpAndReleasingOutsideSendsNothingMore) {
    EXPECT_EQ(m_button->GetRect(), (plat::KitRect{10, 10, 40, 30}));
    QTest::mousePress(Widget(), Qt::LeftButton, Qt::NoModifier, QPoint(5, 5));
    EXPECT_TRUE(m_button->IsPushed());
    QTest::mouseMove(Widget(), QPoint(100, 100));
    EXPECT_FALSE(m_button->IsPushed());
    QTest::mouseMove(Widget(), QPoint(6, 6));
    QTest::mouseMove(Widget(), QPoint(-50, 5));
    QTest::mouseRelease(Widget(), Qt::LeftButton, Qt::NoModifier, QPoint(-50, 5));
    EXPECT_EQ(m_log, "down up down up ");
}

TEST_F(KitQtButton, ClickDrawsThePushedPictureWhileDown) {
    QTest::mousePress(Widget(), Qt::LeftButton, Qt::NoModifier, QPoint(5, 5));
    EXPECT_EQ(Widget()->grab().toImage().pixel(3, 3), kPushedColor);
    QTest::mouseRelease(Widget(), Qt::LeftButton, Qt::NoModifier, QPoint(5, 5));
    EXPECT_EQ(Widget()->grab().toImage().pixel(3, 3), kUpColor);
    EXPECT_EQ(m_log, "down up click ");
}

TEST_F(KitQtButton, HeldKeyDrawsThePushedPictureAndDisabledRefusesIt) {
    m_button->HoldByKey(true);
    EXPECT_TRUE(m_button->IsPushed());
    EXPECT_EQ(Widget()->grab().toImage().pixel(3, 3), kPushedColor);
    m_button->HoldByKey(false);
    EXPECT_EQ(Widget()->grab().toImage().pixel(3, 3), kUpColor);
    EXPECT_EQ(m_log, "down up ");

    m_log.clear();
    m_button->Enable(false);
    m_button->HoldByKey(true);
    QTest::mousePress(Widget(), Qt::LeftButton, Qt::NoModifier, QPoint(5, 5));
    QTest::mouseRelease(Widget(), Qt::LeftButton, Qt::NoModifier, QPoint(5, 5));
    EXPECT_EQ(m_log, "");
    // Greyed: the picture is drawn dimmed over the window's background.
    EXPECT_NE(Widget()->grab().toImage().pixel(3, 3), kUpColor);
}

// Space and Enter on the focused button hold it while the key is held; their auto-repeat does
// not let it go.
TEST_F(KitQtButton, SpaceOrEnterHoldsTheFocusedButton) {
    for (Qt::Key key : {Qt::Key_Space, Qt::Key_Return, Qt::Key_Enter}) {
        SCOPED_TRACE(key);
        m_log.clear();
        Widget()->setFocus();
        QKeyEvent press(QEvent::KeyPress, key, Qt::NoModifier);
        QApplication::sendEvent(Widget(), &press);
        QKeyEvent repeatUp(QEvent::KeyRelease, key, Qt::NoModifier, QString(), true);
        QApplication::sendEvent(Widget(), &repeatUp);
        QKeyEvent repeatDown(QEvent::KeyPress, key, Qt::NoModifier, QString(), true);
        QApplication::sendEvent(Widget(), &repeatDown);
        EXPECT_TRUE(m_button->IsPushed());
        QKeyEvent release(QEvent::KeyRelease, key, Qt::NoModifier);
        QApplication::sendEvent(Widget(), &release);
        EXPECT_FALSE(m_button->IsPushed());
        EXPECT_EQ(m_log.substr(0, 8), "down up ");
    }
}

}  // namespace

// The pictures are pixel drawings: at twice their size (a display scale of 2) every pixel
// becomes a 2 x 2 block of its own colour, sharp, with nothing blended at the edges; at other
// sizes they are scaled smoothly.
TEST(KitQtButtonPicture, TwiceTheSizeRepeatsEachPixelOtherSizesAreSmooth) {
    QImage up(4, 2, QImage::Format_RGB32);
    const QRgb colours[] = {qRgb(0, 0, 0), qRgb(255, 255, 255), qRgb(224, 0, 0), qRgb(0, 0, 255)};
    for (int y = 0; y < up.height(); ++y) {
        for (int x = 0; x < up.width(); ++x) {
            up.setPixel(x, y, colours[(x + y) % 4]);
        }
    }
    QWidget parent;
    plat::CQtButtonWidget button(&parent);
    button.SetImages(up, up);

    button.resize(8, 4);
    const QImage twice = button.grab().toImage().convertToFormat(QImage::Format_RGB32);
    ASSERT_EQ(twice.size(), QSize(8, 4));
    for (int y = 0; y < twice.height(); ++y) {
        for (int x = 0; x < twice.width(); ++x) {
            EXPECT_EQ(twice.pixel(x, y), up.pixel(x / 2, y / 2)) << x << "," << y;
        }
    }

    button.resize(12, 5);  // not a whole multiple: blended colours appear
    const QImage odd = button.grab().toImage().convertToFormat(QImage::Format_RGB32);
    bool blended = false;
    for (int y = 0; y < odd.height(); ++y) {
        for (int x = 0; x < odd.width(); ++x) {
            blended = blended || std::find(std::begin(colours), std::end(colours),
                                           odd.pixel(x, y)) == std::end(colours);
        }
    }
    EXPECT_TRUE(blended);
}
