#include "DocumentConverter.h"

#include <QFile>
#include <QFileInfo>
#include <QProcess>
#include <QDeadlineTimer>
#include <QTemporaryDir>

#include <algorithm>

namespace {

bool IsRtf(const QByteArray& bytes)
{
    return bytes.startsWith("{\\rtf");
}

TConversion Unreadable()
{
    return {TConversion::TStatus::Unreadable, {}, QString::fromLatin1(CannotConvertMessage)};
}

} // namespace

TConversion TDocumentConverter::Convert(const QString& fileName) const
{
    const QFileInfo info(fileName);
    if (!info.isFile() || info.size() > MaxSize)
        return Unreadable();
    if (info.suffix().compare(QLatin1String("rtf"), Qt::CaseInsensitive) == 0) {
        QFile file(info.absoluteFilePath());
        if (!file.open(QIODevice::ReadOnly))
            return Unreadable();
        const QByteArray bytes = file.read(MaxSize);
        if (!IsRtf(bytes))
            return Unreadable();
        return {TConversion::TStatus::Converted, bytes.toStdString(), {}};
    }
    return RunConverter(info.absoluteFilePath());
}

TConversion TDocumentConverter::RunConverter(const QString& fileName) const
{
    // The converter writes the document's pictures beside itself: a folder
    // of its own, gone afterwards.
    QTemporaryDir scratch;
    if (!scratch.isValid())
        return Unreadable();
    QProcess process;
    process.setWorkingDirectory(scratch.path());
    process.setProcessChannelMode(QProcess::SeparateChannels);
    process.setStandardInputFile(QProcess::nullDevice());
    process.setStandardErrorFile(QProcess::nullDevice());
    // The absolute path never reads as an option.
    process.start(Program, {fileName});
    if (!process.waitForStarted(TimeoutMs))
        return Unreadable();
    QByteArray output;
    QDeadlineTimer deadline(TimeoutMs);
    bool tooLarge = false;
    while (process.state() != QProcess::NotRunning) {
        if (deadline.hasExpired()) {
            process.kill();
            process.waitForFinished(5000);
            return {TConversion::TStatus::Stopped, {},
                    QStringLiteral("%1\nThe converter did not finish within %2 seconds and was stopped.")
                        .arg(QString::fromLatin1(CannotConvertMessage))
                        .arg(TimeoutMs / 1000.0)};
        }
        process.waitForReadyRead(int(std::min<qint64>(deadline.remainingTime(), 200)));
        output += process.readAllStandardOutput();
        if (output.size() > MaxSize) {
            tooLarge = true;
            process.kill();
            process.waitForFinished(5000);
            break;
        }
    }
    output += process.readAllStandardOutput();
    if (tooLarge)
        return Unreadable();
    if (process.exitStatus() == QProcess::CrashExit)
        return {TConversion::TStatus::Crashed, {},
                QStringLiteral("%1\nThe converter stopped unexpectedly.").arg(QString::fromLatin1(CannotConvertMessage))};
    if (process.exitCode() != 0 || !IsRtf(output))
        return Unreadable();
    return {TConversion::TStatus::Converted, output.toStdString(), {}};
}
