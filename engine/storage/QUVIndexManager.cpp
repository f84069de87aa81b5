/*
 * Keeps a list of index definitions as the master copy and opens an index object for one of them
 * on first use. Record changes run over the whole list through ChangeEveryIndex, and a root page
 * that moved in an object is copied back to its list entry. A temporary index carries the change
 * counter and stamp of the records it was built from, and is rebuilt when they differ from the
 * record manager's. Reads in index order start from a kept place, from the record id or from the
 * key in the buffer, whichever still holds for the current record.
 */
#include "QUVIndexManager.h"

#include <algorithm>
#include <functional>
#include <utility>

#include "CaseMapping.h"
#include "QUVBTree.h"
#include "QUVCursor.h"
#include "QUVDatabaseData.h"
#include "QUVExcept.h"
#include "QUVGuards.h"
#include "QUVScanConditions.h"
#include "QUVSession.h"
#include "QUVTableData.h"
#include "QUVTypes.h"
#include "QUVStorageErrors.h"

namespace {

constexpr const char* kTemporaryIndexPrefix = "TEMPORARY_INDEX_";

// A cursor without a session is an error here, while RebuildOutdatedTemporaryIndexes falls back to
// QUVDirectSessionId.
std::int32_t CursorSessionId(const TQUVCursor& cursor) {
    if (!cursor.Session) throw EQUVException(QUVCursorWithoutSessionCode, QUVNilPointerMessage);
    return cursor.Session->SessionId;
}

// Swaps the cursor's CurrentRecord and OldRecord for one scope, so that the
// entry operations act on the other record.
class TSwappedRecords {
public:
    explicit TSwappedRecords(TQUVCursor& cursor) : cursor_(cursor) { std::swap(cursor_.CurrentRecord, cursor_.OldRecord); }
    // The second swap puts the records back even when the step in between throws.
    ~TSwappedRecords() { std::swap(cursor_.CurrentRecord, cursor_.OldRecord); }
    // A copy would swap once more at its own end and leave the cursor with its records exchanged.
    TSwappedRecords(const TSwappedRecords&) = delete;
    TSwappedRecords& operator=(const TSwappedRecords&) = delete;

private:
    TQUVCursor& cursor_;
};

} // namespace

// ---- TQUVBaseIndexManager --------------------------------------------------

TQUVBaseIndexManager::TQUVBaseIndexManager(TQUVTableData* tableData, TQUVPageManager* temporaryPageManager)
    : TableData(tableData),
      TablePageManager(tableData ? tableData->PageManager : nullptr),
      TemporaryPageManager(temporaryPageManager) {}

// The index objects hold a pointer to this manager, so they go first, while its other members
// still exist.
TQUVBaseIndexManager::~TQUVBaseIndexManager() { IndexObjects.clear(); }

void TQUVBaseIndexManager::LoadMetadata(rtl::TStream& stream) {
    // Open objects carry copies of the old definitions. Dropping them makes GetIndex open new ones
    // from the loaded list.
    IndexObjects.clear();
    IndexDefs.LoadFromStream(stream);
}

void TQUVBaseIndexManager::SaveMetadata(rtl::TStream& stream) const { IndexDefs.SaveToStream(stream); }

void TQUVBaseIndexManager::AssignIndexDefs(const TQUVIndexDefs& indexDefs) {
    IndexObjects.clear();
    IndexDefs.Assign(indexDefs);
}

TQUVBaseFieldManager* TQUVBaseIndexManager::GetFieldManager() {
    return TableData ? TableData->FieldManager.get() : nullptr;
}

TQUVBaseRecordManager* TQUVBaseIndexManager::GetRecordManager() {
    return TableData ? TableData->RecordManager.get() : nullptr;
}

TQUVPageManager* TQUVBaseIndexManager::GetPageManagerForIndex(const TQUVIndexDef& indexDef) {
    // Any nonzero value counts as temporary, not just the 255 that CreateTemporaryIndex sets.
    return indexDef.Temporary != 0 ? TemporaryPageManager : TablePageManager;
}

std::unique_ptr<TQUVIndex> TQUVBaseIndexManager::NewIndexObject() {
    return std::make_unique<TQUVBTreeRecordIndex>(this);
}

bool TQUVBaseIndexManager::HasSuitableIndex(const std::vector<std::string>* names,
                                            const std::vector<std::string>* orders,
                                            const std::vector<std::string>* cases, const TQUVFieldDefs& fieldDefs,
                                            std::int32_t sessionId) const {
    return IndexDefs.HasSuitableIndex(names, orders, cases, fieldDefs, sessionId);
}

