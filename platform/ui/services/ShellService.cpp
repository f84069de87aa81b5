#include "ShellService.h"

#include <QDesktopServices>
#include <QDir>
#include <QFileInfo>
#include <QMimeDatabase>
#include <QUrl>

#include "UiServices.h"

namespace ui {
namespace {

// The file itself, after every link is followed, when it is an existing regular file.
QString RegularFile(const QString& path) {
    const QFileInfo info(path);
    if (!info.isAbsolute()) return {};
    const QString target = info.canonicalFilePath();
    if (target.isEmpty() || !QFileInfo(target).isFile()) return {};
    return target;
}

// Whether the desktop would run the file rather than show it: programs,
// scripts, launchers and installers, told by their name and content. The
// execute bit alone decides nothing: every file of some drives carries it.
bool IsProgram(const QString& file) {
    static const QStringList kinds = {
        QStringLiteral("application/x-executable"),        QStringLiteral("application/x-sharedlib"),
        QStringLiteral("application/x-desktop"),           QStringLiteral("application/x-ms-dos-executable"),
        QStringLiteral("application/x-msi"),               QStringLiteral("application/x-java-archive"),
    };
    const QMimeType type = QMimeDatabase().mimeTypeForFile(file);
    for (const QString& kind : kinds)
        if (type.inherits(kind)) return true;
    return false;
}

} // namespace

bool TShellService::OpenDataFile(const QString& name) {
    const QString folder = QDir(services_.DataFolder()).canonicalPath();
    if (folder.isEmpty() || name.isEmpty()) return false;
    const QString file = RegularFile(QDir(folder).absoluteFilePath(name));
    if (file.isEmpty() || !file.startsWith(folder + QLatin1Char('/'))) return false;
    return Launch(QUrl::fromLocalFile(file));
}

bool TShellService::OpenWebAddress(const QString& address) {
    const QUrl url(address.trimmed(), QUrl::TolerantMode);
    if (!url.isValid() || url.host().isEmpty()) return false;
    const QString scheme = url.scheme().toLower();
    if (scheme != QLatin1String("http") && scheme != QLatin1String("https")) return false;
    return Launch(url);
}

bool TShellService::OpenDocument(const QString& path) {
    const QString file = RegularFile(path);
    if (file.isEmpty()) return false;
    if (IsProgram(file)) return false;
    return Launch(QUrl::fromLocalFile(file));
}

bool TShellService::OpenFolder(const QString& path) {
    const QFileInfo info(path);
    if (!info.isAbsolute()) return false;
    const QString folder = info.canonicalFilePath();
    if (folder.isEmpty() || !QFileInfo(folder).isDir()) return false;
    return Launch(QUrl::fromLocalFile(folder));
}

bool TQtShellService::Launch(const QUrl& url) {
    return QDesktopServices::openUrl(url);
}

} // namespace ui
