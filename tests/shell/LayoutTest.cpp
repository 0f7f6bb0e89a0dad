// The scalable layout: the session file's positions are design coordinates; the view fits the
// design area into itself keeping its proportions, centred, and scales every module window, its
// controls and fonts with it; the window cannot be made smaller than half the design area.
#include <QAbstractButton>
#include <QListWidget>
#include <QPlainTextEdit>
#include <QScrollBar>
#include <cmath>

#include "modules/TextIO.h"
#include "modules/TextIOWnd.h"
#include "shell/ShellFixture.h"
#include "shell/SplashWnd.h"

namespace shelltest {
namespace {

class Layout : public ShellWindow {
protected:
    void SetUp() override {
        HomeSetup setup;
        setup.clientFile = ReadWholeFile(std::string(MERVOX_SOURCE_DIR) +
                                         "/resources/client-home/sessions/client.mvl");
        Start(setup);
        View().GetSplash()->accept();
    }
    void ResizeView(int width, int height) {
        const QSize frame = Frame().size() - View().size();
        Frame().resize(frame + QSize(width, height));
        ASSERT_TRUE(QTest::qWaitFor([&] { return View().size() == QSize(width, height); }, 2000))
            << View().width() << "x" << View().height();
    }
    QWidget* Named(const char* name) { return View().findChild<QWidget*>(QString::fromUtf8(name)); }
};

// The design rectangles of the shipped session file's module windows.
struct Placed {
    const char* name;
    QRect design;
};
const Placed kModules[] = {
    {"TextIOWnd", QRect(8, 8, 432, 300)},
    {"SpeechIOWnd", QRect(8, 316, 624, 136)},
};

TEST_F(Layout, ModuleWindowsScaleWithTheViewInProportionAndStayInside) {
    struct Size {
        int width;
        int height;
    };
    // The smallest size, a wide window, a large one.
    const QSize smallest = View().minimumSize();
    for (Size size :
         {Size{smallest.width(), smallest.height()}, Size{1000, 480}, Size{1280, 920}}) {
        SCOPED_TRACE(std::to_string(size.width) + "x" + std::to_string(size.height));
        ResizeView(size.width, size.height);
        const double scale = std::min(size.width / 640.0, size.height / 460.0);
        EXPECT_DOUBLE_EQ(View().GetDesignScale(), scale);
        const QRect area = View().GetDesignArea();
        // Centred, and as large as the view allows.
        EXPECT_LE(std::abs((size.width - area.width()) - 2 * area.left()), 1);
        EXPECT_LE(std::abs((size.height - area.height()) - 2 * area.top()), 1);
        EXPECT_TRUE(area.width() == size.width || area.height() == size.height);

        for (const Placed& module : kModules) {
            SCOPED_TRACE(module.name);
            QWidget* window = Named(module.name);
            ASSERT_NE(window, nullptr);
            const QRect shown = window->geometry();
            EXPECT_TRUE(View().rect().contains(shown));
            EXPECT_LE(std::abs(shown.left() - area.left() - module.design.left() * scale), 1.0);
            EXPECT_LE(std::abs(shown.top() - area.top() - module.design.top() * scale), 1.0);
            EXPECT_LE(std::abs(shown.width() - module.design.width() * scale), 1.0);
            EXPECT_LE(std::abs(shown.height() - module.design.height() * scale), 1.0);
        }
        // The user list, the Talk button inside the speech window, and the fonts.
        auto* list = View().findChild<QListWidget*>();
        ASSERT_NE(list, nullptr);
        EXPECT_LE(std::abs(list->width() - 184 * scale), 1.0);
        EXPECT_TRUE(View().rect().contains(list->geometry()));
        QAbstractButton* talk = nullptr;
        for (QAbstractButton* button : Named("SpeechIOWnd")->findChildren<QAbstractButton*>()) {
            talk = button->text() == "Talk" ? button : talk;
        }
        ASSERT_NE(talk, nullptr);
        EXPECT_LE(std::abs(talk->x() - 8 * scale), 1.0);
        EXPECT_LE(std::abs(talk->width() - 79 * scale), 1.0);
        const double base = QApplication::font(list).pointSizeF();
        EXPECT_NEAR(list->font().pointSizeF(), std::max(1.0, base * scale), 0.01);
        auto* transcript = Named("TextIOWnd")->findChild<QPlainTextEdit*>();
        ASSERT_NE(transcript, nullptr);
        EXPECT_NEAR(transcript->font().pointSizeF(),
                    std::max(1.0, QApplication::font(transcript).pointSizeF() * scale), 0.01);
    }
}

// The smallest window keeps everything at three quarters of its first size in the screen's
// pixels (half of it at a display scale of 1.5 or more), and never less than half.
TEST_F(Layout, SmallestWindowKeepsItsTextLegible) {
    EXPECT_DOUBLE_EQ(CMERVOXView::SmallestScaleAt(1.0), 0.75);
    EXPECT_DOUBLE_EQ(CMERVOXView::SmallestScaleAt(1.25), 0.6);
    EXPECT_DOUBLE_EQ(CMERVOXView::SmallestScaleAt(2.0), 0.5);
    EXPECT_DOUBLE_EQ(CMERVOXView::SmallestScaleAt(0.5), 1.0);

    Frame().resize(100, 80);
    QTest::qWait(20);
    const double ratio = View().devicePixelRatioF();
    const double smallest = CMERVOXView::SmallestScaleAt(ratio);
    EXPECT_GE(View().width(), 640 * smallest);
    EXPECT_GE(View().height(), 460 * smallest);
    EXPECT_GE(View().GetDesignScale() * ratio, 0.75 - 1e-9);
    // The text of the list and the transcript, counted in the screen's pixels.
    auto* list = View().findChild<QListWidget*>();
    ASSERT_NE(list, nullptr);
    const double base = QFontInfo(QApplication::font(list)).pixelSize();
    EXPECT_GE(QFontInfo(list->font()).pixelSize() * ratio, 0.75 * base - 1);
}

// The transcript shows a scroll bar once its lines are more than it can show, not before.
TEST_F(Layout, TranscriptShowsItsScrollBarWhenItScrolls) {
    QPlainTextEdit* transcript = nullptr;
    for (QPlainTextEdit* edit : Named("TextIOWnd")->findChildren<QPlainTextEdit*>()) {
        transcript = edit->isReadOnly() ? edit : transcript;
    }
    ASSERT_NE(transcript, nullptr);
    QTest::qWait(20);
    EXPECT_FALSE(transcript->verticalScrollBar()->isVisible());
    CTextIO* text = View().FindTextModule();
    ASSERT_NE(text, nullptr);
    text->GetWindow()->AppendLine("Ann", "one line");
    QTest::qWait(20);
    EXPECT_FALSE(transcript->verticalScrollBar()->isVisible());
    for (int i = 0; i < 40; ++i) {
        text->GetWindow()->AppendLine("Ann", "line " + std::to_string(i));
    }
    ASSERT_TRUE(
        QTest::qWaitFor([&] { return transcript->verticalScrollBar()->isVisible(); }, 2000));
}

}  // namespace
}  // namespace shelltest
