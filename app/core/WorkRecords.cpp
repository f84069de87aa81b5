#include "WorkRecords.h"

#include "OSFile.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QStringList>

#include <unistd.h>

#include <cerrno>
#include <random>

TWorkRecord::TWorkRecord(const std::string& database, const char* suffix, const std::string& text)
{
    std::random_device random;
    for (int attempt = 0;; ++attempt) {
        name_ = database + "." + std::to_string(random()) + suffix;
        try {
            file_ = os::TFile::Open(name_, os::OpenMode::CreateNew, 0600);
            break;
        } catch (const rtl::EOSError& e) {
            if (e.ErrorCode != EEXIST || attempt == 15)
                throw;
        }
    }
    try {
        locks_.Attach(file_.Handle(), false);
        if (const int error = locks_.Lock(0, 1); error != 0)
            os::RaiseOSError(error, "Cannot lock the file \"" + name_ + "\"");
        file_.WriteAt(0, text.data(), text.size());
        size_ = static_cast<std::int64_t>(text.size());
        file_.Flush();
        os::SyncFolderOf(name_);
    } catch (...) {
        locks_.Detach();
        file_.Close();
        ::unlink(name_.c_str());
        throw;
    }
}

TWorkRecord::~TWorkRecord()
{
    if (removed_)
        return;
    locks_.Detach();
    file_.Close();
}

void TWorkRecord::Append(const std::string& text)
{
    file_.WriteAt(size_, text.data(), text.size());
    size_ += static_cast<std::int64_t>(text.size());
    file_.Flush();
}

void TWorkRecord::Remove()
{
    if (removed_)
        return;
    ::unlink(name_.c_str());
    locks_.Detach();
    file_.Close();
    removed_ = true;
}

void SettleDeadRecords(const std::string& database, const char* suffix,
                       const std::function<bool(const std::string& text)>& settle)
{
    const QFileInfo file(QFile::decodeName(database.c_str()));
    const QString prefix = file.fileName() + QLatin1Char('.');
    const QStringList names = QDir(file.absolutePath())
                                  .entryList({prefix + QLatin1Char('*') + QLatin1String(suffix)},
                                             QDir::Files | QDir::Hidden, QDir::Name);
    for (const QString& name : names) {
        const std::string path = QFile::encodeName(file.absoluteDir().filePath(name)).toStdString();
        os::TFile record;
        try {
            record = os::TFile::Open(path, os::OpenMode::ReadWrite);
        } catch (const rtl::EOSError&) {
            // Gone meanwhile, or not ours to open.
            continue;
        }
        os::TByteLocks locks;
        locks.Attach(record.Handle(), false);
        // Its work still runs, in this instance or another one.
        if (locks.Lock(0, 1) != 0)
            continue;
        std::string text(LongestWorkRecord, '\0');
        text.resize(record.ReadUpTo(0, text.data(), text.size()));
        if (settle(text))
            ::unlink(path.c_str());
        locks.Detach();
    }
}

