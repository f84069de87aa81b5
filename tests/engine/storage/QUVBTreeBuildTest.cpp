// A temporary index is built over the table's records in one pass; a stored
// index is filled record by record. Both must give the same entries in the
// same order, and the one-pass tree must be sound and keep working.
#include <gtest/gtest.h>

#include <iterator>
#include <optional>
#include <random>
#include <string>

#include "RecordIndexTestSupport.h"

namespace {

enum { kId, kName, kCode };

const std::vector<FieldShape> kFields = {{"Id", adtInteger, 0}, {"Name", adtString, 9}, {"Code", adtSmallInt, 0}};

struct BuildCase {
    const char* label;
    std::vector<IndexColumnShape> columns;
};

// Few distinct values, so that keys repeat, differ only in case, or are Null.
const BuildCase kCases[] = {
    {"text", {{"Name"}}},
    {"text without case", {{"Name", false, true}}},
    {"descending text without case, then id", {{"Name", true, true}, {"Id"}}},
    {"descending code, then text", {{"Code", true}, {"Name"}}},
    {"code", {{"Code"}}},
};

// Hands out the same records in the opposite physical order, so that
// physical order descends by record reference.
class BackwardRecords : public SlotRecordManager {
public:
    void GetRecord(std::int32_t sessionId, TQUVNavigationRequest& r) override {
        if (r.Mode == QUVNavigateCurrent) return SlotRecordManager::GetRecord(sessionId, r);
        auto turn = [&] { r.Mode = r.Mode == QUVNavigateNext ? QUVNavigatePrior : QUVNavigateNext; };
        turn();
        std::swap(r.GoFirst, r.GoLast);
        SlotRecordManager::GetRecord(sessionId, r);
        turn();
    }
};

class DirectedTable : public TestTable {
public:
    using TestTable::TestTable;
    TQUVBaseRecordManager* GetRecordManager() override {
        if (!ReadBackward) return &Records;
        Backward.Slots = Records.Slots;
        Backward.RecordBufferSize = Records.RecordBufferSize;
        return &Backward;
    }
    BackwardRecords Backward;
    bool ReadBackward = false;
};

class OnePassBuild : public ::testing::Test {
protected:
    OnePassBuild() : table(kFields, 256), entry(table) {}

    // `count` records in physical order, with some deleted so that the
    // slots have gaps.
    void AddRecords(std::int32_t count) {
        static const char* const names[] = {"", "a", "A", "b", "B", "ab", "aB", nullptr};
        std::mt19937 gen(static_cast<std::uint32_t>(count) + 7);
        for (std::int32_t i = 0; i < count; ++i) {
            TRecordBuilder record = table.Record();
            record.Int(kId, static_cast<std::int32_t>(gen() % 50));
            const char* name = names[gen() % 8];
            if (name) record.Text(kName, name);
            else record.Null(kName);
            if (gen() % 5 == 0) record.Null(kCode);
            else record.Int(kCode, static_cast<std::int32_t>(gen() % 4));
            TQUVRecordId id;
            table.Records.InsertRecord(0, record.Bytes().data(), id);
            if (gen() % 6 == 0) table.Records.DeleteRecord(0, id);
        }
    }

    static std::vector<TQUVRecordId> Entries(TQUVBTreeRecordIndex& index) {
        std::vector<TQUVRecordId> ids;
        TQUVKeyPath path;
        for (bool more = index.PathFirst(0, path); more; more = index.PathNext(0, path)) {
            TQUVRecordId id;
            index.GetRecordIdAt(0, path, id);
            ids.push_back(id);
        }
        return ids;
    }

    static void CheckSound(TQUVBTreeRecordIndex& index, TQUVPageManager& pages) {
        TQUVKeyPath path;
        TQUVBTreePage::Load(pages, *index.KeyRef, 0, index.IndexDef->RootPageNo, TQUVBTreePageRole::Root)
            ->CheckIntegrity(0, path);
    }

