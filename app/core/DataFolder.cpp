/*
 * Chooses the folder the database is used from and puts a first database there when it has none.
 * ResolveDataFolder picks between the program's folder and the user's, ShippedDatabasePath names
 * the file to copy, and SeedDataFolder copies it. CheckDataFolderOpens belongs before any reading
 * in the folder. The routines share no state but the file system, and failures are raised as
 * EDataFolderError.
 */
#include "DataFolder.h"

#include "MachineErrors.h"
#include "OSFile.h"
#include "Program.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QTemporaryFile>

#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <optional>
#include <string>

namespace {

// A missing path also counts as not writable. The answer holds only for the moment of the call.
bool Writable(const QString& path)
{
    return ::access(QFile::encodeName(path).constData(), W_OK) == 0;
}

std::string Text(const QString& text)
{
    return text.toStdString();
}

} // namespace

void CheckDataFolderOpens(const QString& folder)
{
    const std::string database =
        QFile::encodeName(QDir(folder).filePath(QString::fromLatin1(DatabaseFileName))).toStdString();
    // A value here is the reason the folder is shut; no value means the check passed.
    if (const std::optional<std::string> shut = FolderShutToThisUser(database))
        throw EDataFolderError("Cannot open the database " + database + ": " + *shut + ".");
}

QString ResolveDataFolder(const QString& exeFolder, const QString& appDataFolder)
{
    const QString database = QDir(exeFolder).filePath(QString::fromLatin1(DatabaseFileName));
    // A directory of the database's name does not count, and a read-only installation falls
    // through to the user's folder.
    if (QFileInfo(database).isFile() && Writable(database) && Writable(exeFolder))
        return exeFolder;
    return appDataFolder;
}

QString ShippedDatabasePath(const QString& exeFolder)
{
    // The ".." is resolved in the text alone, so "/opt/x/bin" gives "/opt/x/share/tessaline/";
    // whether the file exists is not checked.
    return QDir::cleanPath(exeFolder + QStringLiteral("/../share/tessaline/") + QString::fromLatin1(DatabaseFileName));
}

bool SeedDataFolder(const QString& folder, const QString& seedFile)
{
    if (!QDir().mkpath(folder))
        throw EDataFolderError("Cannot make the data folder " + Text(folder) + ".");
    const QString database = QDir(folder).filePath(QString::fromLatin1(DatabaseFileName));
    if (QFileInfo::exists(database))
        return false;
    QFile seed(seedFile);
    if (!seed.open(QIODevice::ReadOnly))
        throw EDataFolderError("The database the program is delivered with, " + Text(seedFile) +
                               ", cannot be read: " + Text(seed.errorString()) + ".");
    // The copy must lie in the same folder, because a hard link cannot cross file systems. Its
    // destructor removes the temporary name on every way out, exceptions included.
    QTemporaryFile copy(QDir(folder).filePath(QStringLiteral("DBTessaline.XXXXXX")));
    const auto fail = [&](const QString& why) {
        return EDataFolderError("Cannot copy the database the program is delivered with into " + Text(folder) +
                                ": " + Text(why) + ".");
    };
    if (!copy.open())
        throw fail(copy.errorString());
    char buffer[1 << 16];
    // read gives 0 at the end and -1 on an error; a file of 150000 bytes takes two full blocks of
    // 65536 and one of 18928.
    for (qint64 n; (n = seed.read(buffer, sizeof buffer)) != 0;) {
        if (n < 0)
            throw fail(seed.errorString());
        if (copy.write(buffer, n) != n)
            throw fail(copy.errorString());
    }
    // The bytes must reach the disk before the link below gives them the database's name.
    if (!copy.flush() || ::fsync(copy.handle()) != 0)
        throw fail(copy.errorString());
    // The user's own, and in a folder a group shares the group's as well.
    if (::fchmod(copy.handle(), os::SharedFolderMode(QFile::encodeName(database).toStdString(), 0600)) != 0)
        throw fail(QString::fromLocal8Bit(std::strerror(errno)));
    copy.close();
    // Never over a database that appeared meanwhile (another start).
    if (::link(QFile::encodeName(copy.fileName()).constData(), QFile::encodeName(database).constData()) != 0) {
        if (errno == EEXIST)
            return false;
        throw fail(QString::fromLocal8Bit(std::strerror(errno)));
    }
    // The data now has two names; only the temporary one goes with the copy object.
    return true;
}
