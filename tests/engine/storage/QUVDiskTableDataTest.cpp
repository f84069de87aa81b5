#include <gtest/gtest.h>

#include <cstdio>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <functional>
#include <iterator>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "EngineError.h"
#include "FakeClock.h"
#include "LittleEndian.h"
#include "QUVCompression.h"
#include "QUVDiskBlobManager.h"
#include "QUVDiskDatabaseData.h"
#include "QUVDiskPageManager.h"
#include "QUVDiskRecordManager.h"
#include "QUVDiskTableData.h"
#include "QUVDiskTestCursor.h"
#include "QUVFreeSpaceManager.h"
#include "QUVInternalFiles.h"
#include "QUVSystemFiles.h"
#include "QUVTableLockManager.h"
#include "QUVTypesRoutines.h"
#include "TempDir.h"
#include "TestBytes.h"

namespace {

using Bytes = std::vector<std::uint8_t>;
using OptionalBytes = std::optional<Bytes>;

// Fields of the staff-like table most tests use: ID, NOTE and one BLOB field
// per compression code.
constexpr std::int32_t IdField = 0;
constexpr std::int32_t NoteField = 1;
constexpr std::int32_t FirstBlobField = 2;
const std::vector<std::uint8_t> BlobAlgorithms{caNone, caZlib, caBZip, caPPM};

void DefineStaff(TQUVFieldDefs& fields, TQUVIndexDefs& indexes) {
    TQUVFieldDef& id = fields.AddFieldDef();
    id.Name = "ID";
    id.SetDataType(adtInteger, 0);
    TQUVFieldDef& note = fields.AddFieldDef();
    note.Name = "NOTE";
    note.SetDataType(adtString, 20);
    for (std::uint8_t algorithm : BlobAlgorithms) {
        TQUVFieldDef& blob = fields.AddFieldDef();
        blob.Name = "DATA" + std::to_string(algorithm);
        blob.SetDataType(adtBlob, 0);
        blob.BlobCompressionAlgorithm = algorithm;
        blob.BlobCompressionMode = 6;
        blob.BlobBlockSize = 4096;
    }
    fields.CalculateFieldOffsets();
    TQUVIndexDef& byNote = indexes.AddIndexDef();
    byNote.Name = "ByNote";
    byNote.SetColumnsFromLists({"NOTE"}, {""}, {""});
}

struct TRow {
    std::int32_t Id;
    std::string Note;
    std::vector<OptionalBytes> Blobs;  // one per BLOB field; none for Null
};

// Another process half way through a commit: the database lock held and one
// page of the file rewritten in part (its stamp moved on when asked, as the
// commit's write of the page would move it). End puts the page whole and lets
// the lock go, the first time only.
struct TTornCommit {
    TTornCommit(TQUVDiskPageManager& pages, std::int32_t pageNo) : Pages(pages), PageNo(pageNo) {}
    TQUVDiskPageManager& Pages;
    std::int32_t PageNo;
    Bytes Whole;
    bool Committing = false;

    bool Begin(bool moveStamp) {
        const auto size = static_cast<std::uint16_t>(Pages.PageSize - QUVDiskPageHeaderSize);
        std::int32_t stamp = 0;
        if (!Pages.LockDatabase()) return false;
        Committing = true;
        if (moveStamp && !Pages.ReadStoredPageStamp(PageNo, stamp)) return false;
        Whole.resize(size);
        Pages.ReadPagePart(Whole.data(), PageNo, QUVDiskPageHeaderSize, size);
        Bytes torn = Whole;
        for (std::size_t i = 0; i < torn.size(); i += 2) torn[i] ^= 0x5A;
        Pages.WritePagePart(torn.data(), PageNo, QUVDiskPageHeaderSize, size);
        if (moveStamp) Pages.WritePageChangeCounter(PageNo, stamp + 1);
        return true;
    }
    bool End() {
        if (!std::exchange(Committing, false)) return false;
        Pages.WritePagePart(Whole.data(), PageNo, QUVDiskPageHeaderSize, static_cast<std::uint16_t>(Whole.size()));
        Pages.UnlockDatabase();
        return true;
    }
};

class DiskTables : public ::testing::Test {
protected:
    DiskTables() { Create(); }

    void Create(const TQUVPassword& password = {}) {
        auto data = NewData();
        data->Password = password;
        data->CreateDatabase();
    }
    std::unique_ptr<TQUVDiskDatabaseData> NewData(const TQUVPassword& password = {}) {
        auto data = std::make_unique<TQUVDiskDatabaseData>();
        data->DatabaseFileName = path;
        data->Password = password;
        return data;
    }
    // A connected session on a database data of its own (another process, as far as locks go).
    struct TConnection {
        TConnection(std::unique_ptr<TQUVDiskDatabaseData> d, bool multiUser)
            : Data(std::move(d)), Session(*Data, multiUser) {
            Session.SetConnected(true);
        }
        std::unique_ptr<TQUVDiskDatabaseData> Data;
        TQUVDiskTestSession Session;
    };
    std::unique_ptr<TConnection> Connect(bool multiUser = false, const TQUVPassword& password = {}) {
        return std::make_unique<TConnection>(NewData(password), multiUser);
    }
    // Table "One" of one AUTOINC column and two rows, created and opened on `cursor`.
    static TQUVDiskTableData& OpenTwoRowCounterTable(TQUVDiskTestCursor& cursor) {
        TQUVFieldDefs fields;
        TQUVFieldDef& counter = fields.AddFieldDef();
        counter.Name = "A";
        counter.SetDataType(adtAutoincInteger, 0);
        fields.CalculateFieldOffsets();
        cursor.CreateTable(fields, TQUVIndexDefs(), TQUVConstraintDefs());
        cursor.OpenTable(nullptr, nullptr, nullptr);
        for (int i = 0; i < 2; ++i) {
            cursor.BeginInsert();
            cursor.PostRecord(true);
        }
        return *cursor.Table;
    }
    // Changes of that table's counters made in memory only, by name.
    static std::vector<std::pair<const char*, std::function<void()>>> CounterChangesInMemory(TQUVDiskTableData& table) {
        TQUVDiskRecordManager& records = table.DiskRecords();
        return {
            {"record count", [&records] { records.RecordCount = 9; }},
            {"record count beyond 32 bits", [&records] { records.RecordCount += std::int64_t(1) << 32; }},
            {"change counter", [&records] { records.ChangeCounter = 9; }},
            {"AUTOINC counter", [&table] { table.FieldManager->ChangeAutoincCounters().at(0) = 9; }},
            {"AUTOINC counter count", [&table] { table.FieldManager->ChangeAutoincCounters().push_back(0); }},
        };
    }
    void CreateStaff(TQUVDiskTestSession& session, const std::string& name = "Staff") {
        TQUVFieldDefs fields;
        TQUVIndexDefs indexes;
        DefineStaff(fields, indexes);
        TQUVDiskTestCursor(session, name).CreateTable(fields, indexes, TQUVConstraintDefs());
    }
    // Two processes on a new file of their own for each run of a test,
    // plain and encrypted in turn, the staff table made.
    struct TTwoProcesses {
        std::unique_ptr<TConnection> A, B;
        bool Encrypted;
    };
    TTwoProcesses TwoProcessesOnNewFile(const std::string& stem, int run) {
        const bool encrypted = run % 2 != 0;
        const TQUVPassword password = encrypted ? TQUVPassword{"pass word", 1} : TQUVPassword{};
        path = dir.Path(stem + std::to_string(run) + ".quv");
        Create(password);
        TTwoProcesses two{Connect(true, password), Connect(true, password), encrypted};
        CreateStaff(two.A->Session);
        return two;
    }
    static void SetNote(TQUVDiskTestCursor& cursor, const std::string& note) { cursor.SetText(NoteField, note); }
    static std::string Note(const TQUVDiskTestCursor& cursor) { return cursor.Text(NoteField); }
    static void Insert(TQUVDiskTestCursor& cursor, const TRow& row) {
        cursor.BeginInsert();
        cursor.SetInt(IdField, row.Id);
        SetNote(cursor, row.Note);
        for (std::size_t i = 0; i < row.Blobs.size(); ++i)
            if (row.Blobs[i]) cursor.WriteBlob(FirstBlobField + std::int32_t(i), *row.Blobs[i]);
        cursor.PostRecord(true);
        ASSERT_EQ(0, cursor.LastResult);
    }
    // Moves the cursor to the record with that ID.
    static bool Find(TQUVDiskTestCursor& cursor, std::int32_t id) {
        cursor.SetToBegin();
        while (cursor.GetRecord(QUVNavigateNext) == QUVRecordFound)
            if (cursor.Int(IdField) == id) return true;
        return false;
    }
    // Every record in the cursor's order.
    static std::vector<TRow> ReadAll(TQUVDiskTestCursor& cursor) {
        std::vector<TRow> rows;
        cursor.SetToBegin();
        while (cursor.GetRecord(QUVNavigateNext) == QUVRecordFound) {
            TRow row{*cursor.Int(IdField), Note(cursor), {}};
            for (std::size_t i = 0; i < BlobAlgorithms.size(); ++i)
                row.Blobs.push_back(cursor.ReadBlob(FirstBlobField + std::int32_t(i)));
            rows.push_back(row);
        }
        return rows;
    }
    static std::vector<std::int32_t> Ids(TQUVDiskTestCursor& cursor) {
        std::vector<std::int32_t> ids;
        cursor.SetToBegin();
        while (cursor.GetRecord(QUVNavigateNext) == QUVRecordFound) ids.push_back(*cursor.Int(IdField));
        return ids;
    }
    std::int32_t UsedPages(TQUVDiskDatabaseData& data) {
        TQUVDiskPageManager& pages = *data.DiskPageManager();
        std::int32_t used = 0;
        for (std::int32_t p = 0; p < pages.GetPageCount(); ++p)
            if (!pages.FreeSpaceManager->IsMapPage(p) && pages.FreeSpaceManager->IsPageUsed(p)) ++used;
        return used;
    }

