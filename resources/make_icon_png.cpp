// make_icon_png SIDE FILE: writes the program icon, drawn as the program draws it, as a PNG of
// SIDE x SIDE pixels, for the icon theme of an installation. Run at build time, without a
// display (QT_QPA_PLATFORM=offscreen).
#include <QGuiApplication>
#include <QPixmap>
#include <cstdio>
#include <cstdlib>
#include <string>

#include "shell/ProgramIcon.h"

int main(int argc, char** argv) {
    if (argc != 3) {
        std::fprintf(stderr, "usage: make_icon_png SIDE FILE\n");
        return 2;
    }
    const int side = std::atoi(argv[1]);
    if (side < 16 || side > 1024) {
        std::fprintf(stderr, "make_icon_png: SIDE must be from 16 to 1024\n");
        return 2;
    }
    QGuiApplication application(argc, argv);
    if (!ProgramIconPixmap(side).save(QString::fromLocal8Bit(argv[2]), "PNG")) {
        std::fprintf(stderr, "make_icon_png: can't write %s\n", argv[2]);
        return 1;
    }
    return 0;
}
