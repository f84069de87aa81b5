#include "TablesMade.h"

#include "DM1.h"
#include "QUVDatabaseCopy.h"
#include "WorkRecords.h"
#include "WorkTransaction.h"

#include <algorithm>
#include <array>
#include <optional>
#include <sstream>
#include <stdexcept>

namespace {

constexpr const char* Heading = "Tessaline tables made";

// The tables work makes when they are missing, the only names a record
// may drop (a name read from a record is never put into SQL otherwise), and
// whether one is scratch: dropped whatever it holds, not only while empty.
// A table made with others for one piece of work names the table whose
// rows that work's commit writes (`Owner`): a package's tables are the
// committed package's as soon as Industries holds a row, though the
// package left some of them empty.
struct TMadeByWork {
    const char* Table;
    bool Scratch;
    const char* Owner = nullptr;
};
constexpr std::array<TMadeByWork, 7> MadeByWork{{{"Industries", false},
                                                 {"Links", false, "Industries"},
                                                 {"Libraries", false, "Industries"},
                                                 {"IndustryMasterDocs", false, "Industries"},
                                                 {"IndustryInfoDocs", false, "Industries"},
                                                 {"Custom", false},
                                                 {"ImportDocs", true}}};

const TMadeByWork* FindMadeByWork(const std::string& table)
{
    const auto found =
        std::ranges::find_if(MadeByWork, [&](const TMadeByWork& made) { return table == made.Table; });
    return found == MadeByWork.end() ? nullptr : &*found;
}

constexpr const char* RecordSuffix = ".made";

// The record's tables; those the program does not make are left out.
std::vector<const TMadeByWork*> ReadEntries(const std::string& text)
{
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

// Whether committed work owns the table: it holds rows, or its owner does.
bool InUse(TDMGeneral& dm, const TMadeByWork& entry)
{
    return HoldsRows(dm, entry.Table) ||
           (entry.Owner && dm.DB.TableExists(entry.Owner) && HoldsRows(dm, entry.Owner));
}

// Drops the entries' tables that are there by their rule; raises what
// fails. Whether a table is in use is decided before any goes: an owner on
// record is dropped with the tables it owns.
void DropEntries(TDMGeneral& dm, const std::vector<const TMadeByWork*>& entries)
{
    std::vector<const TMadeByWork*> unused;
    for (const TMadeByWork* entry : entries)
        if (dm.DB.TableExists(entry->Table) && (entry->Scratch || !InUse(dm, *entry)))
            unused.push_back(entry);
    for (const TMadeByWork* entry : unused)
        dm.ExecSQLText(dm.qryTemp, std::string("DROP TABLE ") + entry->Table + ";");
}

} // namespace

struct TTablesMade::TRecord {
    TRecord(const std::string& database, const std::string& text) : Record(database, RecordSuffix, text) {}
    TWorkRecord Record;
    std::vector<const TMadeByWork*> Entries;
};

TTablesMade::TTablesMade(TDMGeneral& dm, const std::vector<std::string>& tables) : dm_(dm)
{
    if (tables.empty())
        return;
    std::vector<const TMadeByWork*> entries;
    std::string text = std::string(Heading) + "\n";
    for (const std::string& table : tables) {
        const TMadeByWork* made = FindMadeByWork(table);
        if (!made)
            throw std::logic_error("no work makes the table " + table);
        entries.push_back(made);
        text += table + "\n";
    }
    record_ = std::make_unique<TRecord>(dm.DB.DatabaseFileName(), text);
    record_->Entries = std::move(entries);
}

TTablesMade::~TTablesMade() = default;

void TTablesMade::Keep()
{
    if (!record_)
        return;
    record_->Record.Remove();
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
    // The engine's unfinished work is settled once, before the first record's tables go.
    std::optional<bool> settled;
    SettleDeadRecords(dm.DB.DatabaseFileName(), RecordSuffix, [&](const std::string& text) {
        if (!settled)
            settled = QUVSettleUnfinishedWork(dm.DB);
        // What fails is raised as it is: the caller tells a full disk by it.
        DropEntries(dm, ReadEntries(text));
        return *settled;
    });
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
