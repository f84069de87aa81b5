// Pictures of the program's windows for review, shared by the window tests
// (their targets define QUV_SCREENSHOT_FOLDER).
#pragma once

#include <QCoreApplication>
#include <QDir>
#include <QImage>
#include <QPainter>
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

// The window's picture with the notes shown beside its boxes (small windows
// of their own) drawn in where they stand.
inline QImage GrabWithNotes(QWidget& window)
{
    QImage picture = window.grab().toImage();
    QPainter painter(&picture);
    for (QWidget* note : window.findChildren<QWidget*>(QStringLiteral("typingNotice")))
        if (note->isVisible())
            painter.drawImage(window.mapFromGlobal(note->mapToGlobal(QPoint(0, 0))), note->grab().toImage());
    return picture;
}
