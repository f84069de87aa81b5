// The program's icon, drawn rather than stored so that every size is sharp:
// a staff record (a sheet with a person and lines of text) on a teal tile.
#pragma once

#include <QIcon>
#include <QImage>

// The icon at `size` x `size` pixels on a transparent background.
QImage PaintProgramIcon(int size);

// The icon in the sizes a window manager and a task bar ask for.
QIcon ProgramIcon();
