/*
 * Tests the small system files kept inside a database file: the list of tables, the slots of
 * active sessions, and the table and record locks. The fixture creates a database in a temporary
 * directory and opens it in one page manager. Tests that need a second process open the same path
 * in another manager, and so see what is really stored and locked in the file. A file is created
 * and committed first, and is then opened by the number of its first page, which is how both sides
 * reach the same one.
 */
#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <vector>

#include "EngineError.h"
#include "FileFaults.h"
#include "LittleEndian.h"
#include "QUVDiskPageManager.h"
#include "QUVSystemFiles.h"
#include "QUVTableLockManager.h"
#include "TempDir.h"
#include "TestDatabase.h"

namespace {

class SystemFiles : public ::testing::Test {
protected:
    void SetUp() override {
        CreateTestDatabase(path);
        Open(m);
    }
    void Open(TQUVDiskPageManager& manager, bool multiUser = true) { OpenTestDatabase(manager, path, multiUser); }
    // Creates the file and commits it, so that it can also be found through another manager. The
    // object used for this is dropped; callers open their own with the page returned.
    std::int32_t NewSessionsFile(std::int32_t slots) {
        TQUVActiveSessionsFile f(&m);
        const std::int32_t first = f.CreateFile(slots);
        m.CommitSessionPages(QUVDirectSessionId);
        return first;
    }
    std::int32_t NewLocksFile(std::int32_t slots) {
        TQUVTableLocksFile f(&m);
        const std::int32_t first = f.CreateFile(slots);
        m.CommitSessionPages(QUVDirectSessionId);
        return first;
    }

    // A locks file of four slots opened here and through another handle, as another process would.
    void OpenLocksTwice() {
        const std::int32_t first = NewLocksFile(4);
        here.Open(first);
        Open(other);
        there.Open(first);
    }

