/*
 * Exercises TQUVDiskDatabaseData on real files: session connection and slots, transactions, table
 * entries and the identity of the file. The fixture creates an empty database in a temporary
 * directory, and each test builds its data objects on that path, attaches sessions to them and
 * works on through cursors. Several sessions on one data object share its page manager; two data
 * objects on one path behave like two processes. Sessions refer to their data object, so it is
 * declared before them and outlives them. Failures are checked by their native error number.
 */
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <iterator>
#include <memory>
#include <string>
#include <vector>

#include "EngineError.h"
#include "TestBytes.h"
#include "FakeClock.h"
#include "QUVDatabaseData.h"
#include "QUVDiskDatabaseData.h"
#include "QUVDiskPageManager.h"
#include "QUVDiskTestCursor.h"
#include "QUVInternalFiles.h"
#include "QUVSystemFiles.h"
#include "QUVTableLockManager.h"
#include "TempDir.h"

namespace {

// Sets the file name and leaves the file alone. It is created by CreateDatabase or opened when a
// session connects, so a test can still set ReadOnly in between.
std::unique_ptr<TQUVDiskDatabaseData> NewData(const std::string& path) {
    auto data = std::make_unique<TQUVDiskDatabaseData>();
    data->DatabaseFileName = path;
    return data;
}

// The offsets are calculated last because they depend on the fields already added. The field
// becomes number 0, the one Insert fills and the tests read with Int(0).
void IdField(TQUVFieldDefs& fields) {
    TQUVFieldDef& f = fields.AddFieldDef();
    f.Name = "ID";
    f.SetDataType(adtInteger, 0);
    fields.CalculateFieldOffsets();
}

class DiskDatabase : public ::testing::Test {
protected:
    // The temporary data object is gone at the end of this statement, so a test starts with a file
    // that no data object of the fixture still uses.
    DiskDatabase() { NewData(path)->CreateDatabase(); }

    void CreateTable(TQUVDiskTestSession& session, const std::string& name = "T") {
        TQUVFieldDefs fields;
        IdField(fields);
        TQUVDiskTestCursor(session, name).CreateTable(fields, TQUVIndexDefs(), TQUVConstraintDefs());
    }
    // Adds one row through the cursor's insert state. The ASSERT leaves this helper alone when it
    // fails; the calling test carries on, with the failure recorded.
    void Insert(TQUVDiskTestCursor& cursor, std::int32_t id) {
        cursor.BeginInsert();
        cursor.SetInt(0, id);
        cursor.PostRecord(true);
        ASSERT_EQ(0, cursor.LastResult);
    }

