#include "ShellService.h"

#include <QDesktopServices>
#include <QDir>
#include <QFileInfo>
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
    const QFileInfo info(file);
    constexpr QFile::Permissions anyExecute =
        QFile::ExeOwner | QFile::ExeUser | QFile::ExeGroup | QFile::ExeOther;
    if (info.permissions() & anyExecute) return false;
    if (info.suffix().compare(QLatin1String("desktop"), Qt::CaseInsensitive) == 0) return false;
    return Launch(QUrl::fromLocalFile(file));
}

bool TQtShellService::Launch(const QUrl& url) {
    return QDesktopServices::openUrl(url);
}

} // namespace ui
