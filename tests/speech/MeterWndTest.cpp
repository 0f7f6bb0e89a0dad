// The bar meter on the headless canvas: clamping into the range, the drawing rule (vertical when
// not wider than tall, the bar from the bottom or the right, the black line beside it), an empty
// span drawn as 100, and range changes waiting for the next paint.
#include <gtest/gtest.h>

#include "kit/headless/HeadlessCanvas.h"
#include "kit/headless/HeadlessWindow.h"
#include "speech/MeterWnd.h"

namespace {

constexpr plat::KitColor kBack = plat::KitRGB(255, 255, 255);
constexpr plat::KitColor kBar = plat::KitRGB(0, 255, 0);
constexpr plat::KitColor kLine = plat::KitRGB(0, 0, 0);

class MeterWnd : public testing::Test {
protected:
    MeterWnd() : m_window(nullptr, plat::KitRect{0, 0, 300, 300}) {}

    plat::CHeadlessCanvas* Make(const plat::KitRect& rect, unsigned style = plat::kStyleVisible) {
        EXPECT_TRUE(m_meter.Create(&m_window, "Meter", rect, 108, style));
        m_meter.SetBackColor(kBack);
        m_meter.SetBarColor(kBar);
        return m_window.FindByName<plat::CHeadlessCanvas>("Meter");
    }

    // The colour of each row (vertical) or column (horizontal), read along the middle.
    static std::vector<plat::KitColor> Rows(plat::CHeadlessCanvas* canvas) {
        std::vector<plat::KitColor> rows;
        const CBitmap& pixels = canvas->GetPixels();
        for (int y = 0; y < pixels.GetHeight(); ++y) {
            rows.push_back(pixels.GetPixel(pixels.GetWidth() / 2, y));
        }
        return rows;
    }
    static std::vector<plat::KitColor> Columns(plat::CHeadlessCanvas* canvas) {
        std::vector<plat::KitColor> columns;
        const CBitmap& pixels = canvas->GetPixels();
        for (int x = 0; x < pixels.GetWidth(); ++x) {
            columns.push_back(pixels.GetPixel(x, pixels.GetHeight() / 2));
        }
        return columns;
    }
    // back pixels, one line pixel when the bar is neither empty nor full, then bar pixels.
    static std::vector<plat::KitColor> Expected(int size, int filled) {
        std::vector<plat::KitColor> expected(static_cast<size_t>(size), kBack);
        for (int i = size - filled; i < size; ++i) {
            expected[static_cast<size_t>(i)] = kBar;
        }
        if (filled > 0 && filled < size) {
            expected[static_cast<size_t>(size - filled - 1)] = kLine;
        }
        return expected;
    }

    plat::CHeadlessWindow m_window;
    CMeterWnd m_meter;
};

}  // namespace

TEST_F(MeterWnd, SetValueClampsIntoTheRange) {
    Make(plat::KitRect{0, 0, 10, 10});
    m_meter.SetMax(1);
    m_meter.SetValue(5);
    EXPECT_EQ(m_meter.GetValue(), 1);
    m_meter.SetValue(-3);
    EXPECT_EQ(m_meter.GetValue(), 0);
}

TEST_F(MeterWnd, HorizontalMeterAtHalfFillsItsRightHalfWithTheLineJustLeftOfTheBar) {
    plat::CHeadlessCanvas* canvas = Make(plat::KitRect{0, 0, 100, 20});
    m_meter.SetValue(50);
    EXPECT_EQ(Columns(canvas), Expected(100, 50));
    for (int y = 0; y < 20; ++y) {
        EXPECT_EQ(canvas->GetPixel(49, y), kLine) << "the whole column, row " << y;
    }
}

TEST_F(MeterWnd, VerticalMeterFillsFromTheBottomWithTheLineJustAboveTheBar) {
    struct Case {
        plat::KitRect rect;
        int value;
        int filled;
    };
    const Case cases[] = {
        {{0, 0, 20, 100}, 25, 25},  // taller than wide
        {{0, 0, 32, 32}, 50, 16},   // square: vertical
        {{0, 0, 20, 30}, 33, 9},    // 9.9 truncated
        {{0, 0, 20, 30}, 100, 30},  // full: no room for the line
        {{0, 0, 20, 30}, 0, 0},     // empty: no line
    };
    for (const Case& c : cases) {
        CMeterWnd meter;
        plat::CHeadlessWindow window(nullptr, plat::KitRect{0, 0, 300, 300});
        ASSERT_TRUE(meter.Create(&window, "M", c.rect, 108, plat::kStyleVisible));
        meter.SetBackColor(kBack);
        meter.SetBarColor(kBar);
        meter.SetValue(c.value);
        auto* canvas = window.FindByName<plat::CHeadlessCanvas>("M");
        canvas->Invalidate();  // a value of 0 is no change: paint once anyway
        EXPECT_EQ(Rows(canvas), Expected(c.rect.Height(), c.filled))
            << c.rect.Width() << " x " << c.rect.Height() << " at " << c.value;
    }
}

TEST_F(MeterWnd, RangeWithoutSpanIsDrawnAsIfItWere100) {
    plat::CHeadlessCanvas* canvas = Make(plat::KitRect{0, 0, 100, 20});
    m_meter.SetValue(80);
    m_meter.SetMin(30);
    m_meter.SetMax(30);
    EXPECT_EQ(Columns(canvas), Expected(100, 50));
}

TEST_F(MeterWnd, BorderedMeterDrawsInsideItsBorder) {
    plat::CHeadlessCanvas* canvas =
        Make(plat::KitRect{0, 0, 102, 22}, plat::kStyleVisible | plat::kStyleBorder);
    m_meter.SetValue(50);
    EXPECT_EQ(Columns(canvas), Expected(100, 50));
}

TEST_F(MeterWnd, RangeChangesWaitForThePaintAndAnUnchangedValueDrawsNothing) {
    plat::CHeadlessCanvas* canvas = Make(plat::KitRect{0, 0, 100, 20});
    m_meter.SetValue(50);
    int paints = canvas->GetPaintCount();
    m_meter.SetValue(50);
    EXPECT_EQ(canvas->GetPaintCount(), paints);
    m_meter.SetMax(200);
    EXPECT_EQ(canvas->GetPaintCount(), paints) << "not drawn at once";
    EXPECT_TRUE(canvas->IsInvalid());
    EXPECT_EQ(Columns(canvas), Expected(100, 25));
}

TEST_F(MeterWnd, ReversedRangeKeepsTheValueAtAnEndAndDrawsSafely) {
    plat::CHeadlessCanvas* canvas = Make(plat::KitRect{0, 0, 100, 20});
    m_meter.SetMin(10);
    m_meter.SetMax(0);
    m_meter.SetValue(5);
    EXPECT_EQ(m_meter.GetValue(), 10);
    EXPECT_EQ(Columns(canvas), Expected(100, 0));
}
