// What the staff window tests share: pictures of windows for review.
#pragma once

#include <QDir>
#include <QImage>
#include <QString>
#include <QWidget>

// Saves a picture of `widget` as <name>.png in the folder QUV_SCREENSHOT_DIR
// names (the screenshot run under a real X display), else in the build's
// screenshot folder.
inline bool SaveScreenshot(QWidget& widget, const QString& name)
{
    QString folder = qEnvironmentVariable("QUV_SCREENSHOT_DIR");
    if (folder.isEmpty())
        folder = QStringLiteral(QUV_SCREENSHOT_FOLDER);
    const QImage picture = widget.grab().toImage();
    return QDir().mkpath(folder) && !picture.isNull() && picture.save(folder + QLatin1Char('/') + name + ".png");
}