std::int32_t TQUVBaseIndexManager::FindSuitableIndex(const std::vector<std::string>* names,
                                                     const std::vector<std::string>* orders,
                                                     const std::vector<std::string>* cases,
                                                     const TQUVFieldDefs& fieldDefs, std::int32_t sessionId) const {
    return IndexDefs.FindSuitableIndex(names, orders, cases, fieldDefs, sessionId);
}

std::int32_t TQUVBaseIndexManager::CreateTemporaryIndex(TQUVCursor& cursor, const std::vector<std::string>& names,
                                                        const std::vector<std::string>& orders,
                                                        const std::vector<std::string>& cases) {
    std::string name;
    do {
        // A name is drawn again until the list has none like it.
        name = QUVMakeTemporaryName(kTemporaryIndexPrefix);
    } while (IndexDefs.IndexOfName(name) >= 0);
    TQUVIndexDef indexDef;
    indexDef.Name = name;
    indexDef.Temporary = 255;
    indexDef.IndexKind = 0;
    indexDef.Unique = false;
    indexDef.Primary = false;
    indexDef.SetColumnsFromLists(names, orders, cases);
    indexDef.SessionId = CursorSessionId(cursor);
    // The counter and stamp are taken before the build. While the record manager still shows the
    // same two numbers, TemporaryOutdated finds the index current.
    indexDef.ChangeCounter = RecordManager().ChangeCounter;
    indexDef.CounterStamp = RecordManager().CounterStamp;
    return AddIndex(&cursor, indexDef);
}

std::int32_t TQUVBaseIndexManager::FindOrCreateIndex(TQUVCursor& cursor, const std::vector<std::string>& names,
                                                     bool& created, const std::vector<std::string>& orders,
                                                     const std::vector<std::string>& cases) {
    created = false;
    // The cursor's own field definitions stand in when the table has no field manager.
    const TQUVFieldDefs& fields = TableData->FieldManager ? TableData->FieldManager->FieldDefs : cursor.FieldDefs;
    const std::int32_t found = FindSuitableIndex(&names, &orders, &cases, fields, CursorSessionId(cursor));
    if (found != -1) return found;
    created = true;
    return CreateTemporaryIndex(cursor, names, orders, cases);
}

std::int32_t TQUVBaseIndexManager::AddIndex(TQUVCursor* cursor, TQUVIndexDef& indexDef) {
    // The id is set before the definition is copied, so the caller's definition and the list entry
    // share it, and the error path can find the entry by it.
    indexDef.ObjectId = TableData->DatabaseData->NewObjectId();
    TQUVIndexDef& listDef = IndexDefs.AddIndexDef();
    listDef.Assign(indexDef);
    try {
        CreateIndexStorage(cursor, indexDef, listDef);
    } catch (...) {
        // The entry was listed before its storage was built, so a failed build has to take it out
        // again; otherwise GetIndex would open an index that has no storage.
        IndexDefs.Delete(IndexDefs.IndexOfObjectId(indexDef.ObjectId));
        throw;
    }
    return indexDef.ObjectId;
}

void TQUVBaseIndexManager::CreateAllIndexes(TQUVCursor* cursor) {
    for (std::int32_t i = 0; i < IndexDefs.GetCount(); ++i) {
        TQUVIndexDef& listDef = IndexDefs.GetIndexDef(i);
        // The list entry is passed in both roles, so CreateIndex writes the root page straight
        // into it.
        CreateIndexStorage(cursor, listDef, listDef);
    }
}

void TQUVBaseIndexManager::CreateIndexStorage(TQUVCursor* cursor, TQUVIndexDef& indexDef, TQUVIndexDef& listDef) {
    // An object still open under this id is bound to the former storage, and GetIndex would go on
    // handing it out.
    FreeIndexObject(listDef.ObjectId);
    // The object that builds the index is not kept: GetIndex opens a fresh one.
    std::unique_ptr<TQUVIndex> index = NewIndexObject();
    index->CreateIndex(cursor, indexDef);
    // CreateIndex put the root page into indexDef, so a separate list entry has to be given it.
    // With both the same object there is nothing to copy.
    if (&listDef != &indexDef) listDef.Assign(indexDef);
    // The new stamp makes RebuildOutdatedTemporaryIndexes look again for temporary indexes.
    IndexDefs.RenewStamp();
}

TQUVIndex* TQUVBaseIndexManager::FindOpenIndex(std::int32_t indexId) const {
    for (const auto& index : IndexObjects)
        if (index->IndexDef && index->IndexDef->ObjectId == indexId) return index.get();
    return nullptr;
}