    // The order matters: the path needs the directory, and the lock files need their managers.
    // Destruction runs the other way round, so the lock files go first and the directory last,
    // after the managers on its file.
    TTempDir dir;
    std::string path = dir.Path("db.quv");
    TQUVDiskPageManager m;
    TQUVDiskPageManager other;
    TQUVTableLocksFile here{&m}, there{&other};
};

// --- table list ---

TEST(TableListEntry, StoredFormIsTwoHundredSeventyTwoBytes) {
    TQUVTableListEntry e{"Staff", 7, 10, 11, 12};
    // Filled with 0xEE, while the expected bytes are 0 wherever nothing is stored. Store must
    // therefore clear the space behind the name too.
    std::vector<std::uint8_t> bytes(QUVTableListEntrySize, 0xEE);
    e.Store(bytes.data());
    std::vector<std::uint8_t> expected(QUVTableListEntrySize, 0);
    expected[0] = 5;
    std::copy_n("Staff", 5, expected.begin() + 1);
    // The length byte and 255 characters take bytes 0 to 255, so the numbers start at 256. Four of
    // them at 4 bytes each end at 272.
    for (auto [offset, value] : {std::pair{256, 7}, {260, 10}, {264, 11}, {268, 12}})
        rtl::StoreI32(expected.data(), static_cast<std::size_t>(offset), value);
    EXPECT_EQ(expected, bytes);
    const TQUVTableListEntry back = TQUVTableListEntry::Load(bytes.data());
    EXPECT_EQ("Staff", back.Name);
    EXPECT_EQ(7, back.TableId);
    EXPECT_EQ(10, back.MetadataPage);
    EXPECT_EQ(11, back.MostUpdatedPage);
    EXPECT_EQ(12, back.LocksPage);

    // A name longer than 255 characters keeps its first 255.
    const std::string longName(255, 'a');
    // 260 characters go in. The length stands in a single byte, so 255 is the most it can tell.
    TQUVTableListEntry{longName + "bcdef", 1, 2, 3, 4}.Store(bytes.data());
    EXPECT_EQ(255, bytes[0]);
    EXPECT_EQ(longName, TQUVTableListEntry::Load(bytes.data()).Name);
}

TEST_F(SystemFiles, TheTableListFindsTablesIgnoringCaseAndKeepsTheirOrder) {
    TQUVTableListFile list(&m);
    const std::int32_t first = list.CreateFile();
    // Creating the file does not open it, and opening it a second time is an error.
    EXPECT_FALSE(list.IsOpen());
    list.Open(first);
    EXPECT_EQ(30393, EngineErrorCode([&] { list.Open(first); }));

    const std::string longName(300, 'x');
    list.AddTable(1, "STAFF", 101, 102, 103);
    list.AddTable(2, "Reminders", 201, 202, 203);
    list.AddTable(3, longName, 301, 302, 303);
    list.AddTable(4, "Install", 401, 402, 403);
    EXPECT_EQ(0, list.IndexOfTable("staff"));
    EXPECT_TRUE(list.TableExists("reMINders"));
    // The check ignores case, and the message gives the name as the caller wrote it, not the
    // stored "STAFF".
    EXPECT_EQ("Cannot create table. Table 'Staff' already exists - Native error: 30395",
              CatchEngineError([&] { list.AddTable(9, "Staff", 0, 0, 0); }).Message);

    // FindTable fills its results in the order AddTable takes them: id, locks, most updated,
    // metadata. The stored entry has the last three in reverse, so mixing them up would still
    // compile.
    std::int32_t id, locks, mostUpdated, metadata;
    list.FindTable("staff", id, locks, mostUpdated, metadata);
    EXPECT_EQ((std::vector<std::int32_t>{1, 101, 102, 103}), (std::vector<std::int32_t>{id, locks, mostUpdated, metadata}));
    // The stored name was cut: the full name no longer finds it.
    EXPECT_EQ(30396, EngineErrorCode([&] { list.FindTable(longName, id, locks, mostUpdated, metadata); }));
    list.FindTable(longName.substr(0, 255), id, locks, mostUpdated, metadata);
    EXPECT_EQ(3, id);

    // Deleting the first entry keeps the order of the others, and the renamed table keeps its
    // place, its id and its pages.
    list.DeleteTable("STAFF");
    list.RenameTable("install", "Installed");
    EXPECT_EQ("Table 'Staff' not exists. - Native error: 30405",
              CatchEngineError([&] { list.DeleteTable("Staff"); }).Message);
    EXPECT_EQ(30397, EngineErrorCode([&] { list.RenameTable("Staff", "X"); }));
    // Save puts the list into its file and the commit stores the pages, so that the second
    // manager, opened next, reads the changed list.
    list.Save();
    m.CommitSessionPages(QUVDirectSessionId);

    Open(other);
    TQUVTableListFile again(&other);
    again.Open(first);
    // Filled beforehand to show that GetTableNames replaces what the vector holds instead of
    // adding to it.
    std::vector<std::string> names{"stale"};
    again.GetTableNames(names);
    EXPECT_EQ((std::vector<std::string>{"Reminders", longName.substr(0, 255), "Installed"}), names);
    // Three entries of 272 bytes, 816 in all: the file has no room left over from the deleted
    // fourth.
    EXPECT_EQ(2 * QUVTableListEntrySize + QUVTableListEntrySize, again.File->GetOriginalSize(QUVDirectSessionId));
    again.FindTable("INSTALLED", id, locks, mostUpdated, metadata);
    EXPECT_EQ((std::vector<std::int32_t>{4, 401, 402, 403}), (std::vector<std::int32_t>{id, locks, mostUpdated, metadata}));
}

// --- active sessions ---

TEST_F(SystemFiles, SessionsTakeTheFirstFreeSlot) {
    const std::int32_t first = NewSessionsFile(3);
    TQUVActiveSessionsFile sessions(&m);
    sessions.Open(first);
    EXPECT_EQ(3, sessions.SlotCount());
    EXPECT_EQ(0, sessions.ConnectSession());
    EXPECT_EQ(1, sessions.ConnectSession());

    Open(other);
    TQUVActiveSessionsFile elsewhere(&other);
    elsewhere.Open(first);
    // Slots 0 and 1 are seen as taken through the other manager, so this session gets 2, the last
    // of three, and the next one is refused.
    EXPECT_EQ(2, elsewhere.ConnectSession());
    EXPECT_EQ("Cannot connect session. Maximum connections quantity exceeded or database is open in single-user "
              "mode - Native error: 20094",
              CatchEngineError([&] { sessions.ConnectSession(); }).Message);
    EXPECT_EQ(20095, EngineErrorCode([&] { elsewhere.DisconnectSession(0); })) << "a slot of another process";

    // Slot 0 is free again while 1 and 2 are still held, so the next session takes the gap.
    sessions.DisconnectSession(0);
    EXPECT_EQ(0, elsewhere.ConnectSession());
    // The file lock is free again after every step.
    EXPECT_FALSE(m.IsPageByteLocked(first, 0));
}

TEST_F(SystemFiles, SingleUserOpenersTakeEverySlotOrNone) {
    const std::int32_t first = NewSessionsFile(4);
    TQUVActiveSessionsFile sessions(&m);
    sessions.Open(first);

    TQUVDiskPageManager single;
    Open(single, false);
    TQUVActiveSessionsFile alone(&single);
    alone.Open(first);
    EXPECT_EQ(0, alone.ConnectSession()) << "single-user sessions take no slot";

    const std::int32_t slot = sessions.ConnectSession();
    // One slot held by someone else is enough to refuse them all. The connect further down shows
    // the reverse: with every slot taken, an ordinary session gets the same error as at the
    // maximum.
    EXPECT_FALSE(alone.TryLockAllSlots());
    sessions.DisconnectSession(slot);
    EXPECT_TRUE(alone.TryLockAllSlots());
    EXPECT_EQ(20094, EngineErrorCode([&] { sessions.ConnectSession(); }));
    alone.ReleaseAllSlots();
    EXPECT_EQ(0, sessions.ConnectSession());
}

// --- table locks ---

TEST_F(SystemFiles, LockPositionsAndRecordIdsOfFiveHundredSlots) {
    TQUVTableLocksFile locks(&m);
    const std::int32_t first = locks.CreateFile(500);
    EXPECT_EQ(first, locks.GetFirstPage());
    m.CommitSessionPages(QUVDirectSessionId);
    locks.Open(first);
    EXPECT_EQ(500, locks.SlotCount());

    // The same file seen byte by byte through another handle.
    Open(other);
    TQUVInternalDBDirectAccessFile raw(&other, QUVPageTypeTableLocks);
    raw.Open(first);
    // 500 slots at 12 bytes each.
    EXPECT_EQ(6000, raw.GetSize());

    ASSERT_TRUE(locks.SetTableLockByte(3, QUVLockRead));
    // Positions depend on the slot count: the read lock of slot 3 is at 500 + 3, and the record
    // lock of slot 7 at 2500 + 7.
    EXPECT_TRUE(raw.IsByteLocked(503));
    ASSERT_TRUE(locks.SetRecordLock(7, {0x01020304, 0x0506}));
    EXPECT_TRUE(raw.IsByteLocked(2507));
    // The region runs from 504 to 2506, everything between the two locked bytes, so no other
    // position was touched.
    EXPECT_FALSE(raw.IsRegionLocked(504, 2003));
    std::uint8_t id[6];
    // Record ids take 6 bytes a slot from 3000 on, so slot 7 is at 3000 + 7 * 6 = 3042. Both parts
    // are stored with the low byte first: 0x01020304 as 4, 3, 2, 1 and 0x0506 as 6, 5.
    raw.DirectReadBuffer(id, 6, 3042);
    EXPECT_EQ((std::vector<std::uint8_t>{4, 3, 2, 1, 6, 5}), std::vector<std::uint8_t>(id, id + 6));

    EXPECT_FALSE(locks.SetTableLockByte(3, QUVLockRead)) << "held already";
    EXPECT_FALSE(locks.SetTableLockByte(3, QUVLockExclusive)) << "the exclusive lock has no position";
    EXPECT_EQ("Cannot set table lock. Try to repair database or to increase number of allowed connections - "
              "Native error: 20200",
              CatchEngineError([&] { locks.SetTableLockByte(500, QUVLockOpen); }).Message);
    EXPECT_TRUE(locks.ClearTableLockByte(3, QUVLockRead));
    EXPECT_TRUE(locks.ClearRecordLock(7));
    EXPECT_FALSE(raw.IsRegionLocked(0, 6000));

    // A table made for fewer connections refuses the slots beyond them.
    TQUVTableLocksFile small(&m);
    const std::int32_t smallFirst = small.CreateFile(10);
    m.CommitSessionPages(QUVDirectSessionId);
    small.Open(smallFirst);
    EXPECT_EQ(10, small.SlotCount());
    EXPECT_EQ(20200, EngineErrorCode([&] { small.SetTableLockByte(10, QUVLockOpen); }));
}

TEST_F(SystemFiles, OtherSlotsHoldingIncompatibleTypesRefuseALock) {
    OpenLocksTwice();

    // Goes through the held types 0 to 5 and sets each against every type that can be wanted. The
    // exclusive type is not among the held ones, because it has no position in the file. Each lock
    // is cleared at the end of its round, so that it does not affect the next.
    for (std::uint8_t held = 0; held < 6; ++held) {
        ASSERT_TRUE(there.SetTableLockByte(2, held));
        EXPECT_TRUE(here.OtherSessionHolds(0, held));
        EXPECT_FALSE(here.OtherSessionHolds(2, held)) << "a slot's own lock";
        // The expected answer comes from the compatibility function itself, so this checks that
        // the file applies it to locks of another slot.
        for (std::uint8_t wanted = 0; wanted < QUVLockTypeCount; ++wanted) {
            EXPECT_EQ(QUVLocksCompatible(wanted, held) != 0, here.CanSetTableLock(0, wanted, false))
                << int(wanted) << " against " << int(held);
        }
        EXPECT_EQ(held != QUVLockTransaction && held != QUVLockWrite, here.CanSetTableLock(0, QUVLockTransaction, true))
            << "edit locks do not hold back a transaction that asks so";
        ASSERT_TRUE(there.ClearTableLockByte(2, held));
    }
    EXPECT_FALSE(here.OtherSessionHolds(0, QUVLockExclusive));
}

TEST_F(SystemFiles, RecordLocksOfOtherSlotsAreFoundByRecordId) {
    OpenLocksTwice();

    ASSERT_TRUE(there.SetRecordLock(3, {12, 4}));
    EXPECT_TRUE(here.IsRecordLockedByOther(0, {12, 4}));
    // Both parts of the record id count: the same first part with another second part is a
    // different record.
    EXPECT_FALSE(here.IsRecordLockedByOther(0, {12, 5}));
    EXPECT_FALSE(here.IsRecordLockedByOther(3, {12, 4})) << "its own record";
    ASSERT_TRUE(there.ClearRecordLock(3));
    EXPECT_FALSE(here.IsRecordLockedByOther(0, {12, 4})) << "the id left behind no longer counts";
}

// A record lock whose record id cannot be written is not taken: the write's
// error passes on and the lock position is free again, so the session can
// try again once the file takes writes.
TEST_F(SystemFiles, ARecordLockThatCannotBeWrittenIsNotKept) {
    OpenLocksTwice();
    {
        // The fault lasts only to the end of this block, so the second attempt below writes to a
        // working file.
        TFileFault fault(1);
        TFileIOScope scope(fault);
        EXPECT_EQ(TQUVErrorKind::IO, CatchEngineError([&] { here.SetRecordLock(1, {12, 4}); }).Kind());
    }
    // Asked through the other manager, which would see a lock position that was still held.
    EXPECT_FALSE(there.IsRecordLockedByOther(0, {12, 4}));
    ASSERT_TRUE(here.SetRecordLock(1, {12, 4}));
    EXPECT_TRUE(there.IsRecordLockedByOther(0, {12, 4}));
}

TEST_F(SystemFiles, AClosedLocksFileIsANilPointer) {
    TQUVTableLocksFile closed(&m);
    // Each operation has an error code of its own, so the code alone tells which one was called on
    // a closed file.
    const std::pair<std::int32_t, std::function<void()>> ops[] = {
        {10483, [&] { closed.GetFirstPage(); }},
        {10489, [&] { closed.SetTableLockByte(0, 0); }},
        {10490, [&] { closed.OtherSessionHolds(0, 0); }},
        {10491, [&] { closed.SetRecordLock(0, {}); }},
        {10492, [&] { closed.ClearRecordLock(0); }},
        {10493, [&] { closed.IsRecordLockedByOther(0, {}); }},
        {10494, [&] { closed.ClearTableLockByte(0, 0); }},
    };
    for (const auto& [code, op] : ops) {
        const EQUVException e = CatchEngineError(op);
        EXPECT_EQ(code, e.NativeError);
        EXPECT_EQ("Nil pointer occured - Native error: " + std::to_string(code), e.Message);
    }
    // LockFile is the exception: on a closed file it answers false and raises nothing.
    EXPECT_FALSE(closed.LockFile());
}

} // namespace
