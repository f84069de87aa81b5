// The benchmark's work on this engine through its table API: a disk
// database in single-user or multi-user mode (the program opens its database
// multi-user), the disk test cursor (which drives tables as the SQL layer's
// cursor does, with the table and record locks of multi-user mode), the
// inserts in one transaction, the lookups through the primary index, the
// range scans through the Code index.
#include <cstdio>
#include <cstring>
#include <iterator>
#include <map>
#include <memory>
#include <stdexcept>

#include "BenchEngines.h"
#include "BenchWork.h"
#include "QUVBTree.h"
#include "QUVCompression.h"
#include "QUVDiskDatabaseData.h"
#include "QUVDiskTestCursor.h"
#include "QUVRecordManager.h"
#include "QUVTableLockManager.h"
#include "QUVTypesRoutines.h"
#include "TableDefinitions.h"

namespace bench {
namespace {

// These positions match the order in which Create adds the Staff fields, because the cursor calls
// address a field by position. A field added or moved there has to be added or moved here too.
enum : std::int32_t { IdField, CodeField, NameField, AmountField };
// The order fixes the layout of the Docs table: Create makes one BLOB field for each entry, after
// the ID at position 0, and BlobField turns a compression code back into that position.
const std::uint8_t BlobAlgorithms[] = {caNone, caZlib, caBZip, caPPM};

// Multi-user: the table's read lock held over a whole piece of reading, as
// SQLite's reads run in one read transaction; each read inside it then finds
// the lock its session holds instead of taking and releasing one.
class TReadLock {
public:
    // In single-user mode cursor_ stays null, so neither the constructor nor the destructor
    // touches a lock. When the lock is refused the constructor throws, the destructor then does
    // not run, and no unlock is sent for a lock that was never granted.
    TReadLock(TQUVDiskTestCursor& cursor, bool multiUser) : cursor_(multiUser ? &cursor : nullptr) {
        if (cursor_ && !cursor_->LockTable(QUVLockRead, TQUVLockWait{.Tries = 100, .DelayMs = 10}))
            throw std::runtime_error("engine: table read lock refused");
    }
    ~TReadLock() {
        if (cursor_) cursor_->UnlockTable(QUVLockRead, false);
    }
    // A copy would release the same lock a second time.
    TReadLock(const TReadLock&) = delete;
    TReadLock& operator=(const TReadLock&) = delete;

private:
    TQUVDiskTestCursor* cursor_;
};

// Create has to come first, since it makes the session and the two cursors the other methods
// dereference. All work on Staff shares one cursor, and that cursor keeps the index last chosen,
// so each method that reads by an index names it before it searches.
class TStorageEngine : public TBenchEngine {
public:
    explicit TStorageEngine(bool multiUser) : multiUser_(multiUser) {}
    ~TStorageEngine() override { Close(); }

