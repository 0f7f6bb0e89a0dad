/*
 * Converts dialog units to pixels from the measured size of a font, with BaseUnits as the common
 * source for points, sizes and rectangles.
 */
#include "shell/DialogUnits.h"

#include <QFontMetrics>
#include <QString>

namespace {

// The font's base units: the average width of the letters and its line height.
QSize BaseUnits(const QFont& font) {
    const QFontMetrics metrics(font);
    static const QString kLetters =
        QStringLiteral("ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz");
    // Averages 52 letters, rounded to the nearest pixel: an advance of 338 gives 338 / 26 = 13,
    // then (13 + 1) / 2 = 7.
    const int width = (metrics.horizontalAdvance(kLetters) / 26 + 1) / 2;
    return QSize(width > 0 ? width : 6, metrics.height() > 0 ? metrics.height() : 13);
}

}  // namespace

QPoint DialogUnitsToPixels(const QFont& font, int x, int y) {
    const QSize base = BaseUnits(font);
    return QPoint(x * base.width() / 4, y * base.height() / 8);
}

QSize DialogUnitsToPixels(const QFont& font, const QSize& size) {
    const QPoint pixels = DialogUnitsToPixels(font, size.width(), size.height());
    return QSize(pixels.x(), pixels.y());
}

QRect DialogRect(const QFont& font, int x, int y, int width, int height) {
    const QPoint topLeft = DialogUnitsToPixels(font, x, y);
    // Both corners are converted and then subtracted, so rectangles that touch in dialog units
    // also touch in pixels. With a base width of 7, x 74 and width 50 give 129 and 217, so 88
    // pixels, where converting 50 alone gives 87.
    const QPoint bottomRight = DialogUnitsToPixels(font, x + width, y + height);
    return QRect(topLeft, QSize(bottomRight.x() - topLeft.x(), bottomRight.y() - topLeft.y()));
}
