// The canvas and its painters: painting on demand or at once, the client area inside a border,
// and lines that stop short of their end point alike in both back ends.
#include <QImage>
#include <QPainter>
#include <QWidget>
#include <memory>

#include <gtest/gtest.h>

#include "kit/Bitmap.h"
#include "kit/KitColor.h"
#include "kit/headless/HeadlessCanvas.h"
#include "kit/headless/HeadlessPainter.h"
#include "kit/headless/HeadlessWindow.h"
#include "kit/qt/QtCanvas.h"
#include "kit/qt/QtPainter.h"
#include "kit/qt/QtWindow.h"

namespace {

constexpr plat::KitColor kWhite = plat::KitRGB(255, 255, 255);
constexpr plat::KitColor kGreen = plat::KitRGB(0, 255, 0);
constexpr plat::KitColor kBlack = plat::KitRGB(0, 0, 0);
constexpr unsigned kMeterStyle = plat::kStyleVisible | plat::kStyleBorder;

// A horizontal meter at half: back colour left, bar right, a line in the column left of the bar.
void PaintHalfBar(plat::CKitPainter& painter) {
    plat::KitRect client = painter.GetClientRect();
    int split = client.Width() / 2;
    painter.FillRect({0, 0, split, client.bottom}, kWhite);
    painter.FillRect({split, 0, client.right, client.bottom}, kGreen);
    painter.DrawLine(split - 1, 0, split - 1, client.bottom, kBlack);
}

TEST(KitHeadlessCanvas, PaintsInvalidAreaWhenReadAndAtOnceOnRepaint) {
    plat::CHeadlessWindow view(nullptr);
    auto made = view.CreateCanvas("Mic Level", {0, 0, 22, 12}, 108, kMeterStyle);
    auto* canvas = static_cast<plat::CHeadlessCanvas*>(made.get());
    canvas->SetPaintHandler(PaintHalfBar);
    EXPECT_EQ(canvas->GetClientRect(), (plat::KitRect{0, 0, 20, 10}));
    EXPECT_EQ(canvas->GetPaintCount(), 0);
    EXPECT_EQ(canvas->GetPixel(0, 0), kWhite);  // reading paints what was pending
    EXPECT_EQ(canvas->GetPixel(9, 5), kBlack);
    EXPECT_EQ(canvas->GetPixel(10, 9), kGreen);
    EXPECT_EQ(canvas->GetPixel(20, 0), 0u);  // outside the client area
    EXPECT_EQ(canvas->GetPaintCount(), 1);
    canvas->Invalidate();
    EXPECT_EQ(canvas->GetPaintCount(), 1);
    canvas->Repaint();
    EXPECT_EQ(canvas->GetPaintCount(), 2);
    EXPECT_FALSE(canvas->IsInvalid());
    EXPECT_EQ(view.FindByName<plat::CHeadlessCanvas>("Mic Level"), canvas);
}

TEST(KitHeadlessCanvas, ATooSmallCanvasPaintsNothingAndResizesWithMove) {
    plat::CHeadlessWindow view(nullptr);
    auto canvas = view.CreateCanvas("Sending", {0, 0, 2, 2}, 108, kMeterStyle);
    auto* shown = static_cast<plat::CHeadlessCanvas*>(canvas.get());
    canvas->SetPaintHandler(PaintHalfBar);
    EXPECT_TRUE(shown->GetPixels().IsNull());
    canvas->Move({0, 0, 12, 7});
    EXPECT_EQ(shown->GetPixels().GetWidth(), 10);
    EXPECT_EQ(shown->GetPixel(9, 4), kGreen);
}

TEST(KitQtCanvas, GrabShowsPaintedPixelsInsideTheBorder) {
    QWidget widget;
    widget.resize(100, 100);
    auto view = plat::CQtWindow::Wrap(&widget, nullptr);
    auto canvas = view->CreateCanvas("Queue Depth", {5, 5, 27, 17}, 108, kMeterStyle);
    canvas->SetPaintHandler(PaintHalfBar);
    EXPECT_EQ(canvas->GetClientRect(), (plat::KitRect{0, 0, 20, 10}));
    QImage image = static_cast<plat::CQtCanvas*>(canvas.get())->GetWidget()->grab().toImage();
    ASSERT_EQ(image.size(), QSize(22, 12));
    EXPECT_EQ(image.pixel(0, 0), kBlack);  // the border
    EXPECT_EQ(image.pixel(1, 1), kWhite);
    EXPECT_EQ(image.pixel(10, 6), kBlack);  // client column 9
    EXPECT_EQ(image.pixel(11, 6), kGreen);
    EXPECT_EQ(image.pixel(20, 10), kGreen);
    EXPECT_EQ(image.pixel(21, 11), kBlack);
}

// At a display scale of 2 every device pixel is painted: the border is one pixel of the
// widget's, two of the screen's, and nothing between it and the client area keeps what was
// there before (the canvas never erases).
TEST(KitQtCanvas, BorderAndClientCoverEveryDevicePixelAtTwiceTheScale) {
    QWidget widget;
    widget.resize(100, 100);
    auto view = plat::CQtWindow::Wrap(&widget, nullptr);
    auto canvas = view->CreateCanvas("Queue Depth", {5, 5, 27, 17}, 108, kMeterStyle);
    canvas->SetPaintHandler(PaintHalfBar);
    QWidget* shown = static_cast<plat::CQtCanvas*>(canvas.get())->GetWidget();
    QImage image(44, 24, QImage::Format_ARGB32);
    image.setDevicePixelRatio(2.0);
    image.fill(Qt::red);
    shown->render(&image);
    for (int y = 0; y < image.height(); ++y) {
        for (int x = 0; x < image.width(); ++x) {
            const bool border = x < 2 || y < 2 || x >= 42 || y >= 22;
            const QRgb pixel = image.pixel(x, y);
            if (border) {
                ASSERT_EQ(pixel, kBlack) << "border at " << x << "," << y;
            } else {
                ASSERT_TRUE(pixel == kWhite || pixel == kGreen || pixel == kBlack)
                    << "client at " << x << "," << y << ": " << std::hex << pixel;
            }
        }
    }
}

// Every line of the table leaves the same pixels in both painters.
TEST(KitPainters, LinesStopShortOfTheirEndAlikeInBothBackEnds) {
    struct Line {
        int x0, y0, x1, y1;
    } lines[] = {
        {0, 3, 8, 3}, {8, 5, 2, 5},   {4, 0, 4, 9}, {6, 9, 6, 1},
        {1, 1, 1, 1}, {-3, 7, 20, 7}, {0, 0, 5, 5},
    };
    for (const Line& line : lines) {
        CBitmap bitmap;
        bitmap.Create(10, 10, kWhite);
        plat::CHeadlessPainter headless(bitmap);
        headless.DrawLine(line.x0, line.y0, line.x1, line.y1, kBlack);

        QImage image(10, 10, QImage::Format_ARGB32);
        image.fill(QColor::fromRgba(kWhite));
        {
            QPainter painter(&image);
            plat::CQtPainter qt(painter, 10, 10);
            qt.DrawLine(line.x0, line.y0, line.x1, line.y1, kBlack);
        }
        for (int y = 0; y < 10; ++y) {
            for (int x = 0; x < 10; ++x) {
                EXPECT_EQ(image.pixel(x, y), bitmap.GetPixel(x, y))
                    << "line " << line.x0 << "," << line.y0 << " to " << line.x1 << "," << line.y1
                    << " at " << x << "," << y;
            }
        }
    }
}

}  // namespace
