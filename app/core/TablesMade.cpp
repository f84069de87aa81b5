#include "TablesMade.h"

#include "DM1.h"
#include "OSByteLocks.h"
#include "OSFile.h"
#include "QUVDatabaseCopy.h"
#include "WorkTransaction.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>

#include <fcntl.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <random>
#include <sstream>
#include <stdexcept>

namespace {

constexpr const char* Heading = "Tessaline tables made";
constexpr std::size_t LongestRecord = 4096;

// The tables work makes when they are missing, the only names a record
// may drop (a name read from a record is never put into SQL otherwise), and
// whether one is scratch: dropped whatever it holds, not only while empty.
struct TMadeByWork {
    const char* Table;
    bool Scratch;
};
constexpr std::array<TMadeByWork, 7> MadeByWork{{{"Industries", false},
                                                 {"Links", false},
                                                 {"Libraries", false},
                                                 {"IndustryMasterDocs", false},
                                                 {"IndustryInfoDocs", false},
                                                 {"Custom", false},
                                                 {"ImportDocs", true}}};

const TMadeByWork* FindMadeByWork(const std::string& table)
{
    const auto found =
        std::ranges::find_if(MadeByWork, [&](const TMadeByWork& made) { return table == made.Table; });
    return found == MadeByWork.end() ? nullptr : &*found;
}

// "<database>." and ".made": what a record's name is made of.
std::string RecordPrefix(const TDMGeneral& dm)
{
    return dm.DB.DatabaseFileName() + ".";
}
constexpr const char* RecordSuffix = ".made";

void SyncFolderOf(const std::string& file)
{
    const QString folder = QFileInfo(QFile::decodeName(file.c_str())).absolutePath();
    if (const int dir = ::open(QFile::encodeName(folder).constData(), O_RDONLY | O_DIRECTORY | O_CLOEXEC); dir >= 0) {
        ::fsync(dir);
        ::close(dir);
    }
}

// The record's tables; those the program does not make are left out.
std::vector<const TMadeByWork*> ReadEntries(const os::TFile& file)
{
    std::string text(LongestRecord, '\0');
    text.resize(file.ReadUpTo(0, text.data(), text.size()));
    std::istringstream lines(text);
    std::string line;
    std::vector<const TMadeByWork*> entries;
    if (!std::getline(lines, line) || line != Heading)
        return entries;
    while (std::getline(lines, line))
        if (const TMadeByWork* made = FindMadeByWork(line))
            entries.push_back(made);
    return entries;
}

bool HoldsRows(TDMGeneral& dm, const std::string& table)
{
    // The name is one of MadeByWork.
    dm.ReopenQuery(dm.qryTemp3, "SELECT * FROM " + table);
    const bool rows = !dm.qryTemp3.Eof();
    dm.qryTemp3.Close();
    return rows;
}

// Drops the entries' tables that are there by their rule; raises what fails.
void DropEntries(TDMGeneral& dm, const std::vector<const TMadeByWork*>& entries)
{
    for (const TMadeByWork* entry : entries) {
        if (!dm.DB.TableExists(entry->Table))
            continue;
        if (!entry->Scratch && HoldsRows(dm, entry->Table))
            continue;
        dm.ExecSQLText(dm.qryTemp, std::string("DROP TABLE ") + entry->Table + ";");
    }
}

} // namespace

struct TTablesMade::TRecord {
    std::string Name;
    os::TFile File;
    os::TByteLocks Locks;
    std::vector<const TMadeByWork*> Entries;
};

