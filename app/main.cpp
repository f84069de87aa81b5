// The program: the engine's process-wide objects first, then the
// application object, then the program block (TessalineApp.h), which makes
// everything else in order and frees it in reverse.
#include <QApplication>

#include <cstdio>
#include <cstdlib>

#include "Program.h"
#include "QUVMain.h"
#include "TessalineApp.h"

namespace {

// Whether the window system can be reached: a platform plugin named for
// the process, or an X or Wayland display. Without one Qt would abort.
bool DisplayAvailable()
{
    for (const char* name : {"QT_QPA_PLATFORM", "DISPLAY", "WAYLAND_DISPLAY"}) {
        const char* value = std::getenv(name);
        if (value && *value)
            return true;
    }
    return false;
}

} // namespace

int main(int argc, char* argv[])
{
    if (!DisplayAvailable()) {
        std::fprintf(stderr, "%s: no display to show the program on (neither DISPLAY nor WAYLAND_DISPLAY is set).\n",
                     ProgramName);
        return 1;
    }
    TQUVEngineContext engine;
    QApplication application(argc, argv);
    TTessalineApp program(engine);
    if (!program.Start())
        return program.ExitCode();
    return program.Exec();
}
