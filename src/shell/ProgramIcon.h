// The program icon: a speech balloon with a microphone on a blue tile, drawn in code so that the
// program needs no picture file to find at run time. resources/mervox.svg is the same drawing
// for the desktop entry.
// Free functions, no state. Threading: main thread only (needs the application object).
#pragma once

#include <QIcon>
#include <QPixmap>

// The icon drawn at side x side pixels.
QPixmap ProgramIconPixmap(int side);
// The icon at the usual sizes, for the windows' title bars.
QIcon ProgramIcon();