// Destroys the open object, so a reference from GetIndex to it must not be used afterwards. An
// index that was not open is left as it is.
void TQUVBaseIndexManager::FreeIndexObject(std::int32_t indexId) {
    const auto it = std::find_if(IndexObjects.begin(), IndexObjects.end(), [&](const auto& index) {
        return index->IndexDef && index->IndexDef->ObjectId == indexId;
    });
    if (it != IndexObjects.end()) IndexObjects.erase(it);
}

// Returns the open object or opens one from the list definition. An unknown id throws.
TQUVIndex& TQUVBaseIndexManager::GetIndex(std::int32_t indexId) {
    if (TQUVIndex* open = FindOpenIndex(indexId)) return *open;
    const auto* indexDef = static_cast<const TQUVIndexDef*>(IndexDefs.GetByObjectId(indexId));
    if (!indexDef) throw EQUVException(QUVErrBaseIndexManagerGetIndexIndexFound, "Index not found");
    std::unique_ptr<TQUVIndex> index = NewIndexObject();
    // Opening comes before the object joins the list, so a failed open leaves no half-bound object
    // to be found later.
    index->OpenIndex(*indexDef);
    // The list holds pointers, so references given out earlier stay good when it grows. They end
    // when the object is freed or the list is cleared.
    IndexObjects.push_back(std::move(index));
    return *IndexObjects.back();
}

void TQUVBaseIndexManager::DropIndex(std::int32_t sessionId, std::int32_t indexId) {
    // The storage goes first, while the object and its definition still exist. If that throws,
    // both stay listed.
    GetIndex(indexId).DropIndex(sessionId);
    FreeIndexObject(indexId);
    IndexDefs.Delete(IndexDefs.IndexOfObjectId(indexId));
}

void TQUVBaseIndexManager::EmptyIndex(std::int32_t sessionId, std::int32_t indexId) {
    // The object stays bound: the emptied tree keeps its root page and
    // definition, and EmptyIndex forgets what the object knew of its leaves
    // (a kept result emptied and filled for every run reuses it).
    GetIndex(indexId).EmptyIndex(sessionId);
}

void TQUVBaseIndexManager::EmptyAllIndexes(std::int32_t sessionId) {
    for (std::int32_t i = 0; i < IndexDefs.GetCount(); ++i) EmptyIndex(sessionId, IndexDefs.GetIndexDef(i).ObjectId);
}

// An object works on its own copy of the definition. If that copy says root page 40 and the list
// still says 12, the list takes 40; otherwise the next object opened from the list would start at
// the old root.
void TQUVBaseIndexManager::TakeRootPage(TQUVIndexDef& listDef, const TQUVIndex& index) {
    if (index.IndexDef && index.IndexDef->RootPageNo != listDef.RootPageNo)
        listDef.RootPageNo = index.IndexDef->RootPageNo;
}

// Works as all or nothing over the list. Steps and undos must not add or remove definitions,
// because the count is taken once and positions are used to go back.
void TQUVBaseIndexManager::ChangeEveryIndex(const TIndexStep& step, const TIndexStep& undo) {
    const std::int32_t count = IndexDefs.GetCount();
    std::int32_t done = 0;
    try {
        for (; done < count; ++done) {
            TQUVIndexDef& indexDef = IndexDefs.GetIndexDef(done);
            TQUVIndex& index = GetIndex(indexDef.ObjectId);
            step(indexDef, index);
            TakeRootPage(indexDef, index);
        }
    } catch (...) {
        // The value of done is the number of finished indexes. If the third of three fails, done
        // is 2 and the undo runs on positions 1 and 0. The failing index is not undone here, so a
        // step has to leave its own index unchanged when it throws.
        for (std::int32_t i = done - 1; i >= 0; --i) {
            TQUVIndexDef& indexDef = IndexDefs.GetIndexDef(i);
            // Caught one by one, so that an undo that fails does not keep the remaining indexes
            // from being undone.
            try {
                TQUVIndex& index = GetIndex(indexDef.ObjectId);
                undo(indexDef, index);
                TakeRootPage(indexDef, index);
            } catch (...) {
                // The first failure is the one to report.
            }
        }
        // Passes on the error caught by the outer handler, even if undo steps threw and were
        // caught in between.
        throw;
    }
}