    // Starts from an empty database each time. Close comes before the removal so that this object
    // no longer holds the old file open, which also lets one engine object be created repeatedly.
    void Create(const std::string& path) override {
        Close();
        std::remove(path.c_str());
        data_ = std::make_unique<TQUVDiskDatabaseData>();
        data_->DatabaseFileName = path;
        data_->CreateDatabase();
        session_ = std::make_unique<TQUVDiskTestSession>(*data_, multiUser_);
        session_->SetConnected(true);

        TQUVFieldDefs fields;
        TQUVIndexDefs indexes;
        AddField(fields, "ID", adtInteger);
        AddField(fields, "Code", adtInteger);
        AddField(fields, "Name", adtString, 40);
        AddField(fields, "Amount", adtFloat);
        // The offsets depend on the fields before each one, so they are calculated once the list
        // is complete and before the table is created from it.
        fields.CalculateFieldOffsets();
        AddIndex(indexes, "PK", "ID", true);
        AddIndex(indexes, "StaffCode", "Code");
        // The cursor that creates the table is a temporary, gone at the end of this statement. The
        // lasting cursor that opens Staff is made further down, after both tables exist.
        TQUVDiskTestCursor(*session_, "Staff").CreateTable(fields, indexes, TQUVConstraintDefs());

        TQUVFieldDefs docFields;
        AddField(docFields, "ID", adtInteger);
        // The compression is a property of the field, not of the value, so each algorithm gets a
        // BLOB field of its own. The code's number in the name keeps the names distinct.
        for (std::uint8_t algorithm : BlobAlgorithms) {
            TQUVFieldDef& body = AddField(docFields, "Body" + std::to_string(algorithm), adtBlob);
            body.BlobCompressionAlgorithm = algorithm;
            body.BlobCompressionMode = algorithm == caNone ? 0 : 6;
        }
        docFields.CalculateFieldOffsets();
        TQUVDiskTestCursor(*session_, "Docs").CreateTable(docFields, TQUVIndexDefs(), TQUVConstraintDefs());

        staff_ = std::make_unique<TQUVDiskTestCursor>(*session_, "Staff");
        staff_->OpenTable(nullptr, nullptr, nullptr);
        docs_ = std::make_unique<TQUVDiskTestCursor>(*session_, "Docs");
        docs_->OpenTable(nullptr, nullptr, nullptr);
        // Docs is new and empty, so its keys start at 1 again. Entries left in blobFieldOf_ by an
        // earlier database are overwritten as those keys are reused.
        nextDoc_ = 1;
    }

    void InsertAll() override {
        TQUVDiskTestCursor& c = *staff_;
        session_->StartTransaction();
        for (std::int32_t i = 1; i <= RowCount; ++i) {
            const TRow row = MakeRow(i);
            c.BeginInsert();
            c.SetInt(IdField, row.Id);
            c.SetInt(CodeField, row.Code);
            c.SetText(NameField, row.Name);
            c.SetFieldValue(AmountField, &row.Amount, c.CurrentRecord);
            c.PostRecord(true);
            // A refused post shows in LastResult, so it is checked for each row; otherwise a short
            // table would only be noticed later through wrong totals.
            if (c.LastResult != 0) throw std::runtime_error("engine: insert refused");
        }
        session_->Commit(false);
    }

    // A key that is not found adds nothing, so the total falls short of the expected one. The sum
    // needs 64 bits: the codes 0 to 99,999 add up to 4,999,950,000.
    std::int64_t LookupAll() override {
        TQUVDiskTestCursor& c = *staff_;
        const TReadLock lock(c, multiUser_);
        c.SetIndexName("PK");
        std::int64_t total = 0;
        for (std::int32_t k = 0; k < RowCount; ++k)
            if (c.FindInt(IdField, LookupKey(k), QUVConditionEqual)) total += *c.Int(CodeField);
        return total;
    }

    void ScanFiltered(std::int64_t& rows, double& amount) override {
        TQUVDiskTestCursor& c = *staff_;
        const TReadLock lock(c, multiUser_);
        c.SetIndexName("");
        // The caller's variables are cleared first, so a repeated run does not add to the figures
        // of the one before.
        rows = 0;
        amount = 0;
        c.SetToBegin();
        while (c.GetRecord(QUVNavigateNext) == QUVRecordFound) {
            double value = 0;
            // The filter is applied here, row by row, after the record is read. A row whose Amount
            // cannot be fetched is left out, and a value of exactly 90.0 passes.
            if (c.GetFieldValue(AmountField, &value, c.CurrentRecord) && value >= AmountFilter) {
                ++rows;
                amount += value;
            }
        }
    }

    // Each range is one search for its lower bound followed by a walk in Code order. A range
    // starting at 5000 has 5999 as its last code; the walk counts 1000 rows and stops on reading
    // 6000.
    std::int64_t RangeScans() override {
        TQUVDiskTestCursor& c = *staff_;
        const TReadLock lock(c, multiUser_);
        c.SetIndexName("StaffCode");
        std::int64_t rows = 0;
        for (std::int32_t r = 0; r < RangeCount; ++r) {
            const std::int32_t last = RangeStart(r) + RangeWidth - 1;
            if (!c.FindInt(CodeField, RangeStart(r), QUVConditionGreaterOrEqual)) continue;
            // The search has already placed the cursor on the first match, so that row is tested
            // and counted before the cursor moves. A loop that read first would lose one row per
            // range.
            do {
                if (*c.Int(CodeField) > last) break;
                ++rows;
            } while (c.GetRecord(QUVNavigateNext) == QUVRecordFound);
        }
        return rows;
    }