TTablesMade::TTablesMade(TDMGeneral& dm, const std::vector<std::string>& tables) : dm_(dm)
{
    if (tables.empty())
        return;
    auto record = std::make_unique<TRecord>();
    std::string text = std::string(Heading) + "\n";
    for (const std::string& table : tables) {
        const TMadeByWork* made = FindMadeByWork(table);
        if (!made)
            throw std::logic_error("no work makes the table " + table);
        record->Entries.push_back(made);
        text += table + "\n";
    }
    std::random_device random;
    for (int attempt = 0;; ++attempt) {
        record->Name = RecordPrefix(dm) + std::to_string(random()) + RecordSuffix;
        try {
            record->File = os::TFile::Open(record->Name, os::OpenMode::CreateNew, 0600);
            break;
        } catch (const rtl::EOSError& e) {
            if (e.ErrorCode != EEXIST || attempt == 15)
                throw;
        }
    }
    try {
        record->Locks.Attach(record->File.Handle(), false);
        if (const int error = record->Locks.Lock(0, 1); error != 0)
            os::RaiseOSError(error, "Cannot lock the file \"" + record->Name + "\"");
        record->File.WriteAt(0, text.data(), text.size());
        record->File.Flush();
        SyncFolderOf(record->Name);
    } catch (...) {
        record->Locks.Detach();
        record->File.Close();
        ::unlink(record->Name.c_str());
        throw;
    }
    record_ = std::move(record);
}

TTablesMade::~TTablesMade()
{
    if (!record_)
        return;
    record_->Locks.Detach();
    record_->File.Close();
}

void TTablesMade::Keep()
{
    if (!record_)
        return;
    ::unlink(record_->Name.c_str());
    record_->Locks.Detach();
    record_->File.Close();
    record_.reset();
}

bool TTablesMade::Drop() noexcept
{
    if (!record_)
        return true;
    // The engine's unfinished copy may take a name on record only as it settles.
    const bool settled = QUVSettleUnfinishedWork(dm_.DB);
    try {
        DropEntries(dm_, record_->Entries);
    } catch (...) {
        return false;
    }
    if (!settled)
        return false;
    Keep();
    return true;
}

void DropLeftoverTables(TDMGeneral& dm)
{
    const QFileInfo database(QFile::decodeName(dm.DB.DatabaseFileName().c_str()));
    const QString prefix = database.fileName() + QLatin1Char('.');
    const QStringList names = QDir(database.absolutePath())
                                  .entryList({prefix + QLatin1Char('*') + QLatin1String(RecordSuffix)},
                                             QDir::Files | QDir::Hidden, QDir::Name);
    const bool settled = names.isEmpty() || QUVSettleUnfinishedWork(dm.DB);
    for (const QString& name : names) {
        const std::string path = QFile::encodeName(database.absoluteDir().filePath(name)).toStdString();
        os::TFile file;
        try {
            file = os::TFile::Open(path, os::OpenMode::ReadWrite);
        } catch (const rtl::EOSError&) {
            // Gone meanwhile, or not ours to open.
            continue;
        }
        os::TByteLocks locks;
        locks.Attach(file.Handle(), false);
        // Its work still runs, in this instance or another one.
        if (locks.Lock(0, 1) != 0)
            continue;
        // What fails is raised as it is: the caller tells a full disk by it.
        DropEntries(dm, ReadEntries(file));
        if (settled)
            ::unlink(path.c_str());
        locks.Detach();
    }
}

void CommitMakingTables(TDMGeneral& dm, const std::vector<std::string>& missing, const std::function<void()>& make,
                        const std::function<void()>& change)
{
    DropLeftoverTables(dm);
    TTablesMade made(dm, missing);
    try {
        make();
        dm.DB.StartTransaction();
        change();
        dm.DB.Commit(true);
    } catch (const std::exception& e) {
        // Only the commit's flush failed: the work and its tables stand.
        if (QUVOnlyTheCommitFlushFailed(e)) {
            made.Keep();
            throw;
        }
        // The cleanup raises nothing: what ended the work is what the user is told.
        RollbackFailedWork(dm);
        made.Drop();
        throw;
    } catch (...) {
        RollbackFailedWork(dm);
        made.Drop();
        throw;
    }
    made.Keep();
}
