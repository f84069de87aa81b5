// Build tool: writes the program's icon as PNG files into a freedesktop icon
// theme tree, <folder>/hicolor/<n>x<n>/apps/tessaline.png, for installation.
#include <QDir>
#include <QGuiApplication>

#include <cstdio>

#include "ProgramIcon.h"

int main(int argc, char* argv[])
{
    if (argc != 2) {
        std::fprintf(stderr, "usage: tessaline-icon <icons folder>\n");
        return 2;
    }
    const QString folder = QString::fromLocal8Bit(argv[1]);
    // Painting needs no window system.
    qputenv("QT_QPA_PLATFORM", "offscreen");
    QGuiApplication application(argc, argv);
    for (int size : {16, 24, 32, 48, 64, 128, 256}) {
        const QString dir = QStringLiteral("%1/hicolor/%2x%2/apps").arg(folder).arg(size);
        if (!QDir().mkpath(dir) || !PaintProgramIcon(size).save(dir + QStringLiteral("/tessaline.png"), "PNG")) {
            std::fprintf(stderr, "tessaline-icon: cannot write the %dx%d icon into %s\n", size, size, qPrintable(dir));
            return 1;
        }
    }
    return 0;
}
