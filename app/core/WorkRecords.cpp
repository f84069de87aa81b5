/*
 * Keeps a record file locked on its first byte while work runs, and later settles the records
 * whose lock can be taken, which shows that their process is gone. A TWorkRecord creates, locks
 * and writes the file, then appends to it until Remove deletes it. Both public settling functions
 * go through Settle, the stricter one with checks on the file itself. MadeMark and HasMadeMark
 * form a pair: one writes a file's identity as text, the other rebuilds it and compares.
 */
#include "WorkRecords.h"

#include "OSFile.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QStringList>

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
            // Only a name already taken is worth another draw, and after 16 attempts (0 to 15)
            // that error is passed on too.
            if (e.ErrorCode != EEXIST || attempt == 15)
                throw;
        }
    }
    try {
        // Readable by whoever's start may settle it once this process died.
        if (::fchmod(file_.Handle(), os::SharedFolderMode(name_, ::geteuid() == 0 ? 0644 : 0600)) != 0)
            os::RaiseLastOSError("Cannot set the permissions of the file \"" + name_ + "\"");
        locks_.Attach(file_.Handle(), false);
        // Locked before the text is written, so that a start meeting this lock passes the record
        // by instead of reading half a text.
        if (const int error = locks_.Lock(0, 1); error != 0)
            os::RaiseOSError(error, "Cannot lock the file \"" + name_ + "\"");
        file_.WriteAt(0, text.data(), text.size());
        size_ = static_cast<std::int64_t>(text.size());
        file_.Flush();
        os::SyncFolderOf(name_);
    } catch (...) {
        // The destructor does not run when a constructor throws, so the file is closed and deleted
        // here.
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
    // Moves only after the write succeeded: if it raised, the next Append starts at the same place
    // and overwrites the partial text.
    size_ += static_cast<std::int64_t>(text.size());
    file_.Flush();
}

void TWorkRecord::Remove()
{
    if (removed_)
        return;
    ::unlink(name_.c_str());
    // The name is deleted while the lock is still held; released first, the record would look dead
    // to another instance, which could settle work that had ended properly.
    locks_.Detach();
    file_.Close();
    removed_ = true;
}

namespace {

// Settles the dead records; when `made`, only records that are regular
// files of one link under their own names.
void Settle(const std::string& database, const char* suffix, bool made, const TSettleMade& settle)
{
    const QFileInfo file(QFile::decodeName(database.c_str()));
    const QString prefix = file.fileName() + QLatin1Char('.');
    const QStringList names = QDir(file.absolutePath())
                                  .entryList({prefix + QLatin1Char('*') + QLatin1String(suffix)},
                                             QDir::Files | QDir::Hidden, QDir::Name);
    for (const QString& name : names) {
        const std::string path = QFile::encodeName(file.absoluteDir().filePath(name)).toStdString();
        os::TFile record;
        bool readOnly = false;
        try {
            record = os::TFile::Open(path, os::OpenMode::ReadWrite);
        } catch (const rtl::EOSError&) {
            // Another user's record this user may read: its read lock still
            // meets the running work's lock.
            try {
                record = os::TFile::Open(path, os::OpenMode::ReadOnly);
                readOnly = true;
            } catch (const rtl::EOSError&) {
                // Gone meanwhile, or not ours to open.
                continue;
            }
        }
        struct stat opened {};
        if (::fstat(record.Handle(), &opened) != 0)
            continue;
        if (made) {
            // The name itself, not a link to it.
            struct stat named {};
            // Compares the opened file with what the name stands for now: a symbolic link has
            // another inode, and a second hard link makes the link count 2.
            if (::lstat(path.c_str(), &named) != 0 || opened.st_dev != named.st_dev ||
                opened.st_ino != named.st_ino || !S_ISREG(opened.st_mode) || opened.st_nlink != 1)
                continue;
        }
        os::TByteLocks locks;
        locks.Attach(record.Handle(), readOnly);
        // Its work still runs, in this instance or another one.
        if (locks.Lock(0, 1) != 0)
            continue;
        std::string text(LongestWorkRecord, '\0');
        text.resize(record.ReadUpTo(0, text.data(), text.size()));
        // The lock is held through `settle` and the removal, so two instances starting together do
        // not settle the same record at once. On false the file stays for a later start.
        if (settle(text, record, opened.st_uid))
            ::unlink(path.c_str());
        locks.Detach();
    }
}

} // namespace

void SettleDeadRecords(const std::string& database, const char* suffix,
                       const std::function<bool(const std::string& text)>& settle)
{
    Settle(database, suffix, false, [&](const std::string& text, const os::TFile&, uid_t) { return settle(text); });
}

void SettleMadeRecords(const std::string& database, const char* suffix, const TSettleMade& settle)
{
    Settle(database, suffix, true, settle);
}

bool TrustedRecord(uid_t recordOwner, uid_t thingOwner)
{
    return recordOwner == ::geteuid() || recordOwner == 0 || recordOwner == thingOwner;
}

std::string MadeToken()
{
    std::random_device random;
    static constexpr char Digits[] = "0123456789abcdef";
    std::string token;
    while (token.size() < 32) {
        // One draw of 32 bits gives eight digits, lowest four bits first, so four draws make the
        // token.
        for (std::uint32_t bits = random(), n = 0; n < 8; ++n, bits >>= 4)
            token += Digits[bits & 15];
    }
    return token;
}

std::string MadeMark(int handle)
{
    struct stat st {};
    if (::fstat(handle, &st) != 0)
        os::RaiseLastOSError("Cannot read the state of a file the work made");
    std::string mark = std::to_string(st.st_dev) + " " + std::to_string(st.st_ino) + " ";
    if (const auto born = os::BirthTimeOf(handle)) {
        char nanoseconds[16];
        // Padded to nine digits, so that 42 nanoseconds reads as ".000000042" and not as ".42".
        std::snprintf(nanoseconds, sizeof nanoseconds, "%09u", static_cast<unsigned>(born->second));
        mark += std::to_string(born->first) + "." + nanoseconds;
    } else {
        mark += "-";
    }
    const std::optional<std::uint32_t> generation = os::GenerationOf(handle);
    mark += generation ? " " + std::to_string(*generation) : std::string(" -");
    return mark;
}

bool HasMadeMark(int handle, const std::string& mark)
{
    std::istringstream fields(mark);
    std::string device, inode, born, generation, more;
    // Exactly four fields are accepted: a mark of device and inode alone fails at the third, and a
    // fifth field is refused.
    if (!(fields >> device >> inode >> born >> generation) || (fields >> more) || born == "-")
        return false;
    try {
        // Compares the whole text, so a "-" for the generation matches only where the system still
        // gives none.
        return MadeMark(handle) == mark;
    } catch (const rtl::EOSError&) {
        return false;
    }
}
