#include "DocumentConverter.h"

#include "WordFiles.h"

#include <QDeadlineTimer>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QProcess>
#include <QTemporaryDir>
#include <QUrl>

#include <csignal>
#include <sys/resource.h>
#include <sys/types.h>
#include <unistd.h>

namespace {

// How often the caller is asked whether to go on while the converter runs.
constexpr int PollMs = 50;

TConversion Failed(TConversion::TStatus status, const QString& why)
{
    return {status, {}, QString::fromLatin1(CannotConvertMessage) + QLatin1Char('\n') + why};
}

QString Megabytes(qint64 bytes)
{
    return QString::number(bytes >> 20);
}

bool IsRtf(const QByteArray& bytes)
{
    return bytes.startsWith("{\\rtf");
}

TConversion TooLarge(const QString& name, qint64 maxSize)
{
    return Failed(TConversion::TStatus::Unreadable,
                  QStringLiteral("\"%1\" is larger than %2 MB.").arg(name, Megabytes(maxSize)));
}

// The settings a fresh profile starts with. Until a profile records the
// version it last ran, LibreOffice runs its graphics self-test on every
// start, which takes several times as long as a conversion; a version no
// release reaches keeps it from counting as an upgrade.
//
// A document may link a picture by a path or an address instead of holding
// it: LibreOffice would copy the linked file into the conversion, or fetch
// the address and tell the sender when and where the document was opened.
// Links of a document from outside the trusted locations (there are none)
// are blocked; a Word 97-2003 file still reaches for a linked address, so
// every protocol goes through a proxy at a closed port of this machine.
#define TESSALINE_SETTING(path, name, value)                                                                    \
    "<item oor:path=\"" path "\"><prop oor:name=\"" name "\" oor:op=\"fuse\"><value>" value "</value></prop></item>\n"
constexpr char ProfileSettings[] =
    "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n"
    "<oor:items xmlns:oor=\"http://openoffice.org/2001/registry\" "
    "xmlns:xs=\"http://www.w3.org/2001/XMLSchema\" xmlns:xsi=\"http://www.w3.org/2001/XMLSchema-instance\">\n"
    TESSALINE_SETTING("/org.openoffice.Setup/Product", "ooSetupLastVersion", "99.9")
    TESSALINE_SETTING("/org.openoffice.Office.Common/Security/Scripting", "BlockUntrustedRefererLinks", "true")
    TESSALINE_SETTING("/org.openoffice.Inet/Settings", "ooInetProxyType", "2")
    TESSALINE_SETTING("/org.openoffice.Inet/Settings", "ooInetNoProxy", "")
    TESSALINE_SETTING("/org.openoffice.Inet/Settings", "ooInetHTTPProxyName", "127.0.0.1")
    TESSALINE_SETTING("/org.openoffice.Inet/Settings", "ooInetHTTPProxyPort", "1")
    TESSALINE_SETTING("/org.openoffice.Inet/Settings", "ooInetHTTPSProxyName", "127.0.0.1")
    TESSALINE_SETTING("/org.openoffice.Inet/Settings", "ooInetHTTPSProxyPort", "1")
    TESSALINE_SETTING("/org.openoffice.Inet/Settings", "ooInetFTPProxyName", "127.0.0.1")
    TESSALINE_SETTING("/org.openoffice.Inet/Settings", "ooInetFTPProxyPort", "1")
    "</oor:items>\n";
#undef TESSALINE_SETTING

bool WriteFile(const QString& path, const QByteArray& bytes)
{
    QFile file(path);
    return file.open(QIODevice::WriteOnly) && file.write(bytes) == bytes.size() && file.flush();
}

// Stops the converter and every process it started: they share the
// process group it was given at its start.
void StopAll(QProcess& process)
{
    const qint64 pid = process.processId();
    if (pid > 0)
        ::kill(-static_cast<pid_t>(pid), SIGKILL);
    process.waitForFinished(5000);
}

} // namespace

