// The program's composition root: creates everything in order and frees it
// in reverse. The engine's process-wide objects come first, then the
// application object.
#include <QApplication>

#include "Program.h"
#include "QUVMain.h"

int main(int argc, char* argv[]) {
    TQUVEngineContext engine;
    QApplication application(argc, argv);
    QApplication::setApplicationName(QString::fromLatin1(ProgramName));
    return 0;
}