    // Must stay declared before path, whose initializer calls dir.Path; members are initialized in
    // the order of their declaration.
    TTempDir dir;
    std::string path = dir.Path("db.quv");
};

TEST_F(DiskDatabase, ANewFileHasItsSystemFilesAndNoTables) {
    auto data = NewData(path);
    TQUVDiskTestSession session(*data);
    session.SetConnected(true);
    EXPECT_EQ(0, session.SessionId);
    ASSERT_TRUE(data->SystemDirectory);
    EXPECT_EQ(QUVSystemDirectoryPageNo, data->SystemDirectory->File.FirstPage);
    ASSERT_EQ(2u, data->SystemDirectory->Entries.size());
    EXPECT_EQ(QUVActiveSessionsEntryKind, data->SystemDirectory->Entries[0].Kind);
    EXPECT_EQ(QUVTableListEntryKind, data->SystemDirectory->Entries[1].Kind);
    EXPECT_EQ(500, data->MaxSessionCount);
    // Starts with an entry so that an empty result proves the list is replaced, not added to.
    TQUVStringList names{"stale"};
    data->GetTableNames(names);
    EXPECT_TRUE(names.empty());
    EXPECT_EQ(0, data->GetDatabaseFlag());
    EXPECT_FALSE(data->IsEncrypted());
    session.SetConnected(false);
    // The page manager lives as long as a session is connected, and the last one to leave takes it
    // along.
    EXPECT_EQ(nullptr, data->DiskPageManager());
}

TEST_F(DiskDatabase, SessionsShareOneDataAndOneMode) {
    auto data = NewData(path);
    // The third session asks for multi-user access while the first two open the data for a single
    // user. One data object has one mode, so the odd session is refused and the session count
    // stays at 2.
    TQUVDiskTestSession first(*data), second(*data), other(*data, true);
    first.SetConnected(true);
    second.SetConnected(true);
    EXPECT_EQ(2u, data->Sessions.size());
    EXPECT_FALSE(data->ReadOnly);
    EXPECT_EQ(20235, EngineErrorCode([&] { other.SetConnected(true); }));
    EXPECT_EQ(2u, data->Sessions.size());
    first.SetConnected(false);
    // One of two sessions has left, so the file has to stay open for the other.
    EXPECT_NE(nullptr, data->DiskPageManager());
    second.SetConnected(false);
    EXPECT_EQ(nullptr, data->DiskPageManager());
}

TEST_F(DiskDatabase, ASecondSingleUserOpenerWorksReadOnly) {
    // Two database data objects on one file hold separate handles, as two processes do.
    auto mine = NewData(path), theirs = NewData(path);
    TQUVDiskTestSession a(*mine), b(*theirs);
    a.SetConnected(true);
    b.SetConnected(true);
    EXPECT_FALSE(mine->ReadOnly);
    EXPECT_TRUE(theirs->ReadOnly);
    // Ids are not shared out over the file here: the read-only opener gets 0 although another data
    // object has the file open. The multi-user test below expects distinct ids instead.
    EXPECT_EQ(0, b.SessionId);
    b.SetConnected(false);
    a.SetConnected(false);
    // With the first gone, the next opener has the file to itself.
    auto next = NewData(path);
    TQUVDiskTestSession c(*next);
    c.SetConnected(true);
    EXPECT_FALSE(next->ReadOnly);
}

TEST_F(DiskDatabase, MultiUserSessionsTakeSlotsOfTheFile) {
    auto mine = NewData(path), theirs = NewData(path);
    TQUVDiskTestSession a(*mine, true), b(*mine, true), c(*theirs, true);
    // The order of connection fixes the ids expected below. The slots are counted over the file,
    // not per data object, so c gets 2 after a and b took 0 and 1 through the other one.
    for (TQUVDiskTestSession* s : {&a, &b, &c}) s->SetConnected(true);
    EXPECT_EQ(0, a.SessionId);
    EXPECT_EQ(1, b.SessionId);
    EXPECT_EQ(2, c.SessionId);
    EXPECT_TRUE(mine->MultiUser);
    a.SetConnected(false);
    // Slot 0, given up by a, is the lowest free one and is used again, even though this session
    // belongs to the other data object.
    TQUVDiskTestSession d(*theirs, true);
    d.SetConnected(true);
    EXPECT_EQ(0, d.SessionId);
}

// Openers that may only read take read locks, which they could hold on one
// byte together: each passes over the slots others hold, and a writer
// connects beside them.
TEST_F(DiskDatabase, ReadOnlyMultiUserOpenersTakeASlotEachBesideWriters) {
    auto first = NewData(path), second = NewData(path), writer = NewData(path);
    // Has to be set before the sessions connect, since connecting opens the file in the mode asked
    // for.
    first->ReadOnly = second->ReadOnly = true;
    TQUVDiskTestSession a(*first, true), b(*second, true), c(*writer, true);
    for (TQUVDiskTestSession* s : {&a, &b, &c}) s->SetConnected(true);
    EXPECT_TRUE(first->ReadOnly && first->MultiUser);
    EXPECT_EQ(0, a.SessionId);
    EXPECT_EQ(1, b.SessionId);
    EXPECT_EQ(2, c.SessionId);
    EXPECT_FALSE(writer->ReadOnly);
}

// Row 1 is inserted outside a transaction and stays. Row 2 is inserted inside one that is still
// open when the session disconnects, so the next session must count 1 row and find id 1 followed
// by the end.
TEST_F(DiskDatabase, TheLastSessionLeavingRollsItsTransactionBack) {
    auto data = NewData(path);
    {
        TQUVDiskTestSession session(*data);
        session.SetConnected(true);
        CreateTable(session);
        TQUVDiskTestCursor cursor(session, "T");
        cursor.OpenTable(nullptr, nullptr, nullptr);
        Insert(cursor, 1);
        session.StartTransaction();
        Insert(cursor, 2);
        cursor.CloseTable();
        session.SetConnected(false);
        EXPECT_FALSE(session.InTransaction);
    }
    TQUVDiskTestSession session(*data);
    session.SetConnected(true);
    TQUVDiskTestCursor cursor(session, "T");
    cursor.OpenTable(nullptr, nullptr, nullptr);
    EXPECT_EQ(1, cursor.GetRecordCount());
    cursor.SetToBegin();
    ASSERT_EQ(QUVRecordFound, cursor.GetRecord(QUVNavigateNext));
    EXPECT_EQ(1, cursor.Int(0));
    EXPECT_EQ(QUVRecordAfterLast, cursor.GetRecord(QUVNavigateNext));
}

TEST_F(DiskDatabase, ACommitThatCannotLockAChangedTableWritesNothing) {
    // Takes the place of the real clock while the refused commit below retries its lock.
    TFakeClock clock;
    auto mine = NewData(path), theirs = NewData(path);
    TQUVDiskTestSession a(*mine, true), b(*theirs, true);
    a.SetConnected(true);
    b.SetConnected(true);
    CreateTable(a);
    TQUVDiskTestCursor writer(a, "T"), reader(b, "T");
    writer.OpenTable(nullptr, nullptr, nullptr);
    reader.OpenTable(nullptr, nullptr, nullptr);
    a.StartTransaction();
    Insert(writer, 1);
    // A read lock held through the other data object is what keeps the commit from locking the
    // table.
    ASSERT_TRUE(reader.LockTable(QUVLockRead, QUVLockOneTry));
    // Read after the insert, because taking a new page may already mark it in the file. The
    // comparison is then about the commit's own writes.
    const auto before = ReadFileBytes(path);
    EXPECT_EQ(20233, EngineErrorCode([&] { a.Commit(false); }));
    EXPECT_EQ(before, ReadFileBytes(path));
    // With the lock gone the same transaction commits, which shows that the refused attempt kept
    // the inserted row.
    reader.UnlockTable(QUVLockRead, false);
    a.Commit(false);
    EXPECT_EQ(1, reader.GetRecordCount());
}

TEST_F(DiskDatabase, TableEntriesAndTheirErrors) {
    auto data = NewData(path);
    std::int32_t id, locks, mostUpdated, metadata;
    // No table exists and no session is connected yet. Finding, deleting and renaming each report
    // a missing table with a number of their own.
    EXPECT_EQ(20129, EngineErrorCode([&] { data->FindTableEntry("T", id, locks, mostUpdated, metadata); }));
    EXPECT_EQ(20130, EngineErrorCode([&] { data->DeleteTableEntry("T"); }));
    EXPECT_EQ(20131, EngineErrorCode([&] { data->RenameTableEntry("T", "U"); }));
    TQUVDiskTestSession session(*data);
    session.SetConnected(true);
    data->AddTableEntry(7, "Staff", 10, 11, 12);
    data->AddTableEntry(8, "Notes", 13, 14, 15);
    // Names are matched without regard to case: "STAFF" finds "Staff", and adding "notes" below
    // collides with "Notes".
    data->FindTableEntry("STAFF", id, locks, mostUpdated, metadata);
    EXPECT_EQ(7, id);
    EXPECT_EQ(10, locks);
    EXPECT_EQ(11, mostUpdated);
    EXPECT_EQ(12, metadata);
    EXPECT_EQ(30395, EngineErrorCode([&] { data->AddTableEntry(9, "notes", 1, 2, 3); }));
    // Renaming onto another table's name would hide that table.
    EXPECT_EQ(QUVRenameToExistingTableCode, EngineErrorCode([&] { data->RenameTableEntry("Staff", "NOTES"); }));
    // A change of case alone is allowed, so the check for an existing name must not count the
    // entry being renamed.
    data->RenameTableEntry("Staff", "STAFF");
    data->DeleteTableEntry("notes");
    TQUVStringList names;
    data->GetTableNames(names);
    EXPECT_EQ(TQUVStringList{"STAFF"}, names);
}

TEST_F(DiskDatabase, TheTableListIsReadAgainBeforeUse) {
    auto mine = NewData(path), theirs = NewData(path);
    TQUVDiskTestSession a(*mine, true), b(*theirs, true);
    a.SetConnected(true);
    b.SetConnected(true);
    CreateTable(a, "First");
    CreateTable(b, "Second");
    TQUVStringList names;
    // This data object added "First" itself, but "Second" came through the other one. It appears
    // only if the list is read from the file again.
    mine->GetTableNames(names);
    EXPECT_EQ((TQUVStringList{"First", "Second"}), names);
    TQUVDiskTestCursor cursor(a, "Second");
    cursor.OpenTable(nullptr, nullptr, nullptr);
    EXPECT_EQ(0, cursor.GetRecordCount());
}

TEST_F(DiskDatabase, IdentityIsTheFileNotItsName) {
    auto data = NewData(path);
    std::filesystem::create_directory(dir.Path("sub"));
    // A hard link is a second name for the same file, so path comparison alone would miss it.
    // "DB.QUV" below is the reverse case, a similar name with no such file on a file system that
    // tells case apart.
    std::filesystem::create_hard_link(path, dir.Path("sub/link.quv"));
    EXPECT_TRUE(data->IsDatabaseFile(dir.Path("sub/../db.quv")));
    EXPECT_TRUE(data->IsDatabaseFile(dir.Path("sub/link.quv")));
    EXPECT_FALSE(data->IsDatabaseFile(dir.Path("DB.QUV")));
    EXPECT_FALSE(data->IsDatabaseFile(dir.Path("other.quv")));
    // QUVFindDiskDatabaseData searches this list, so the object has to be in it before the
    // lookups.
    QUVDatabaseDataList().Add(data.get());
    EXPECT_EQ(data.get(), QUVFindDiskDatabaseData(dir.Path("sub/link.quv")));
    EXPECT_EQ(nullptr, QUVFindDiskDatabaseData(dir.Path("other.quv")));
    // A file not created yet matches by its path.
    auto planned = NewData(dir.Path("new.quv"));
    EXPECT_TRUE(planned->IsDatabaseFile(dir.Path("sub/../new.quv")));
}

TEST_F(DiskDatabase, FreeIfUnusedWaitsForTheLastSession) {
    // Made with plain new because FreeIfUnused deletes the object when it returns true; a smart
    // pointer would delete it again. The inner block ends the session first, and data must not be
    // touched after the last call.
    auto* data = new TQUVDiskDatabaseData();
    data->DatabaseFileName = path;
    {
        TQUVDiskTestSession session(*data);
        session.SetConnected(true);
        EXPECT_FALSE(data->FreeIfUnused());
    }
    EXPECT_TRUE(data->FreeIfUnused());
}

} // namespace