TConversion TDocumentConverter::Convert(const QString& fileName, const std::function<bool()>& keepGoing) const
{
    using S = TConversion::TStatus;
    const QFileInfo info(fileName);
    const QString name = info.fileName();
    if (!info.isFile())
        return Failed(S::Unreadable, QStringLiteral("\"%1\" cannot be found.").arg(name));
    if (info.size() > MaxSize)
        return TooLarge(name, MaxSize);
    QFile file(info.absoluteFilePath());
    if (!file.open(QIODevice::ReadOnly))
        return Failed(S::Unreadable, QStringLiteral("\"%1\" cannot be read: %2").arg(name, file.errorString()));
    // The kind of file is told by its first bytes, whatever its name says.
    const QByteArray head = file.peek(8);
    if (IsRtf(head)) {
        const QByteArray bytes = file.read(MaxSize + 1);
        if (bytes.size() > MaxSize)
            return TooLarge(name, MaxSize);
        return {S::Converted, bytes.toStdString(), {}};
    }
    file.close();
    if (head == QByteArray("\xD0\xCF\x11\xE0\xA1\xB1\x1A\xE1", 8))
        return RunConverter(info.absoluteFilePath(), "MS Word 97", "doc", keepGoing);
    if (head.startsWith("PK\x03\x04"))
        return RunConverter(info.absoluteFilePath(), "MS Word 2007 XML", "docx", keepGoing);
    return Failed(S::Unreadable, QStringLiteral("\"%1\" is not a Word document.").arg(name));
}

std::optional<TConversion> TDocumentConverter::CheckCopy(const QString& name, const QString& copy) const
{
    using S = TConversion::TStatus;
    QFile file(copy);
    if (!file.open(QIODevice::ReadOnly))
        return Failed(S::Unreadable, QStringLiteral("\"%1\" cannot be read: %2").arg(name, file.errorString()));
    if (file.peek(4) == QByteArrayView("PK\x03\x04", 4)) {
        const std::optional<TZipListing> listing = ReadZipListing(file);
        if (!listing)
            return Failed(S::Unreadable, QStringLiteral("\"%1\" is damaged or not a Word document: the list of its "
                                                        "parts cannot be read.")
                                             .arg(name));
        if (listing->Unpacked > MaxUnpackedSize)
            return Failed(S::Unreadable, QStringLiteral("\"%1\" would unpack to %2 MB, more than the %3 MB a Word "
                                                        "document may take; it was not converted.")
                                             .arg(name, Megabytes(listing->Unpacked), Megabytes(MaxUnpackedSize)));
        if (listing->Entries > MaxParts)
            return Failed(S::Unreadable, QStringLiteral("\"%1\" has %2 parts, more than the %3 a Word document may "
                                                        "have; it was not converted.")
                                             .arg(name)
                                             .arg(listing->Entries)
                                             .arg(MaxParts));
    } else if (IsPasswordProtectedCompoundFile(file)) {
        return Failed(S::Protected, QStringLiteral("\"%1\" is protected by a password. Open it with its password, "
                                                   "save it without one, then import the saved copy.")
                                        .arg(name));
    }
    return std::nullopt;
}

