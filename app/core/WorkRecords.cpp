#include "WorkRecords.h"

#include "OSFile.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QStringList>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <optional>
#include <random>
#include <sstream>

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

namespace {

// Settles the dead records, of this user alone when `own`.
void Settle(const std::string& database, const char* suffix, bool own,
            const std::function<bool(const std::string& text, const os::TFile& record)>& settle)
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
        if (own) {
            // The name itself, not a link to it, and this user's record.
            struct stat opened {}, named {};
            if (::fstat(record.Handle(), &opened) != 0 || ::lstat(path.c_str(), &named) != 0 ||
                opened.st_dev != named.st_dev || opened.st_ino != named.st_ino || !S_ISREG(opened.st_mode) ||
                opened.st_nlink != 1 || opened.st_uid != ::geteuid())
                continue;
        }
        os::TByteLocks locks;
        locks.Attach(record.Handle(), false);
        // Its work still runs, in this instance or another one.
        if (locks.Lock(0, 1) != 0)
            continue;
        std::string text(LongestWorkRecord, '\0');
        text.resize(record.ReadUpTo(0, text.data(), text.size()));
        if (settle(text, record))
            ::unlink(path.c_str());
        locks.Detach();
    }
}

} // namespace

void SettleDeadRecords(const std::string& database, const char* suffix,
                       const std::function<bool(const std::string& text)>& settle)
{
    Settle(database, suffix, false, [&](const std::string& text, const os::TFile&) { return settle(text); });
}

void SettleOwnDeadRecords(const std::string& database, const char* suffix,
                          const std::function<bool(const std::string& text, const os::TFile& record)>& settle)
{
    Settle(database, suffix, true, settle);
}

std::string MadeMark(int handle)
{
    struct stat st {};
    if (::fstat(handle, &st) != 0)
        os::RaiseLastOSError("Cannot read the state of a file the work made");
    std::string mark = std::to_string(st.st_dev) + " " + std::to_string(st.st_ino) + " ";
    if (const auto born = os::BirthTimeOf(handle)) {
        char nanoseconds[16];
        std::snprintf(nanoseconds, sizeof nanoseconds, "%09u", static_cast<unsigned>(born->second));
        mark += std::to_string(born->first) + "." + nanoseconds;
    } else {
        mark += "-";
    }
    const std::optional<std::uint32_t> generation = os::GenerationOf(handle);
    mark += generation ? " " + std::to_string(*generation) : std::string(" -");
    return mark;
}

bool IsMadeAs(const std::string& path, const std::string& mark, bool folder)
{
    std::istringstream fields(mark);
    std::string device, inode, born, generation, more;
    if (!(fields >> device >> inode >> born >> generation) || (fields >> more) || born == "-")
        return false;
    const int handle =
        ::open(path.c_str(), O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_NOCTTY | O_CLOEXEC | (folder ? O_DIRECTORY : 0));
    if (handle < 0)
        return false;
    const os::TFile opened(handle, path);
    struct stat st {};
    if (::fstat(handle, &st) != 0 || st.st_uid != ::geteuid())
        return false;
    if (folder ? !S_ISDIR(st.st_mode) : (!S_ISREG(st.st_mode) || st.st_nlink != 1))
        return false;
    try {
        return MadeMark(handle) == mark;
    } catch (const rtl::EOSError&) {
        return false;
    }
}