    DirectedTable table;
    EntryCursor entry;
};

TEST_F(OnePassBuild, GivesTheEntriesAndOrderOfRecordByRecordInserts) {
    // Empty, one record, one full leaf, two leaves, and three levels, read
    // in physical order that ascends or descends by record reference.
    for (const bool backward : {false, true}) {
        table.ReadBackward = backward;
        for (const std::int32_t count : {0, 1, 10, 11, 12, 300, 2000}) {
            for (const BuildCase& c : kCases) {
                SCOPED_TRACE(std::string(c.label) + ", " + std::to_string(count) + " records" +
                             (backward ? ", read backward" : ""));
                table.Records.Slots.clear();
                AddRecords(count);
                TQUVIndexDef stored, temporary;
                DefineIndex(stored, 1, c.columns);
                DefineIndex(temporary, 2, c.columns);
                temporary.Temporary = 255;
                TQUVBTreeRecordIndex byRecord(&table), onePass(&table);
                const std::int32_t storedBefore = table.Pages.PageCount, temporaryBefore = table.TempPages.PageCount;
                byRecord.CreateIndex(&entry.cursor, stored);
                onePass.CreateIndex(&entry.cursor, temporary);
                const std::int32_t storedPages = table.Pages.PageCount - storedBefore;
                const std::int32_t temporaryPages = table.TempPages.PageCount - temporaryBefore;

                const std::vector<TQUVRecordId> expected = Entries(byRecord);
                ASSERT_EQ(Entries(onePass), expected);
                ASSERT_NO_THROW(CheckSound(onePass, table.TempPages));
                for (std::size_t n = 0; n < expected.size(); n += 37) {
                    const auto& record = *table.Records.Slots[static_cast<std::size_t>(SlotRecordManager::SlotOf(expected[n]))];
                    EXPECT_EQ(onePass.GetRecNo(0, expected[n], record.data()), std::int64_t(n) + 1);
                    TQUVRecordId id;
                    onePass.GetRecordIdByRecNo(0, id, std::int64_t(n) + 1);
                    EXPECT_EQ(id, expected[n]);
                }
                // Full pages: a tree of many records takes fewer pages than one
                // grown by splits.
                if (count >= 300) {
                    EXPECT_LT(temporaryPages * 3, storedPages * 2);
                }
                byRecord.DropIndex(0);
                onePass.DropIndex(0);
            }
        }
    }
}

TEST_F(OnePassBuild, OneIntegerKeyOrdersAsRecordByRecordInserts) {
    // Nulls, the int32 extremes, values either side of zero and repeats, in
    // a shuffled physical order read forward and backward; an ascending
    // column and a descending one, alone or ahead of another.
    const std::optional<std::int32_t> values[] = {std::nullopt, INT32_MIN, INT32_MIN + 1, -70000, -1, 0, 1, 255, 256,
                                                  65536, INT32_MAX - 1, INT32_MAX};
    const std::vector<IndexColumnShape> keys[] = {{{"Id"}}, {{"Id", true}}, {{"Id"}, {"Code"}}};
    for (const bool backward : {false, true}) {
        table.ReadBackward = backward;
        for (const std::int32_t count : {1, 2, 12, 40, 300}) {
            for (std::size_t k = 0; k < std::size(keys); ++k) {
                SCOPED_TRACE("key " + std::to_string(k) + ", " + std::to_string(count) + " records" +
                             (backward ? ", read backward" : ""));
                table.Records.Slots.clear();
                std::mt19937 gen(static_cast<std::uint32_t>(count));
                for (std::int32_t i = 0; i < count; ++i) {
                    TRecordBuilder record = table.Record();
                    const std::optional<std::int32_t> id = values[gen() % std::size(values)];
                    if (id) record.Int(kId, *id);
                    else record.Null(kId);
                    record.Text(kName, "n").Int(kCode, i % 3);
                    TQUVRecordId recordId;
                    table.Records.InsertRecord(0, record.Bytes().data(), recordId);
                }
                TQUVIndexDef stored, temporary;
                DefineIndex(stored, 1, keys[k]);
                DefineIndex(temporary, 2, keys[k]);
                temporary.Temporary = 255;
                TQUVBTreeRecordIndex byRecord(&table), onePass(&table);
                byRecord.CreateIndex(&entry.cursor, stored);
                onePass.CreateIndex(&entry.cursor, temporary);
                ASSERT_EQ(Entries(onePass), Entries(byRecord));
                ASSERT_NO_THROW(CheckSound(onePass, table.TempPages));
                byRecord.DropIndex(0);
                onePass.DropIndex(0);
            }
        }
    }
}

TEST_F(OnePassBuild, TreeTakesInsertsDeletesAndRebuilds) {
    AddRecords(600);
    TQUVIndexDef def;
    DefineIndex(def, 3, {{"Name", false, true}, {"Code", true}});
    def.Temporary = 255;
    TQUVBTreeRecordIndex index(&table);
    index.CreateIndex(&entry.cursor, def);
    const std::int32_t rootNo = def.RootPageNo;

    // Inserts into full leaves split them; deletes merge them again.
    std::mt19937 gen(5);
    for (std::int32_t step = 0; step < 400; ++step) {
        if (gen() % 2 == 0) {
            const auto record = table.Record().Int(kId, step).Text(kName, step % 3 ? "a" : "B").Int(kCode, step % 4).Bytes();
            TQUVRecordId id;
            table.Records.InsertRecord(0, record.data(), id);
            entry.Set(record, id);
            index.InsertEntry(entry.cursor);
        } else {
            const auto slot = static_cast<std::int32_t>(gen() % table.Records.Slots.size());
            if (!table.Records.Exists(slot)) continue;
            entry.Set(*table.Records.Slots[static_cast<std::size_t>(slot)], SlotRecordManager::IdOf(slot));
            index.DeleteEntry(entry.cursor);
            table.Records.DeleteRecord(0, SlotRecordManager::IdOf(slot));
        }
    }
    ASSERT_NO_THROW(CheckSound(index, table.TempPages));
    const std::vector<TQUVRecordId> changed = Entries(index);

    // A rebuild over the same records gives the same entries on the same root.
    index.RebuildIndex(entry.cursor);
    EXPECT_EQ(index.IndexDef->RootPageNo, rootNo);
    ASSERT_NO_THROW(CheckSound(index, table.TempPages));
    EXPECT_EQ(Entries(index), changed);
    std::int32_t live = 0;
    for (std::int32_t s = 0; s < static_cast<std::int32_t>(table.Records.Slots.size()); ++s) live += table.Records.Exists(s);
    EXPECT_EQ(static_cast<std::int32_t>(changed.size()), live);
}

} // namespace