void TQUVBaseIndexManager::InsertRecordIntoIndexes(TQUVCursor& cursor) {
    // A table without indexes (a statement's result) skips the step setup.
    if (IndexDefs.GetCount() == 0) return;
    ChangeEveryIndex(
        [&](TQUVIndexDef& indexDef, TQUVIndex& index) {
            index.InsertEntry(cursor);
            // The count goes up after the entry is in, so a failing insert leaves it alone, and
            // the undo takes back exactly what was counted. For a temporary index this is the
            // number compared with the record manager's.
            ++indexDef.ChangeCounter;
        },
        [&](TQUVIndexDef& indexDef, TQUVIndex& index) {
            index.DeleteEntry(cursor);
            --indexDef.ChangeCounter;
        });
}

// An update takes two calls. The undo of a removal is an insert with the old record standing in as
// the current one, and the undo of an insert is a removal with the new record standing in as the
// old one.
void TQUVBaseIndexManager::UpdateRecordInIndexes(TQUVCursor& cursor, bool removeOld) {
    ChangeEveryIndex([&](TQUVIndexDef&, TQUVIndex& index) { index.UpdateEntry(cursor, removeOld); },
                     [&](TQUVIndexDef&, TQUVIndex& index) {
                         // With the two records swapped, the opposite step undoes an entry change.
                         TSwappedRecords swapped(cursor);
                         index.UpdateEntry(cursor, !removeOld);
                     });
    // Counted in the second call alone, so one update adds 1 and not 2, and after the loop over
    // the indexes, so a failure there leaves the counters as they were.
    if (!removeOld)
        for (std::int32_t i = 0; i < IndexDefs.GetCount(); ++i) ++IndexDefs.GetIndexDef(i).ChangeCounter;
}

bool TQUVBaseIndexManager::DeleteRecordFromIndexes(TQUVCursor& cursor) {
    TQUVNavigationRequest request;
    request.Mode = QUVNavigateCurrent;
    request.RecordId = cursor.RecordId;
    // The stored record is read into the cursor's own buffer, because DeleteEntry takes the keys
    // from there and they must be those the indexes hold.
    request.Buffer = cursor.CurrentRecord;
    RecordManager().GetRecord(CursorSessionId(cursor), request);
    // Any result but found ends here, before an index is touched.
    if (request.Result != QUVRecordFound) return false;
    ChangeEveryIndex(
        [&](TQUVIndexDef& indexDef, TQUVIndex& index) {
            index.DeleteEntry(cursor);
            ++indexDef.ChangeCounter;
        },
        [&](TQUVIndexDef& indexDef, TQUVIndex& index) {
            index.InsertEntry(cursor);
            --indexDef.ChangeCounter;
        });
    return true;
}

namespace {

// A temporary index built at other counters than the records' now.
bool TemporaryOutdated(const TQUVIndexDef& indexDef, std::int32_t changeCounter, std::int64_t counterStamp) {
    // One difference is enough. An index built at counter 7 under stamp 100 is outdated when the
    // records stand at counter 7 under stamp 101.
    return indexDef.Temporary != 0 && (indexDef.ChangeCounter != changeCounter || indexDef.CounterStamp != counterStamp);
}

} // namespace

bool TQUVBaseIndexManager::RebuildOutdatedTemporaryIndexes(TQUVCursor& cursor) {
    return RebuildOutdatedTemporaryIndexes(cursor.Session ? cursor.Session->SessionId : QUVDirectSessionId);
}

bool TQUVBaseIndexManager::RebuildOutdatedTemporaryIndexes(std::int32_t sessionId) {
    // A rebuild reads the table's records, and such reads ask this method first. The flag keeps a
    // running rebuild from starting another inside itself.
    if (Rebuilding) return false;
    // Mostly a table without temporary indexes: the list is looked over once per change of it.
    if (temporaryAt_ != IndexDefs.Stamp()) {
        anyTemporary_ = std::any_of(IndexDefs.Items().begin(), IndexDefs.Items().end(), [](const auto& item) {
            return static_cast<const TQUVIndexDef&>(*item).Temporary != 0;
        });
        temporaryAt_ = IndexDefs.Stamp();
    }
    if (!anyTemporary_) return false;
    const TQUVBaseRecordManager& records = RecordManager();
    // Both numbers are read once, before the rebuild, and given to the indexes it renews. If the
    // records move on meanwhile, the next look finds the indexes outdated again.
    const std::int32_t changeCounter = records.ChangeCounter;
    const std::int64_t counterStamp = records.CounterStamp;
    // Asked before every multi-user record read, which mostly finds every
    // temporary index current: a plain look over the list first.
    if (std::none_of(IndexDefs.Items().begin(), IndexDefs.Items().end(),
                     [&](const auto& item) {
                         return TemporaryOutdated(static_cast<const TQUVIndexDef&>(*item), changeCounter, counterStamp);
                     }))
        return false;
    return RebuildTemporaryIndexes(sessionId, changeCounter, counterStamp);
}

