// Pictures of the program's windows for review, shared by the window tests
// (their targets define QUV_SCREENSHOT_FOLDER).
#pragma once

#include <QCoreApplication>
#include <QDir>
#include <QImage>
#include <QString>
#include <QWidget>

// Saves the picture as <name>.png in the folder QUV_SCREENSHOT_DIR names
// (the screenshot run under a real X display), else in the build's
// screenshot folder; false when it could not.
inline bool SaveWindowPicture(const QImage& picture, const QString& name)
{
    QString folder = qEnvironmentVariable("QUV_SCREENSHOT_DIR");
    if (folder.isEmpty())
        folder = QStringLiteral(QUV_SCREENSHOT_FOLDER);
    return QDir().mkpath(folder) && !picture.isNull() && picture.save(folder + QLatin1Char('/') + name + ".png");
}

inline bool SaveScreenshot(QWidget& widget, const QString& name)
{
    // Layouts and scroll bars as the window shows them once its events have run.
    QCoreApplication::processEvents();
    return SaveWindowPicture(widget.grab().toImage(), name);
}
