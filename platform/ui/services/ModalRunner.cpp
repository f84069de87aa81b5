/*
 * Runs a dialog in Qt's own nested event loop.
 */
#include "ModalRunner.h"

#include <QDialog>

namespace ui {

int TQtModalRunner::Run(QDialog& dialog) {
    return dialog.exec();
}

} // namespace ui