    // Search, edit and commit together make up one measured change. The new Amount depends on the
    // ID alone, 3960 for ID 7920, so changing the same row again writes the same value.
    void CommitOneChange(std::int32_t id) override {
        TQUVDiskTestCursor& c = *staff_;
        session_->StartTransaction();
        c.SetIndexName("PK");
        if (!c.FindInt(IdField, id, QUVConditionEqual)) throw std::runtime_error("engine: no row to change");
        c.BeginEdit();
        const double amount = id * 0.5;
        c.SetFieldValue(AmountField, &amount, c.CurrentRecord);
        c.PostRecord(false);
        if (c.LastResult != 0) throw std::runtime_error("engine: change refused");
        session_->Commit(false);
    }

    // Fills only the ID and the one body field that belongs to the compression asked for. The
    // field is noted under the key after the commit, so the map has no entry for a document whose
    // insert was refused.
    std::int32_t WriteBlob(std::int32_t compression) override {
        TQUVDiskTestCursor& c = *docs_;
        const std::int32_t key = nextDoc_++;
        session_->StartTransaction();
        c.BeginInsert();
        c.SetInt(0, key);
        c.WriteBlob(BlobField(compression), BlobValue());
        c.PostRecord(true);
        if (c.LastResult != 0) throw std::runtime_error("engine: BLOB insert refused");
        session_->Commit(false);
        blobFieldOf_[key] = BlobField(compression);
        return key;
    }

    void ReadBlob(std::int32_t key, std::vector<std::uint8_t>& value) override {
        TQUVDiskTestCursor& c = *docs_;
        // Documents are few: the one wanted is found by reading them in order.
        c.SetToBegin();
        while (c.GetRecord(QUVNavigateNext) == QUVRecordFound) {
            if (c.Int(0) == key) {
                // The key alone does not tell which body field holds the value, hence the map.
                // at() throws on an unknown key, where operator[] would quietly give 0, the
                // position of the ID.
                if (!c.ReadBlob(blobFieldOf_.at(key), value)) throw std::runtime_error("engine: BLOB value missing");
                return;
            }
        }
        throw std::runtime_error("engine: no BLOB row");
    }

private:
    // With the table above, caNone gives field 1 and caPPM, the fourth entry, gives field 4. A
    // code that is not listed throws.
    static std::int32_t BlobField(std::int32_t compression) {
        for (std::int32_t i = 0; i < static_cast<std::int32_t>(std::size(BlobAlgorithms)); ++i)
            if (BlobAlgorithms[i] == compression) return 1 + i;
        throw std::invalid_argument("engine: unknown compression code");
    }

    // Releases in the reverse order of creation: the cursors were built on the session and the
    // session on the database data, so each goes before what it refers to. Resetting an empty
    // pointer does nothing, so this also works before the first Create.
    void Close() {
        docs_.reset();
        staff_.reset();
        session_.reset();
        data_.reset();
    }

    const bool multiUser_;
    std::unique_ptr<TQUVDiskDatabaseData> data_;
    std::unique_ptr<TQUVDiskTestSession> session_;
    std::unique_ptr<TQUVDiskTestCursor> staff_, docs_;
    std::int32_t nextDoc_ = 1;
    std::map<std::int32_t, std::int32_t> blobFieldOf_;
};

} // namespace

// No database is opened here; that waits for Create.
std::unique_ptr<TBenchEngine> MakeStorageEngine(bool multiUser) { return std::make_unique<TStorageEngine>(multiUser); }

} // namespace bench