TConversion TDocumentConverter::RunConverter(const QString& fileName, const char* filter, const char* suffix,
                                             const std::function<bool()>& keepGoing) const
{
    using S = TConversion::TStatus;
    const QString name = QFileInfo(fileName).fileName();
    // The converter's profile, the copy it reads and what it writes live in
    // a folder of its own, gone afterwards.
    QTemporaryDir scratch(QDir::temp().filePath(QStringLiteral("tessaline-convert-XXXXXX")));
    const QDir dir(scratch.path());
    const QString input = dir.filePath(QStringLiteral("in/document.") + QLatin1String(suffix));
    const bool ready = scratch.isValid() && dir.mkpath(QStringLiteral("profile/user")) &&
                       dir.mkpath(QStringLiteral("in")) && dir.mkpath(QStringLiteral("out")) &&
                       WriteFile(dir.filePath(QStringLiteral("profile/user/registrymodifications.xcu")),
                                 QByteArray(ProfileSettings)) &&
                       QFile::copy(fileName, input);
    if (!ready)
        return Failed(S::Unreadable, QStringLiteral("\"%1\" cannot be copied into a scratch folder in \"%2\".")
                                         .arg(name, QDir::tempPath()));
    // The copy is what the converter reads: it is checked before it starts.
    if (std::optional<TConversion> refused = CheckCopy(name, input))
        return *refused;

    QProcess process;
    process.setWorkingDirectory(scratch.path());
    process.setStandardInputFile(QProcess::nullDevice());
    process.setStandardOutputFile(QProcess::nullDevice());
    process.setStandardErrorFile(QProcess::nullDevice());
    // A process group of its own, so that a stop reaches what it starts,
    // and an address space it cannot grow beyond.
    const rlimit memory{rlim_t(MemoryLimit), rlim_t(MemoryLimit)};
    process.setChildProcessModifier([memory] {
        ::setpgid(0, 0);
        ::setrlimit(RLIMIT_AS, &memory);
    });
    const QString profile = QUrl::fromLocalFile(dir.filePath(QStringLiteral("profile"))).toString(QUrl::FullyEncoded);
    process.start(Program, {QStringLiteral("--headless"), QStringLiteral("--norestore"), QStringLiteral("--nologo"),
                            QStringLiteral("--nolockcheck"), QStringLiteral("-env:UserInstallation=") + profile,
                            QStringLiteral("--infilter=") + QLatin1String(filter), QStringLiteral("--convert-to"),
                            QStringLiteral("rtf"), QStringLiteral("--outdir"), dir.filePath(QStringLiteral("out")),
                            input});
    if (!process.waitForStarted(30000)) {
        StopAll(process);
        return Failed(S::Missing, QStringLiteral("\"%1\" needs LibreOffice's converter (\"%2\"), which cannot be "
                                                 "started: %3")
                                      .arg(name, Program, process.errorString()));
    }
    const QDeadlineTimer deadline(TimeoutMs);
    while (process.state() != QProcess::NotRunning && !process.waitForFinished(PollMs)) {
        if (keepGoing && !keepGoing()) {
            StopAll(process);
            return {S::Cancelled, {}, {}};
        }
        if (deadline.hasExpired()) {
            StopAll(process);
            return Failed(S::Stopped, QStringLiteral("The converter did not finish \"%1\" within %2 seconds and was "
                                                     "stopped.")
                                          .arg(name)
                                          .arg(TimeoutMs / 1000.0));
        }
    }
    if (process.exitStatus() == QProcess::CrashExit)
        return Failed(S::Crashed, QStringLiteral("The converter stopped unexpectedly while reading \"%1\" (it may "
                                                 "have needed more than the %2 MB of memory it is given).")
                                      .arg(name, Megabytes(MemoryLimit)));
    QFile output(dir.filePath(QStringLiteral("out/document.rtf")));
    if (!output.open(QIODevice::ReadOnly))
        return Failed(S::Unreadable,
                      QStringLiteral("LibreOffice could not read \"%1\": it is damaged or not a Word document.")
                          .arg(name));
    if (output.size() > MaxSize)
        return Failed(S::Unreadable,
                      QStringLiteral("\"%1\" converts to more than %2 MB.").arg(name, Megabytes(MaxSize)));
    const QByteArray rtf = output.read(MaxSize + 1);
    if (rtf.size() > MaxSize || !IsRtf(rtf))
        return Failed(S::Unreadable, QStringLiteral("LibreOffice gave no RTF for \"%1\".").arg(name));
    return {S::Converted, rtf.toStdString(), {}};
}
