// What a table left open across work that a failing disk stopped reads
// afterwards: the end of a failed transaction or statement drops the pages
// and counters of the work from every cache whatever else it met, so the
// open table reads the file again, its row count with it.
//
//   - a commit that fails at any of its writes, growths, cut or flush;
//   - a statement outside a transaction (its own batch) that fails so;
//   - a rollback on a device that stopped taking reads and writes.
//
// Where a commit was cut short inside the file (the file then needs the
// repair its next open offers) the rows are left to that repair.
#include <gtest/gtest.h>

#include <cerrno>
#include <cstdint>
#include <cstring>
#include <filesystem>
#include <functional>
#include <iostream>
#include <limits>
#include <string>

#include "CrashPointSupport.h"
#include "DiskFaults.h"
#include "FileFaults.h"
#include "QUVDatabaseCopy.h"

namespace {

class QUVRollbackFaultTest : public TEngineFixture, public ::testing::WithParamInterface<bool> {
protected:
    TFileSettings Settings() const {
        TFileSettings settings;
        settings.MultiUser = GetParam();
        return settings;
    }

    // 40 rows.
    void MakeBase(const std::string& path) {
        TCrashDatabase db(path, Settings());
        db.Create();
        db.Open();
        db.Exec("CREATE TABLE Work (ID INTEGER, NAME VARCHAR(200), PRIMARY KEY PK (ID))");
        db.Database.StartTransaction();
        for (std::int32_t id = 1; id <= 40; ++id)
            db.Insert("Work", {{"ID", rtl::Variant(id)}, {"NAME", rtl::Variant(std::string(150, 'b'))}});
        db.Database.Commit(true);
        db.Close();
    }

    // 200 rows more through the open table, across many pages.
    static void AppendRows(TQUVTable& t) {
        for (std::int32_t id = 101; id <= 300; ++id) {
            t.Append();
            t.FieldByName("ID").SetAsInteger(id);
            t.FieldByName("NAME").SetAsString(std::string(150, 'n'));
            t.Post();
        }
    }

    static std::int64_t RowsRead(TQUVTable& t) {
        std::int64_t rows = 0;
        for (t.First(); !t.Eof(); t.Next()) ++rows;
        return rows;
    }

    // Runs `work` (on a fresh copy of the base, the table open) with the
    // disk failing from each of its operations in turn until it completes;
    // after each failure `check` sees the still open table, unless the
    // work left the file to the repair. The points tried.
    std::int64_t EveryFailurePoint(const std::function<void(TCrashDatabase&, TQUVTable&)>& prepare,
                                   const std::function<void(TCrashDatabase&)>& work,
                                   const std::function<void(TQUVTable&, const std::string&)>& check) {
        const std::string base = Folder.Path("base.quv"), path = Folder.Path("work.quv");
        MakeBase(base);
        std::int64_t tried = 0, repairs = 0;
        for (std::int64_t n = 1;; ++n) {
            SCOPED_TRACE("the disk fails from operation " + std::to_string(n));
            std::filesystem::copy_file(base, path, std::filesystem::copy_options::overwrite_existing);
            TCrashDatabase db(path, Settings());
            db.Open();
            auto t = db.Table("Work");
            prepare(db, *t);
            std::string stopped;
            bool failed = false;
            {
                TDiskFault disk(n, EIO, path);
                try {
                    work(db);
                } catch (const std::exception& e) {
                    stopped = e.what();
                }
                failed = disk.Failed();
            }
            if (!failed) {
                EXPECT_EQ("", stopped);
                break;
            }
            ++tried;
            EXPECT_NE(std::string::npos, stopped.find(std::strerror(EIO))) << "not the disk's error: " << stopped;
            EXPECT_FALSE(db.Database.InTransaction()) << stopped;
            if (QUVDatabaseNeedsRepair(db.Database)) {
                ++repairs;
                continue;
            }
            check(*t, stopped);
            if (HasFatalFailure()) break;
        }
        std::cout << "[ disk      ] " << ::testing::UnitTest::GetInstance()->current_test_info()->name() << ": "
                  << tried << " failure points tried, " << repairs << " left the file to the repair" << std::endl;
        EXPECT_GT(tried, repairs) << "no failure left the file to be read at once";
        return tried;
    }
};

// A failed commit is rolled back: a table open across it counts and reads
// the rows of the file, as before the transaction (or as after it, where
// only the commit's flush failed).
TEST_P(QUVRollbackFaultTest, AFailedCommitLeavesTheOpenTableReadingTheFile) {
    const std::int64_t tried = EveryFailurePoint(
        [](TCrashDatabase& db, TQUVTable& t) {
            db.Database.StartTransaction();
            AppendRows(t);
        },
        [](TCrashDatabase& db) { db.Database.Commit(true); },
        [](TQUVTable& t, const std::string& stopped) {
            const std::int64_t rows = RowsRead(t);
            EXPECT_EQ(stopped.find("Cannot flush file buffers") == std::string::npos ? 40 : 240, rows) << stopped;
            EXPECT_EQ(rows, t.RecordCount()) << "the count of the table open across the failed commit: " << stopped;
        });
    EXPECT_GT(tried, 0);
}

// A statement outside a transaction writes in a batch of its own; a batch
// that fails is dropped, and the open table counts the rows it reads.
TEST_P(QUVRollbackFaultTest, AFailedStatementLeavesTheOpenTableCountingWhatItReads) {
    const std::int64_t tried = EveryFailurePoint(
        [](TCrashDatabase&, TQUVTable&) {},
        [](TCrashDatabase& db) { db.Exec("INSERT INTO Work (ID, NAME) SELECT ID + 1000, 'x' || NAME FROM Work"); },
        [](TQUVTable& t, const std::string& stopped) {
            const std::int64_t rows = RowsRead(t);
            EXPECT_TRUE(rows == 40 || rows == 80) << rows << " rows: " << stopped;
            EXPECT_EQ(rows, t.RecordCount()) << "the count of the table open across the failed statement: " << stopped;
        });
    EXPECT_GT(tried, 0);
}

// A rollback on a device that stopped taking reads and writes raises its
// error, and still ends the transaction and drops its pages: once the
// device works again, the table open across it reads the rows of the file.
TEST_P(QUVRollbackFaultTest, ARollbackOnAFailingDeviceDropsTheTransactionsPages) {
    const std::string path = Folder.Path("work.quv");
    MakeBase(path);
    TCrashDatabase db(path, Settings());
    db.Open();
    auto t = db.Table("Work");
    db.Database.StartTransaction();
    AppendRows(*t);
    std::string stopped;
    {
        TFileFault device(1, {TQUVFileAccessKind::Read, TQUVFileAccessKind::Write, TQUVFileAccessKind::SetSize,
                              TQUVFileAccessKind::Flush});
        TFileIOScope scope(device);
        try {
            db.Database.Rollback();
        } catch (const std::exception& e) {
            stopped = e.what();
        }
        ASSERT_GT(device.Seen(), 0);
    }
    EXPECT_NE(std::string::npos, stopped.find(std::strerror(EIO))) << "the rollback met the device's error: " << stopped;
    EXPECT_FALSE(db.Database.InTransaction());
    EXPECT_EQ(40, RowsRead(*t)) << "the rolled back rows are read from the cache";
}

INSTANTIATE_TEST_SUITE_P(Users, QUVRollbackFaultTest, ::testing::Values(false, true),
                         [](const ::testing::TestParamInfo<bool>& info) {
                             return std::string(info.param ? "MultiUser" : "SingleUser");
                         });

} // namespace
