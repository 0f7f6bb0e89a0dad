// Dialog units: the measure in which the client's dialogs are laid out, a quarter of the average
// character width across and an eighth of the character height down, taken from the dialog's
// font, so that a dialog keeps its proportions whatever font the desktop gives it.
// Free functions, no state. Threading: main thread only.
#pragma once

#include <QFont>
#include <QPoint>
#include <QRect>
#include <QSize>

// x, y in dialog units of font, in pixels.
QPoint DialogUnitsToPixels(const QFont& font, int x, int y);
QSize DialogUnitsToPixels(const QFont& font, const QSize& size);
// A rectangle at x, y, width x height dialog units.
QRect DialogRect(const QFont& font, int x, int y, int width, int height);
