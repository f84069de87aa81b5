// The index manager of one table: it owns the table's index definitions and
// their index objects, keeps every index in step with the table's records,
// builds and rebuilds temporary indexes for a session's sort orders, and
// routes reads in index order.
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "QUVDefinitions.h"
#include "QUVIndex.h"
#include "QUVRecordManager.h"
#include "QUVStorageErrors.h"

class TQUVCursor;
class TQUVIndexPositionCache;
class TQUVPageManager;
class TQUVTableData;

inline constexpr TQUVError QUVIndexManagerWithoutRecordManagerCode = QUVErrIndexManagerWithoutRecordManager;

class TQUVBaseIndexManager : public TQUVIndexedTable {
public:
    TQUVBaseIndexManager(TQUVTableData* tableData, TQUVPageManager* temporaryPageManager);
    TQUVBaseIndexManager(const TQUVBaseIndexManager&) = delete;
    TQUVBaseIndexManager& operator=(const TQUVBaseIndexManager&) = delete;
    ~TQUVBaseIndexManager() override;

    // What an index asks of its table.
    TQUVBaseFieldManager* GetFieldManager() override;
    TQUVBaseRecordManager* GetRecordManager() override;
    TQUVPageManager* GetPageManagerForIndex(const TQUVIndexDef& indexDef) override;

    virtual void LoadMetadata(rtl::TStream& stream);
    virtual void SaveMetadata(rtl::TStream& stream) const;
    // Replaces the whole list (a table is being created).
    virtual void AssignIndexDefs(const TQUVIndexDefs& indexDefs);
    // A new, unopened object for one index: the B-tree record index.
    virtual std::unique_ptr<TQUVIndex> NewIndexObject();

    bool HasSuitableIndex(const std::vector<std::string>* names, const std::vector<std::string>* orders,
                          const std::vector<std::string>* cases, const TQUVFieldDefs& fieldDefs,
                          std::int32_t sessionId) const;
    std::int32_t FindSuitableIndex(const std::vector<std::string>* names, const std::vector<std::string>* orders,
                                   const std::vector<std::string>* cases, const TQUVFieldDefs& fieldDefs,
                                   std::int32_t sessionId) const;
    // Builds a temporary index of the cursor's session over the listed
    // columns; returns its id.
    std::int32_t CreateTemporaryIndex(TQUVCursor& cursor, const std::vector<std::string>& names,
                                      const std::vector<std::string>& orders, const std::vector<std::string>& cases);
    // An index that serves the lists for the cursor's session, else a new
    // temporary one (created true).
    std::int32_t FindOrCreateIndex(TQUVCursor& cursor, const std::vector<std::string>& names, bool& created,
                                   const std::vector<std::string>& orders, const std::vector<std::string>& cases);
    // Gives the definition a new ObjectId and builds its index from the
    // table's records; the definition then carries its RootPageNo. A build
    // that fails leaves no definition behind. Returns the ObjectId.
    std::int32_t AddIndex(TQUVCursor* cursor, TQUVIndexDef& indexDef);
    // Builds the storage of every definition in order (a new table).
    void CreateAllIndexes(TQUVCursor* cursor);
    // The open object of the index, opened when needed; 20018 without definition.
    TQUVIndex& GetIndex(std::int32_t indexId);
    void DropIndex(std::int32_t sessionId, std::int32_t indexId);
    void EmptyIndex(std::int32_t sessionId, std::int32_t indexId);
    void EmptyAllIndexes(std::int32_t sessionId);

    // Record maintenance. Each leaves every index as it found it when it
    // fails: entries already changed are changed back before the error
    // passes on.
    // Adds the entries of the cursor's stored CurrentRecord.
    void InsertRecordIntoIndexes(TQUVCursor& cursor);
    // With `removeOld` before the record changes (old keys go), without it
    // after (new keys come).
    void UpdateRecordInIndexes(TQUVCursor& cursor, bool removeOld);
    // Re-reads the cursor's record into CurrentRecord and removes its
    // entries; false when the record no longer exists (nothing removed).
    bool DeleteRecordFromIndexes(TQUVCursor& cursor);

    // Rebuilds every temporary index whose change counter fell behind the
    // record manager's; true when one was rebuilt.
    bool RebuildOutdatedTemporaryIndexes(TQUVCursor& cursor);
    bool RebuildOutdatedTemporaryIndexes(std::int32_t sessionId);
    void RenameFieldInIndexes(const std::string& oldName, const std::string& newName);
    // Next, prior, first or last record in the order of the request's index.
    void GetRecordByIndex(std::int32_t sessionId, TQUVNavigationRequest& request, std::int32_t changeCounter,
                          TQUVIndexPositionCache* cache);

    TQUVTableData* TableData;
    TQUVIndexDefs IndexDefs;  // the authoritative copies
    std::vector<std::unique_ptr<TQUVIndex>> IndexObjects;
    TQUVPageManager* TablePageManager;
    TQUVPageManager* TemporaryPageManager;
    bool Rebuilding = false;

private:
    using TIndexStep = std::function<void(TQUVIndexDef&, TQUVIndex&)>;
    // Runs `step` on every index in definition order; when one fails, `undo`
    // runs on those already done, last first, and the failure passes on.
    void ChangeEveryIndex(const TIndexStep& step, const TIndexStep& undo);
    TQUVIndex* FindOpenIndex(std::int32_t indexId) const;
    void FreeIndexObject(std::int32_t indexId);
    // Builds the index of `indexDef`; the list definition then takes it.
    void CreateIndexStorage(TQUVCursor* cursor, TQUVIndexDef& indexDef, TQUVIndexDef& listDef);
    // The list definition takes the root page of its open object.
    void TakeRootPage(TQUVIndexDef& listDef, const TQUVIndex& index);
    TQUVBaseRecordManager& RecordManager() const;
    // The rebuild itself, apart from the look before every read that mostly finds nothing to do.
    bool RebuildTemporaryIndexes(std::int32_t sessionId, std::int32_t changeCounter, std::int64_t counterStamp);

    // Whether IndexDefs holds a temporary index, settled at its stamp.
    std::uint64_t temporaryAt_ = 0;
    bool anyTemporary_ = false;
};