bool TQUVBaseIndexManager::RebuildTemporaryIndexes(std::int32_t sessionId, std::int32_t changeCounter,
                                                   std::int64_t counterStamp) {
    bool rebuilt = false;
    for (std::int32_t i = 0; i < IndexDefs.GetCount(); ++i) {
        TQUVIndexDef& indexDef = IndexDefs.GetIndexDef(i);
        if (!TemporaryOutdated(indexDef, changeCounter, counterStamp)) continue;
        {
            // The flag is put back at the end of the block, also when the rebuild throws, so that
            // later calls are not turned away.
            const TQUVRestoreOnExit rebuilding(Rebuilding, true);
            TQUVIndex& index = GetIndex(indexDef.ObjectId);
            index.RebuildForSession(sessionId);
            // A rebuild may leave the tree with another root page, which the list has to learn.
            TakeRootPage(indexDef, index);
        }
        // Marked current after the rebuild succeeded. If it throws, the old numbers stay and the
        // next call tries again.
        indexDef.ChangeCounter = changeCounter;
        indexDef.CounterStamp = counterStamp;
        rebuilt = true;
    }
    return rebuilt;
}

void TQUVBaseIndexManager::RenameFieldInIndexes(const std::string& oldName, const std::string& newName) {
    // Names are compared in lower case, so a column written in another case is renamed too; the
    // new name is stored as given.
    const std::string oldLower = rtl::AnsiLowerCase(oldName);
    for (std::int32_t i = 0; i < IndexDefs.GetCount(); ++i)
        for (TQUVIndexColumn& column : IndexDefs.GetIndexDef(i).Columns)
            if (rtl::AnsiLowerCase(column.FieldName) == oldLower) column.FieldName = newName;
    IndexDefs.RenewStamp();
    // Open objects keep copies with the old names; they are opened again on next use.
    IndexObjects.clear();
}

void TQUVBaseIndexManager::GetRecordByIndex(std::int32_t sessionId, TQUVNavigationRequest& request,
                                            std::int32_t changeCounter, TQUVIndexPositionCache* cache) {
    TQUVIndex& index = GetIndex(request.IndexId);
    // The first and last record do not depend on where the request stands, so the current record
    // needs no look.
    if (request.GoFirst || request.GoLast) {
        index.GetRecord(sessionId, request, cache, changeCounter);
        return;
    }
    // The current record is read again: a record gone since is passed by
    // its key, and the buffer holds the record as stored when no other
    // follows. A place kept for it at this change counter and stamp shows it
    // is still there, so it is read again only at the end of the walk; the
    // record as the cursor read it gives its place without a read, whatever
    // its slot holds now.
    TQUVBaseRecordManager& records = RecordManager();
    // The place must match in index, record id, change counter and stamp. A difference in one of
    // them means the record has to be looked up again.
    const bool placeKept = cache && index.IndexDef &&
                           cache->Holds(index.IndexDef->ObjectId, request.RecordId, changeCounter, records.CounterStamp);
    // The probe is a copy in current mode, so that reading the current record changes neither the
    // mode nor the result of the request.
    TQUVNavigationRequest probe = request;
    probe.Mode = QUVNavigateCurrent;
    if (!placeKept && request.Place) {
        index.GetRecordByKey(sessionId, request, cache, changeCounter);
        // With no neighbour on that side the current record is read after all, to fill the buffer
        // as stored.
        if (request.Result != QUVRecordFound) records.GetRecord(sessionId, probe);
        return;
    }
    if (!placeKept) {
        records.GetRecord(sessionId, probe);
        // A missing record has no entry to step from, so the walk goes on from the key in the
        // request's buffer. Other results continue by record id.
        if (probe.Result == QUVRecordMissing) {
            index.GetRecordByKey(sessionId, request, cache, changeCounter);
            return;
        }
    }
    index.GetRecord(sessionId, request, cache, changeCounter);
    // With a kept place the read before the walk was skipped, so it is made up for when the walk
    // finds no further record.
    if (placeKept && request.Result != QUVRecordFound) records.GetRecord(sessionId, probe);
}

// For callers that cannot go on without a record manager: it throws where GetRecordManager would
// return nil.
TQUVBaseRecordManager& TQUVBaseIndexManager::RecordManager() const {
    if (!TableData || !TableData->RecordManager)
        throw EQUVException(QUVIndexManagerWithoutRecordManagerCode, QUVNilPointerMessage);
    return *TableData->RecordManager;
}