    TTempDir dir;
    std::string path = dir.Path("db.quv");
};

bool operator==(const TRow& a, const TRow& b) { return a.Id == b.Id && a.Note == b.Note && a.Blobs == b.Blobs; }

void PrintTo(const TRow& row, std::ostream* os) { *os << "row " << row.Id << " " << row.Note; }

TEST_F(DiskTables, ATableKeepsItsDefinitionsRecordsIndexesAndBlobsForEveryCipher) {
    const Bytes small = TextBytes(300, 1), large = RandomBytes(9000, 2), text = TextBytes(20000, 3);
    for (std::uint8_t algorithm = 0; algorithm <= 8; ++algorithm) {
        SCOPED_TRACE(int(algorithm));
        std::filesystem::remove(path);
        // Code 8 stands for a file without a password.
        const TQUVPassword password = algorithm < 8 ? TQUVPassword{"pass word", algorithm} : TQUVPassword{};
        Create(password);
        const std::vector<TRow> written{
            {1, "delta", {small, large, text, small}},
            {2, "alpha", {std::nullopt, small, Bytes{}, large}},
            {3, "charlie", {large, std::nullopt, small, text}},
            {4, "bravo", {text, text, large, std::nullopt}},
        };
        {
            auto c = Connect(false, password);
            CreateStaff(c->Session);
            TQUVDiskTestCursor cursor(c->Session, "Staff");
            cursor.OpenTable(nullptr, nullptr, nullptr);
            for (const TRow& row : written) Insert(cursor, row);
            // One value replaced, one record gone.
            ASSERT_TRUE(Find(cursor, 3));
            cursor.BeginEdit();
            cursor.WriteBlob(FirstBlobField, small);
            cursor.PostRecord(false);
            ASSERT_EQ(0, cursor.LastResult);
            ASSERT_TRUE(Find(cursor, 1));
            cursor.DeleteRecord();
            ASSERT_EQ(0, cursor.LastResult);
        }
        auto c = Connect(false, password);
        TQUVDiskTestCursor cursor(c->Session, "Staff");
        cursor.OpenTable(nullptr, nullptr, nullptr);
        EXPECT_EQ(2 + std::int32_t(BlobAlgorithms.size()), cursor.FieldDefs.GetCount());
        const TQUVFieldDef& zlib = cursor.FieldDefs.GetItem(FirstBlobField + 1);
        EXPECT_EQ("DATA1", zlib.Name);
        EXPECT_EQ(caZlib, zlib.BlobCompressionAlgorithm);
        EXPECT_EQ(4096, zlib.BlobBlockSize);
        EXPECT_EQ(3, cursor.GetRecordCount());
        cursor.SetIndexName("ByNote");
        ASSERT_NE(-1, cursor.IndexId);
        const std::vector<TRow> expected{
            {2, "alpha", {std::nullopt, small, std::nullopt, large}},  // an empty value is Null
            {4, "bravo", {text, text, large, std::nullopt}},
            {3, "charlie", {small, std::nullopt, small, text}},
        };
        EXPECT_EQ(expected, ReadAll(cursor));
        cursor.CloseTable();
        EXPECT_EQ(password.EncryptionAlgorithm, c->Data->PasswordRecord().EncryptionAlgorithm);
    }
}

TEST_F(DiskTables, RecordPagesInTheFileCarryTheTableAndTheSlotBitmap) {
    std::int32_t pageNo, tableId;
    {
        auto c = Connect();
        TQUVFieldDefs fields;
        TQUVFieldDef& id = fields.AddFieldDef();
        id.Name = "ID";
        id.SetDataType(adtInteger, 0);
        TQUVFieldDef& name = fields.AddFieldDef();
        name.Name = "NAME";
        name.SetDataType(adtString, 94);  // 1 + 4 + 95 = 100 stored bytes: 40 slots a page
        fields.CalculateFieldOffsets();
        TQUVDiskTestCursor cursor(c->Session, "Wide");
        cursor.CreateTable(fields, TQUVIndexDefs(), TQUVConstraintDefs());
        cursor.OpenTable(nullptr, nullptr, nullptr);
        for (std::int32_t i = 1; i <= 3; ++i) {
            cursor.BeginInsert();
            cursor.SetInt(0, i * 11);
            cursor.PostRecord(true);
        }
        EXPECT_EQ(40, cursor.Table->DiskRecords().RecordsPerPage());
        TQUVEngineLockGuard guard(*cursor.Table->DatabaseData);
        ASSERT_TRUE(cursor.Table->DiskRecords().PageIndex().GetFirstPageNo(0, pageNo));
        tableId = cursor.Table->TableId;
    }
    const auto bytes = ReadFileBytes(path);
    const std::size_t page = 380 + std::size_t(pageNo) * 4096;
    ASSERT_LT(page + 4096, bytes.size() + 1);
    EXPECT_EQ(QUVPageTypeTableRecord, rtl::LoadI16(bytes.data(), page + 8));
    EXPECT_EQ(tableId, rtl::LoadI32(bytes.data(), page + 22));
    EXPECT_EQ(0x07, bytes[page + 40]);
    for (std::int32_t s = 0; s < 3; ++s) {
        EXPECT_EQ(0xFE, bytes[page + 45 + std::size_t(s) * 100]);  // only ID is not Null
        EXPECT_EQ((s + 1) * 11, rtl::LoadI32(bytes.data(), page + 46 + std::size_t(s) * 100));
    }
}

TEST_F(DiskTables, MostUpdatedDataHoldsCountersAndCounts) {
    auto c = Connect();
    TQUVFieldDefs fields;
    for (auto [name, type] : {std::pair{"A", adtAutoincInteger}, {"B", adtInteger}, {"C", adtInteger}}) {
        TQUVFieldDef& f = fields.AddFieldDef();
        f.Name = name;
        f.SetDataType(type, 0);
    }
    fields.CalculateFieldOffsets();
    TQUVDiskTestCursor cursor(c->Session, "Three");
    cursor.CreateTable(fields, TQUVIndexDefs(), TQUVConstraintDefs());
    cursor.OpenTable(nullptr, nullptr, nullptr);
    for (int i = 0; i < 2; ++i) {
        cursor.BeginInsert();
        cursor.PostRecord(true);
    }
    TQUVInternalDBTransactedAccessFile& file = *cursor.Table->MostUpdatedFile;
    TQUVEngineLockGuard guard(*cursor.Table->DatabaseData);
    ASSERT_EQ(36, file.GetOriginalSize(0));
    Bytes stored(36);
    file.ReadFile(0, stored.data(), true, 36);
    EXPECT_EQ(3, rtl::LoadI32(stored.data(), 0));
    EXPECT_EQ(2, rtl::LoadI64(stored.data(), 4));  // the AUTOINC counter
    EXPECT_EQ(0, rtl::LoadI64(stored.data(), 12));
    EXPECT_EQ(2, rtl::LoadI32(stored.data(), 28));  // ChangeCounter
    EXPECT_EQ(2, rtl::LoadI32(stored.data(), 32));  // RecordCount
}

TEST_F(DiskTables, DeletingRecordsPlacesTheCursor) {
    auto c = Connect();
    CreateStaff(c->Session);
    TQUVDiskTestCursor cursor(c->Session, "Staff");
    cursor.OpenTable(nullptr, nullptr, nullptr);
    for (std::int32_t id : {1, 2, 3}) Insert(cursor, {id, "n", {}});
    ASSERT_TRUE(Find(cursor, 2));
    cursor.DeleteRecord();
    EXPECT_FALSE(cursor.Bof);
    EXPECT_EQ(QUVRecordFound, cursor.GetRecord(QUVNavigateCurrent));
    EXPECT_EQ(3, cursor.Int(IdField));
    for (std::int32_t id : {3, 1}) {
        ASSERT_TRUE(Find(cursor, id));
        cursor.DeleteRecord();
    }
    EXPECT_TRUE(cursor.Bof);
    EXPECT_EQ(QUVRecordAfterLast, cursor.GetRecord(QUVNavigateNext));
}

TEST_F(DiskTables, EmptyingFreesRecordsAndBlobsAndRestartsCounters) {
    auto c = Connect();
    CreateStaff(c->Session);
    std::int32_t usedBefore;
    {
        TQUVDiskTestCursor cursor(c->Session, "Staff");
        cursor.OpenTable(nullptr, nullptr, nullptr);
        usedBefore = UsedPages(*c->Data);
        for (std::int32_t id = 0; id < 50; ++id) Insert(cursor, {id, "x", {RandomBytes(5000, id), std::nullopt, TextBytes(100)}});
    }
    TQUVDiskTestCursor cursor(c->Session, "Staff");
    cursor.EmptyTable();
    EXPECT_EQ(usedBefore, UsedPages(*c->Data));
    cursor.OpenTable(nullptr, nullptr, nullptr);
    EXPECT_EQ(0, cursor.GetRecordCount());
    Insert(cursor, {7, "again", {TextBytes(10)}});
    EXPECT_EQ(std::vector<std::int32_t>{7}, Ids(cursor));
}

TEST_F(DiskTables, RenamingMovesTheEntryAndRefusesATakenName) {
    auto c = Connect();
    CreateStaff(c->Session);
    CreateStaff(c->Session, "Other");
    {
        TQUVDiskTestCursor cursor(c->Session, "Staff");
        cursor.OpenTable(nullptr, nullptr, nullptr);
        Insert(cursor, {1, "kept", {}});
    }
    TQUVDiskTestCursor cursor(c->Session, "Staff");
    EXPECT_EQ(QUVRenameToExistingTableCode, EngineErrorCode([&] { cursor.RenameTable("OTHER"); }));
    cursor.RenameTable("People");
    TQUVStringList names;
    c->Session.GetTableNames(names);
    EXPECT_EQ((TQUVStringList{"People", "Other"}), names);
    EXPECT_EQ(30396, EngineErrorCode([&] { TQUVDiskTestCursor(c->Session, "Staff").OpenTable(nullptr, nullptr, nullptr); }));
    cursor.OpenTable(nullptr, nullptr, nullptr);
    EXPECT_EQ(std::vector<std::int32_t>{1}, Ids(cursor));
}

TEST_F(DiskTables, DeletingATableFreesAllItsPages) {
    auto c = Connect();
    const std::int32_t usedBefore = UsedPages(*c->Data);
    CreateStaff(c->Session);
    {
        TQUVDiskTestCursor cursor(c->Session, "Staff");
        cursor.OpenTable(nullptr, nullptr, nullptr);
        for (std::int32_t id = 0; id < 60; ++id) Insert(cursor, {id, "n" + std::to_string(id), {RandomBytes(3000, id), TextBytes(9000)}});
    }
    TQUVDiskTestCursor cursor(c->Session, "Staff");
    cursor.DeleteTable();
    EXPECT_EQ(usedBefore, UsedPages(*c->Data));
    EXPECT_FALSE(c->Session.TableExists("Staff"));
    CreateStaff(c->Session);
    EXPECT_TRUE(c->Session.TableExists("Staff"));
}

TEST_F(DiskTables, AFailedDropLeavesTheTableWhole) {
    std::int32_t mostUpdatedPage;
    {
        auto c = Connect();
        CreateStaff(c->Session);
        TQUVDiskTestCursor cursor(c->Session, "Staff");
        cursor.OpenTable(nullptr, nullptr, nullptr);
        for (std::int32_t id = 0; id < 5; ++id) Insert(cursor, {id, "n", {TextBytes(5000)}});
        mostUpdatedPage = cursor.Table->MostUpdatedFile->FirstPage;
    }
    {
        // The most-updated file's chain points back at itself: the drop meets it last.
        TQUVDiskPageManager pages;
        pages.OpenDatabaseFile(path, {}, {});
        {
            auto page = TQUVPageGuard::Get(pages, 0, mostUpdatedPage, QUVPageTypeTableMostUpdated, true);
            rtl::StoreI32(page->GetBuffer(), QUVPageNextPageOffset, mostUpdatedPage);
            page->Dirty = true;
        }
        pages.CommitSessionPages(0);
    }
    auto c = Connect();
    const std::int32_t usedBefore = UsedPages(*c->Data);
    TQUVDiskTestCursor cursor(c->Session, "Staff");
    EXPECT_EQ(30384, EngineErrorCode([&] { cursor.DeleteTable(); }));
    EXPECT_EQ(usedBefore, UsedPages(*c->Data));
    EXPECT_TRUE(c->Session.TableExists("Staff"));
    cursor.OpenTable(nullptr, nullptr, nullptr);
    EXPECT_EQ(5u, ReadAll(cursor).size());
}

TEST_F(DiskTables, AFailedCreationLeavesNothing) {
    auto c = Connect();
    const auto before = UsedPages(*c->Data);
    TQUVFieldDefs fields;
    TQUVIndexDefs indexes;
    DefineStaff(fields, indexes);
    TQUVConstraintDefs constraints;
    constraints.AddNotNull().TargetName = "ID";
    constraints.GetItem(0).ConstraintType = 1;
    EXPECT_EQ(30040, EngineErrorCode([&] { TQUVDiskTestCursor(c->Session, "Staff").CreateTable(fields, indexes, constraints); }));
    EXPECT_EQ(before, UsedPages(*c->Data));
    EXPECT_FALSE(c->Session.TableExists("Staff"));
    EXPECT_EQ(20128, EngineErrorCode([&] {
                  TQUVDiskTestCursor(c->Session, "Empty").CreateTable(TQUVFieldDefs(), indexes, TQUVConstraintDefs());
              }));
    CreateStaff(c->Session);
    TQUVDiskTestCursor open(c->Session, "Staff");
    open.OpenTable(nullptr, nullptr, nullptr);
    EXPECT_EQ(30395, EngineErrorCode([&] { CreateStaff(c->Session); }));
    EXPECT_EQ(0, open.GetRecordCount());
}

TEST_F(DiskTables, ExclusiveAccessIsRefusedWhileOthersHaveTheTable) {
    TFakeClock clock;
    auto mine = Connect(true), theirs = Connect(true);
    CreateStaff(mine->Session);
    TQUVDiskTestCursor shared(mine->Session, "Staff"), exclusive(mine->Session, "Staff");
    shared.OpenTable(nullptr, nullptr, nullptr);
    exclusive.Exclusive = true;
    EXPECT_EQ(20242, EngineErrorCode([&] { exclusive.OpenTable(nullptr, nullptr, nullptr); }));
    EXPECT_EQ(20242, EngineErrorCode([&] { TQUVDiskTestCursor(mine->Session, "Staff").EmptyTable(); }));
    shared.CloseTable();

    // Another process has it open: no exclusive access, no emptying, renaming or dropping.
    TQUVDiskTestCursor other(theirs->Session, "Staff");
    other.OpenTable(nullptr, nullptr, nullptr);
    EXPECT_EQ(20208, EngineErrorCode([&] { exclusive.OpenTable(nullptr, nullptr, nullptr); }));
    TQUVDiskTestCursor structural(mine->Session, "Staff");
    EXPECT_EQ(20208, EngineErrorCode([&] { structural.EmptyTable(); }));
    EXPECT_EQ(20208, EngineErrorCode([&] { structural.RenameTable("Gone"); }));
    EXPECT_EQ(20208, EngineErrorCode([&] { structural.DeleteTable(); }));
    EXPECT_FALSE(structural.Exclusive) << "a refused change of the table leaves the cursor's access as it was";
    other.CloseTable();

    // Held exclusively here: a second cursor of this process may join, another process may not.
    exclusive.OpenTable(nullptr, nullptr, nullptr);
    TQUVDiskTestCursor joining(mine->Session, "Staff");
    joining.OpenTable(nullptr, nullptr, nullptr);
    EXPECT_EQ(20209, EngineErrorCode([&] { other.OpenTable(nullptr, nullptr, nullptr); }));
    EXPECT_EQ(nullptr, other.Table);
}

TEST_F(DiskTables, OtherProcessesSeeCommittedChangesAndRecordLocks) {
    TFakeClock clock;
    auto a = Connect(true), b = Connect(true);
    CreateStaff(a->Session);
    TQUVDiskTestCursor writer(a->Session, "Staff"), reader(b->Session, "Staff");
    writer.OpenTable(nullptr, nullptr, nullptr);
    reader.OpenTable(nullptr, nullptr, nullptr);
    for (std::int32_t id : {1, 2, 3}) Insert(writer, {id, "v1", {TextBytes(100, id)}});
    EXPECT_EQ(3, reader.GetRecordCount());
    ASSERT_TRUE(Find(writer, 2));
    writer.BeginEdit();
    ASSERT_EQ(0, writer.LastResult);
    SetNote(writer, "v2");
    writer.WriteBlob(FirstBlobField, TextBytes(7000, 9));
    writer.PostRecord(false);
    ASSERT_EQ(0, writer.LastResult);
    ASSERT_TRUE(Find(reader, 2));
    EXPECT_EQ("v2", Note(reader));
    EXPECT_EQ(TextBytes(7000, 9), reader.ReadBlob(FirstBlobField));

    // A record being edited here is locked for the other process until the edit ends.
    ASSERT_TRUE(Find(writer, 3));
    writer.BeginEdit();
    ASSERT_TRUE(Find(reader, 3));
    reader.BeginEdit();
    EXPECT_EQ(QUVResultRecordLocked, reader.LastResult);
    writer.Cancel(false);
    reader.BeginEdit();
    EXPECT_EQ(0, reader.LastResult);
    reader.Cancel(false);

    // A table the other process keeps write-locked is an error to read, not an empty table.
    ASSERT_TRUE(writer.LockTable(QUVLockWrite, QUVLockOneTry));
    reader.SetToBegin();
    EXPECT_EQ(QUVReadRecordTableLockedCode, EngineErrorCode([&] { reader.GetRecord(QUVNavigateNext); }));
    writer.UnlockTable(QUVLockWrite, false);
    EXPECT_EQ(QUVRecordFound, reader.GetRecord(QUVNavigateNext));
}

// The pages of a value read here are cached; the other process replaces the
// value twice, so that the second value takes the pages the first one freed.
// Every read here shows the value as it is stored now.
TEST_F(DiskTables, ABlobReadAgainShowsWhatTheOtherProcessWroteOverItsPages) {
    auto a = Connect(true), b = Connect(true);
    CreateStaff(a->Session);
    TQUVDiskTestCursor writer(a->Session, "Staff"), reader(b->Session, "Staff");
    writer.OpenTable(nullptr, nullptr, nullptr);
    reader.OpenTable(nullptr, nullptr, nullptr);
    const auto values = [](std::uint32_t seed) {
        std::vector<OptionalBytes> v;
        for (std::size_t i = 0; i < BlobAlgorithms.size(); ++i) v.push_back(TextBytes(30000, seed + std::uint32_t(i)));
        return v;
    };
    Insert(writer, {1, "n", values(10)});
    for (std::uint32_t seed : {20u, 30u, 40u}) {
        SCOPED_TRACE("values of seed " + std::to_string(seed));
        const std::vector<TRow> before = ReadAll(reader);
        ASSERT_EQ(1u, before.size());
        ASSERT_TRUE(Find(writer, 1));
        writer.BeginEdit();
        for (std::size_t i = 0; i < BlobAlgorithms.size(); ++i)
            writer.WriteBlob(FirstBlobField + std::int32_t(i), *values(seed)[i]);
        writer.PostRecord(false);
        ASSERT_EQ(0, writer.LastResult);
        const std::vector<TRow> after = ReadAll(reader);
        ASSERT_EQ(1u, after.size());
        EXPECT_EQ(values(seed), after[0].Blobs);
    }
}

// A value read, let go and read again after the other process stored one of
// the same length: the read shows the new bytes, whatever the cipher and
// compression (uncompressed values of one length keep their raw size, so the
// second read may fill the block the first one let go).
TEST_F(DiskTables, AValueOfTheSameLengthStoredByTheOtherProcessIsReadAsStored) {
    for (const TQUVPassword& password : {TQUVPassword{}, TQUVPassword{"pass word", 1}}) {
        SCOPED_TRACE(password.Password.empty() ? "no password" : "encrypted");
        std::filesystem::remove(path);
        Create(password);
        auto a = Connect(true, password), b = Connect(true, password);
        CreateStaff(a->Session);
        TQUVDiskTestCursor writer(a->Session, "Staff"), reader(b->Session, "Staff");
        writer.OpenTable(nullptr, nullptr, nullptr);
        reader.OpenTable(nullptr, nullptr, nullptr);
        Insert(writer, {1, "n", {}});
        for (std::size_t i = 0; i < BlobAlgorithms.size(); ++i) {
            SCOPED_TRACE("compression " + std::to_string(BlobAlgorithms[i]));
            const std::int32_t field = FirstBlobField + std::int32_t(i);
            for (std::uint32_t seed : {1u, 2u, 3u}) {
                const Bytes value = RandomBytes(20000, seed + 10 * std::uint32_t(i));
                ASSERT_TRUE(Find(writer, 1));
                writer.BeginEdit();
                writer.WriteBlob(field, value);
                writer.PostRecord(false);
                ASSERT_EQ(0, writer.LastResult);
                ASSERT_TRUE(Find(reader, 1));
                EXPECT_EQ(value, reader.ReadBlob(field)) << "seed " << seed;
            }
        }
    }
}

// The table list spans pages; the other process renames a table listed
// past its first page, then drops it. An open here sees each change.
TEST_F(DiskTables, ATableListChangedPastItsFirstPageIsSeenAtTheNextOpen) {
    auto a = Connect(true), b = Connect(true);
    TQUVFieldDefs fields;
    TQUVFieldDef& id = fields.AddFieldDef();
    id.Name = "ID";
    id.SetDataType(adtInteger, 0);
    fields.CalculateFieldOffsets();
    const std::int32_t perPage = (4096 - 40) / QUVTableListEntrySize;
    std::string last;
    for (std::int32_t i = 0; i <= perPage + 2; ++i) {
        last = "T" + std::to_string(100 + i);
        TQUVDiskTestCursor(a->Session, last).CreateTable(fields, TQUVIndexDefs(), TQUVConstraintDefs());
    }
    const auto opens = [&](const std::string& name) {
        TQUVDiskTestCursor cursor(b->Session, name);
        return EngineErrorCode([&] { cursor.OpenTable(nullptr, nullptr, nullptr); });
    };
    ASSERT_EQ(0, opens(last));
    TQUVDiskTestCursor(a->Session, last).RenameTable("Renamed");
    EXPECT_EQ(30396, opens(last));
    EXPECT_EQ(0, opens("Renamed"));
    TQUVDiskTestCursor(a->Session, "Renamed").DeleteTable();
    EXPECT_EQ(30396, opens("Renamed"));
    EXPECT_EQ(0, opens("T100"));
}

TEST_F(DiskTables, ATableWhoseCountsDisagreeIsRepairedOnOpen) {
    auto c = Connect();
    CreateStaff(c->Session);
    {
        TQUVDiskTestCursor cursor(c->Session, "Staff");
        cursor.OpenTable(nullptr, nullptr, nullptr);
        for (std::int32_t id = 0; id < 45; ++id) Insert(cursor, {id, "n", {}});
        TQUVEngineLockGuard guard(*cursor.Table->DatabaseData);
        cursor.Table->DiskRecords().RecordCount = 7;
        cursor.Table->SaveMostUpdatedInfo(0);
        c->Data->DiskPageManager()->CommitSessionPages(0);
    }
    TQUVDiskTestCursor plain(c->Session, "Staff");
    plain.OpenTable(nullptr, nullptr, nullptr);
    EXPECT_EQ(7, plain.GetRecordCount());
    plain.CloseTable();
    TQUVDiskTestCursor repairing(c->Session, "Staff");
    repairing.TableDataFlag = 1;
    repairing.OpenTable(nullptr, nullptr, nullptr);
    EXPECT_EQ(45, repairing.GetRecordCount());
    repairing.CloseTable();
    TQUVDiskTestCursor again(c->Session, "Staff");
    again.OpenTable(nullptr, nullptr, nullptr);
    EXPECT_EQ(45, again.GetRecordCount());
}

TEST_F(DiskTables, BatchesAndStreamModes) {
    auto c = Connect();
    CreateStaff(c->Session);
    TQUVDiskTestCursor cursor(c->Session, "Staff");
    cursor.OpenTable(nullptr, nullptr, nullptr);
    Insert(cursor, {1, "n", {TextBytes(500)}});
    auto uncommitted = [&] {
        std::int32_t index;
        TQUVDiskPageManager& pages = *c->Data->DiskPageManager();
        return pages.FindSession(0, index) && pages.Session(index).DirtyPages.GetCount() > 0;
    };
    EXPECT_FALSE(uncommitted());
    cursor.BeginBatch();
    Insert(cursor, {2, "n", {}});
    EXPECT_TRUE(uncommitted());
    cursor.CommitBatch();
    EXPECT_FALSE(uncommitted());

    ASSERT_TRUE(Find(cursor, 1));
    TQUVLocalBLOBStream* fresh = cursor.OpenBlob(false, true, false, QUVBlobOpenWrite, FirstBlobField);
    EXPECT_EQ(0, fresh->Size());
    cursor.CloseBlob(FirstBlobField);
    TQUVLocalBLOBStream* stored = cursor.OpenBlob(false, false, true, QUVBlobOpenRead, FirstBlobField);
    EXPECT_EQ(500, stored->Size());
    EXPECT_EQ(10115, EngineErrorCode([&] { stored->Write("x", 1); }));
    cursor.CloseBlob(FirstBlobField);
}

TEST_F(DiskTables, ReloadingMostUpdatedDataReplacesCountersChangedOnlyInMemory) {
    auto c = Connect();
    TQUVDiskTestCursor cursor(c->Session, "One");
    TQUVDiskTableData& table = OpenTwoRowCounterTable(cursor);
    TQUVDiskRecordManager& records = table.DiskRecords();
    const auto changes = CounterChangesInMemory(table);
    TQUVEngineLockGuard guard(*table.DatabaseData);
    for (const auto& [name, change] : changes) {
        SCOPED_TRACE(name);
        change();
        table.LoadMostUpdatedInfo(0);
        EXPECT_EQ(2, records.RecordCount);
        EXPECT_EQ(2, records.ChangeCounter);
        EXPECT_EQ(std::vector<std::int64_t>{2}, table.FieldManager->AutoincCounters());
    }
}

// Multi-user, under a read lock held across the reads: a record read after
// counters changed only in memory loads the most-updated data again, though
// the read before found it matching.
TEST_F(DiskTables, ReadsUnderAHeldLockReloadCountersChangedOnlyInMemory) {
    auto c = Connect(true);
    TQUVDiskTestCursor cursor(c->Session, "One");
    TQUVDiskTableData& table = OpenTwoRowCounterTable(cursor);
    TQUVDiskRecordManager& records = table.DiskRecords();
    const auto changes = CounterChangesInMemory(table);
    ASSERT_TRUE(cursor.LockTable(QUVLockRead, QUVLockOneTry));
    cursor.SetToBegin();
    ASSERT_EQ(QUVRecordFound, cursor.GetRecord(QUVNavigateNext));
    for (const auto& [name, change] : changes) {
        SCOPED_TRACE(name);
        ASSERT_EQ(QUVRecordFound, cursor.GetRecord(QUVNavigateCurrent));
        {
            TQUVEngineLockGuard guard(*table.DatabaseData);
            change();
        }
        EXPECT_EQ(QUVRecordFound, cursor.GetRecord(QUVNavigateCurrent));
        EXPECT_EQ(2, records.RecordCount);
        EXPECT_EQ(2, records.ChangeCounter);
        EXPECT_EQ(std::vector<std::int64_t>{2}, table.FieldManager->AutoincCounters());
    }
    cursor.UnlockTable(QUVLockRead, false);
}

TEST_F(DiskTables, AnOpenSeesDefinitionsChangedSinceTheLastOpen) {
    enum class TChanger { SameSession, OtherSession, OtherConnection };
    for (TChanger changer : {TChanger::SameSession, TChanger::OtherSession, TChanger::OtherConnection}) {
        SCOPED_TRACE(static_cast<int>(changer));
        const std::string name = "Staff" + std::to_string(static_cast<int>(changer));
        auto a = Connect(true);
        CreateStaff(a->Session, name);
        std::unique_ptr<TConnection> b;
        std::optional<TQUVDiskTestSession> second;
        TQUVDiskTestSession* writer = &a->Session;
        if (changer == TChanger::OtherSession) {
            second.emplace(*a->Data, true);
            second->SetConnected(true);
            writer = &*second;
        } else if (changer == TChanger::OtherConnection) {
            b = Connect(true);
            writer = &b->Session;
        }
        // What an open here finds: the index names and the second field's name.
        auto openHere = [&] {
            TQUVDiskTestCursor reader(a->Session, name);
            reader.OpenTable(nullptr, nullptr, nullptr);
            std::string found;
            for (std::int32_t i = 0; i < reader.IndexDefs.GetCount(); ++i) found += reader.IndexDefs.GetItem(i).Name + " ";
            return found + reader.FieldDefs.GetItem(NoteField).Name;
        };
        EXPECT_EQ("ByNote NOTE", openHere());
        {
            TQUVDiskTestCursor changing(*writer, name);
            changing.OpenTable(nullptr, nullptr, nullptr);
            TQUVIndexDef byId;
            byId.Name = "ById";
            byId.SetColumnsFromLists({"ID"}, {""}, {""});
            changing.AddIndex(byId);
        }
        EXPECT_EQ("ByNote ById NOTE", openHere());
        {
            TQUVDiskTestCursor changing(*writer, name);
            changing.OpenTable(nullptr, nullptr, nullptr);
            changing.Table->RenameField("NOTE", "MEMO");
        }
        EXPECT_EQ("ByNote ById MEMO", openHere());
        // Records written and then emptied away there are seen here.
        auto idsHere = [&] {
            TQUVDiskTestCursor reader(a->Session, name);
            reader.OpenTable(nullptr, nullptr, nullptr);
            return std::pair{reader.GetRecordCount(), Ids(reader)};
        };
        {
            TQUVDiskTestCursor changing(*writer, name);
            changing.OpenTable(nullptr, nullptr, nullptr);
            for (std::int32_t id : {1, 2}) Insert(changing, {id, "n", {}});
        }
        EXPECT_EQ(std::pair(std::int64_t(2), std::vector<std::int32_t>{1, 2}), idsHere());
        TQUVDiskTestCursor(*writer, name).EmptyTable();
        EXPECT_EQ(std::pair(std::int64_t(0), std::vector<std::int32_t>{}), idsHere());
        // A table dropped and created again under its name is read as the new one.
        QUVRemakeWithIntegerFields(*writer, name, {"ID", "CODE"});
        EXPECT_EQ("CODE", openHere());
    }
}

TEST_F(DiskTables, ATableThatClosesLeavesNoEntryInThePagesCache) {
    auto a = Connect(true);
    CreateStaff(a->Session);
    CreateStaff(a->Session, "Other");
    TQUVDiskTablePagesCacheManager& cache = a->Data->DiskPageManager()->TablePagesCache;
    TQUVDiskTestCursor kept(a->Session, "Other");
    kept.OpenTable(nullptr, nullptr, nullptr);
    kept.GetRecordCount();
    std::vector<std::unique_ptr<char[]>> allocations;
    for (int i = 0; i < 20; ++i) {
        TQUVDiskTestCursor reader(a->Session, "Staff");
        reader.OpenTable(nullptr, nullptr, nullptr);
        reader.GetRecordCount();
        EXPECT_EQ(2u, cache.SessionInfo(a->Session.SessionId).Tables.size());
        // Later table objects are not all placed where the last one was.
        allocations.push_back(std::make_unique<char[]>(sizeof(TQUVDiskTableData)));
        if (i % 2 == 0) {
            // A table dropped and made again gets table data of its own.
            reader.CloseTable();
            TQUVDiskTestCursor(a->Session, "Staff").DeleteTable();
            CreateStaff(a->Session);
        }
    }
    // Staff stays idle, with its entry, until its table data goes.
    EXPECT_EQ(2u, cache.SessionInfo(a->Session.SessionId).Tables.size());
    TQUVDiskTestCursor probe(a->Session, "Staff");
    FreeTableDataIfUnused(a->Data->FindOpenTableData(probe));
    EXPECT_EQ(1u, cache.SessionInfo(a->Session.SessionId).Tables.size());
}

TEST_F(DiskTables, IdleTablesAreKeptUpToTheirLimitAndFreedWhenTheDatabaseCloses) {
    auto a = Connect(true);
    const auto tableName = [](std::size_t i) { return "T" + std::to_string(i); };
    for (std::size_t i = 0; i <= QUVMaxIdleTables; ++i) {
        CreateStaff(a->Session, tableName(i));
        TQUVDiskTestCursor(a->Session, tableName(i)).OpenTable(nullptr, nullptr, nullptr);
    }
    const auto idle = [&](std::size_t i) {
        TQUVDiskTestCursor probe(a->Session, tableName(i));
        return a->Data->FindOpenTableData(probe) != nullptr;
    };
    EXPECT_FALSE(idle(0)) << "the one idle longest went";
    for (std::size_t i = 1; i <= QUVMaxIdleTables; ++i) EXPECT_TRUE(idle(i)) << i;
    a->Session.SetConnected(false);
    EXPECT_FALSE(idle(1));
}

// A stream that only reads reads the cached value in place: the value stays
// its own when the record's cache lets go of it, and when the record takes
// another value, until the stream closes.
TEST_F(DiskTables, AReadingStreamKeepsItsValueWhenTheCacheLetsGo) {
    auto c = Connect();
    CreateStaff(c->Session);
    TQUVDiskTestCursor cursor(c->Session, "Staff");
    cursor.OpenTable(nullptr, nullptr, nullptr);
    std::vector<OptionalBytes> values;
    for (std::size_t i = 0; i < BlobAlgorithms.size(); ++i) values.push_back(TextBytes(9000 + 3000 * i, 5 + i));
    Insert(cursor, {1, "n", values});
    ASSERT_TRUE(Find(cursor, 1));
    TQUVDiskBlobManager& blobs = *cursor.Table->BlobManager;
    for (std::size_t i = 0; i < BlobAlgorithms.size(); ++i) {
        SCOPED_TRACE("compression " + std::to_string(BlobAlgorithms[i]));
        const std::int32_t field = FirstBlobField + std::int32_t(i);
        TQUVLocalBLOBStream* stream = cursor.OpenBlob(false, false, true, QUVBlobOpenRead, field);
        ASSERT_NE(nullptr, stream);
        ASSERT_NE(nullptr, blobs.CachedBlob(cursor.CurrentRecord, field));
        Bytes head(100);
        ReadStreamChecked(head.data(), 100, *stream, 10000);
        blobs.ReleaseBlob(cursor.CurrentRecord, field, true);
        ASSERT_EQ(nullptr, blobs.CachedBlob(cursor.CurrentRecord, field));
        // A value set through another path replaces the cached one.
        const Bytes other(50, 0x33);
        blobs.SetBlobData(cursor.CurrentRecord, other.data(), {1, 50, 50}, field);
        Bytes rest(values[i]->size() - 100);
        ReadStreamChecked(rest.data(), std::int32_t(rest.size()), *stream, 10000);
        head.insert(head.end(), rest.begin(), rest.end());
        EXPECT_EQ(*values[i], head);
        EXPECT_EQ(10116, EngineErrorCode([&] { stream->SetSize(10); }));
        cursor.CloseBlob(field);
        blobs.ReleaseBlob(cursor.CurrentRecord, field, true);
    }
    EXPECT_EQ(0, blobs.CachedBlobCount());
}

// Two processes insert in turn at the low end, the high end and the middle of
// the note order, with deletes between the inserts and a transaction rolled
// back, so that the note index splits its pages at every place: both read
// every row once, in note order, and the table's page counts stay right.
TEST_F(DiskTables, InsertsFromTwoProcessesKeepTheIndexCompleteAndInOrder) {
    auto a = Connect(true), b = Connect(true);
    CreateStaff(a->Session);
    TQUVDiskTestCursor ca(a->Session, "Staff"), cb(b->Session, "Staff");
    ca.OpenTable(nullptr, nullptr, nullptr);
    cb.OpenTable(nullptr, nullptr, nullptr);
    std::map<std::string, std::int32_t> expected;  // note -> ID
    std::int32_t nextId = 1;
    const auto note = [](std::int32_t key) {
        char text[16];
        std::snprintf(text, sizeof text, "n%07d", key);
        return std::string(text);
    };
    const auto add = [&](TQUVDiskTestCursor& cursor, std::int32_t key) {
        Insert(cursor, {nextId, note(key), {}});
        expected[note(key)] = nextId++;
    };
    const auto check = [&](TQUVDiskTestCursor& cursor, const std::string& when) {
        std::vector<std::pair<std::string, std::int32_t>> read;
        cursor.SetIndexName("ByNote");
        cursor.SetToBegin();
        while (cursor.GetRecord(QUVNavigateNext) == QUVRecordFound) read.emplace_back(Note(cursor), *cursor.Int(IdField));
        cursor.SetIndexName("");
        EXPECT_EQ(read, (std::vector<std::pair<std::string, std::int32_t>>(expected.begin(), expected.end()))) << when;
        EXPECT_EQ(std::int64_t(expected.size()), cursor.GetRecordCount()) << when;
    };
    for (std::int32_t round = 0; round < 400; ++round) {
        TQUVDiskTestCursor& cursor = round % 2 == 0 ? ca : cb;
        add(cursor, 1000000 - round);                       // below every note so far
        add(cursor, 9000000 + round);                       // above every note so far
        add(cursor, 4000000 + (round * 7919) % 1000000);    // somewhere between
        if (round % 10 == 9) {
            // The other process deletes a middle row and a row at an end.
            TQUVDiskTestCursor& other = round % 2 == 0 ? cb : ca;
            for (const std::string& gone : {note(4000000 + ((round - 5) * 7919) % 1000000), note(1000000 - round + 3)}) {
                ASSERT_TRUE(Find(other, expected.at(gone))) << gone;
                other.DeleteRecord();
                expected.erase(gone);
            }
        }
        if (round % 100 == 50) {
            // Rows inserted and rolled back leave no trace.
            a->Session.StartTransaction();
            for (std::int32_t k = 0; k < 40; ++k) Insert(ca, {100000 + k, note(5000000 + k * 3), {}});
            a->Session.Rollback();
        }
        if (round % 100 == 99) {
            check(ca, "this process, round " + std::to_string(round));
            check(cb, "the other process, round " + std::to_string(round));
        }
    }
    ASSERT_TRUE(ca.LockTable(QUVLockRead, QUVLockOneTry));
    check(ca, "under the read lock");
    {
        const TQUVEngineLockGuard guard(*ca.Table->DatabaseData);
        EXPECT_NO_THROW(ca.Table->DiskRecords().CheckRecordCount(a->Session.SessionId));
    }
    ca.UnlockTable(QUVLockRead, false);
}

// Multi-user: the other process is in the middle of a commit to the table
// (its write lock and the database lock held) and has written part of the
// table's most-updated page, which the file holds torn. An open here of the
// table, idle since an earlier commit, reads that page only once the commit
// has ended: the committed count, never a torn page (a CRC failure when
// encrypted, a wrong size or count when not). An edit lock held here on the
// table does not keep the other process from its write lock, so it changes
// nothing.
TEST_F(DiskTables, AnOpenDoesNotReadTheMostUpdatedDataWhileAnotherProcessCommitsIt) {
    for (int run = 0; run < 4; ++run) {
        auto [a, b, encrypted] = TwoProcessesOnNewFile("torn", run);
        const bool editLock = run >= 2;
        SCOPED_TRACE(encrypted ? "encrypted" : "plain");
        SCOPED_TRACE(editLock ? "an edit lock held" : "no lock held");
        TQUVDiskTestCursor writer(a->Session, "Staff"), reader(b->Session, "Staff");
        writer.OpenTable(nullptr, nullptr, nullptr);
        Insert(writer, {1, "one", {}});
        reader.OpenTable(nullptr, nullptr, nullptr);
        ASSERT_EQ(1, reader.GetRecordCount());
        if (editLock) {
            ASSERT_TRUE(reader.LockTable(QUVLockEdit, QUVLockOneTry));
        }
        reader.CloseTable();
        Insert(writer, {2, "two", {}});

        TTornCommit commit{*a->Data->DiskPageManager(), writer.Table->MostUpdatedFile->FirstPage};
        ASSERT_TRUE(writer.LockTable(QUVLockWrite, QUVLockOneTry));
        ASSERT_TRUE(commit.Begin(false));
        // The commit ends while the open here waits.
        const auto commitEnds = [&] { commit.End(); };
        TFakeClock clock;
        clock.OnSleep = commitEnds;
        const std::string failure = EngineErrorText([&] { reader.OpenTable(nullptr, nullptr, nullptr); });
        commitEnds();
        writer.UnlockTable(QUVLockWrite, false);
        EXPECT_EQ("", failure);
        if (!failure.empty()) continue;
        EXPECT_EQ(2, reader.GetRecordCount());
        EXPECT_EQ((std::vector<std::int32_t>{1, 2}), Ids(reader));
        if (editLock) {
            EXPECT_TRUE(reader.UnlockTable(QUVLockEdit, false));
        }
    }
}

// Multi-user: the other process holds the table exclusively and is in the
// middle of committing a change of its definitions (an index added): the
// database lock held, the table's metadata page rewritten in part, its stamp
// moved on. An open here, the table's first or one of the table idle since
// before that process's last commit, reads the definitions only once the
// commit has ended: never a torn page (a CRC failure when encrypted, damaged
// or wrong definitions when not).
TEST_F(DiskTables, AnOpenDoesNotReadTheDefinitionsWhileAnotherProcessCommitsThem) {
    for (int run = 0; run < 4; ++run) {
        auto [a, b, encrypted] = TwoProcessesOnNewFile("tornmeta", run);
        const bool idle = run >= 2;
        SCOPED_TRACE(encrypted ? "encrypted" : "plain");
        SCOPED_TRACE(idle ? "reopened idle" : "first open");
        TQUVDiskTestCursor writer(a->Session, "Staff"), reader(b->Session, "Staff");
        if (idle) {
            reader.OpenTable(nullptr, nullptr, nullptr);
            reader.CloseTable();
        }
        writer.OpenTable(nullptr, nullptr, nullptr);
        Insert(writer, {1, "one", {}});
        writer.CloseTable();
        // This process learns the file's page count: a read beyond it would
        // wait for the database lock on its own.
        CreateStaff(a->Session, "Other");
        {
            TQUVDiskTestCursor other(b->Session, "Other");
            other.OpenTable(nullptr, nullptr, nullptr);
            other.CloseTable();
        }
        writer.Exclusive = true;
        writer.OpenTable(nullptr, nullptr, nullptr);

        TTornCommit commit{*a->Data->DiskPageManager(), writer.Table->MetadataFile->FirstPage};
        ASSERT_TRUE(commit.Begin(true));
        // The commit ends and the other process lets the table go while the open here waits.
        const auto commitEnds = [&] {
            if (commit.End()) writer.CloseTable();
        };
        TFakeClock clock;
        clock.OnSleep = commitEnds;
        const std::string failure = EngineErrorText([&] { reader.OpenTable(nullptr, nullptr, nullptr); });
        commitEnds();
        EXPECT_EQ("", failure);
        if (!failure.empty()) continue;
        EXPECT_EQ(1, reader.GetRecordCount());
        EXPECT_EQ((std::vector<std::int32_t>{1}), Ids(reader));
        reader.CloseTable();
    }
}

// Multi-user: the other process is in the middle of committing a change of
// the table list (a table created, dropped or renamed): the database lock
// held, the list's page rewritten in part, its stamp moved on. The table
// names, and whether the list holds a table, are read here once the commit
// has ended, never from a torn page.
TEST_F(DiskTables, TheTableListIsNotReadWhileAnotherProcessCommitsIt) {
    for (int run = 0; run < 4; ++run) {
        auto [a, b, encrypted] = TwoProcessesOnNewFile("tornlist", run);
        const bool names = run < 2;
        SCOPED_TRACE(encrypted ? "encrypted" : "plain");
        SCOPED_TRACE(names ? "the names" : "whether one is listed");
        TQUVStringList listed;
        b->Data->GetTableNames(listed);
        ASSERT_EQ(TQUVStringList{"Staff"}, listed);

        TTornCommit commit{*a->Data->DiskPageManager(), a->Data->TableListFile->File->FirstPage};
        ASSERT_TRUE(commit.Begin(true));
        const auto commitEnds = [&] { commit.End(); };
        TFakeClock clock;
        clock.OnSleep = commitEnds;
        bool staffListed = false;
        listed.clear();
        const std::string failure = EngineErrorText([&] {
            if (names)
                b->Data->GetTableNames(listed);
            else
                staffListed = b->Data->ListsTable("Staff");
        });
        commitEnds();
        EXPECT_EQ("", failure);
        if (names)
            EXPECT_EQ(TQUVStringList{"Staff"}, listed);
        else
            EXPECT_TRUE(staffListed);
    }
}

// Multi-user: a transaction's lock on a table bars every other process's
// write lock, so no commit of the table runs while the session holds it. A
// row inserted in the transaction reads the table's counters without the
// database lock, which another process holds meanwhile (each row of a long
// transaction would otherwise take it and let it go).
TEST_F(DiskTables, InsertsInATransactionReadTheCountersWithoutWaitingForTheDatabaseLock) {
    Create();
    auto a = Connect(true), b = Connect(true);
    CreateStaff(a->Session);
    TQUVDiskTestCursor other(a->Session, "Staff"), cursor(b->Session, "Staff");
    other.OpenTable(nullptr, nullptr, nullptr);
    cursor.OpenTable(nullptr, nullptr, nullptr);
    b->Session.StartTransaction();
    Insert(cursor, {1, "one", {}});
    TQUVDiskPageManager& pages = *a->Data->DiskPageManager();
    ASSERT_TRUE(pages.LockDatabase());
    int waits = 0;
    TFakeClock clock;
    clock.OnSleep = [&] {
        if (waits++ == 0) pages.UnlockDatabase();
    };
    Insert(cursor, {2, "two", {}});
    if (waits == 0) pages.UnlockDatabase();
    EXPECT_EQ(0, waits);
    b->Session.Commit(false);
    EXPECT_EQ((std::vector<std::int32_t>{1, 2}), Ids(other));
}

} // namespace
