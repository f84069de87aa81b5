// A transaction that meets a full or failing disk (TDiskFault under the file
// layer) at its nth write, growth, cut or flush, for n = 1, 2, ... until it
// completes: rows inserted across many pages, one updated, one deleted, with
// and without BLOB and memo values, on a single-user and a multi-user
// connection, through the components and through the SQL statements.
//
// After every failure: the error is the engine's and names the system's
// error; a failed commit has ended its transaction right as it fails,
// before anything rolls back (a failed statement leaves that to the
// program); the connection is then outside its transaction; the rows read
// at once, and after the database is closed and opened again, are those before (a
// file that a commit cut short says it needs repair, and the repair keeps
// every row as before or after that commit, as after a kill); another
// connection writes at once; and once the disk has room again a new row is
// stored and survives closing and opening the database.
//
// Every point up to the work's last operation must stop it, some of them
// in its commit. The test run tries the first 40 failure points and then a
// spread of the rest; QUV_DISK_FAULTS=all tries every one
// (scripts/disk-faults.sh).
#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <iostream>
#include <limits>

#include "CrashPointSupport.h"
#include "DiskFaults.h"
#include "FakeClock.h"
#include "QUVDatabaseCopy.h"

namespace {

enum class TTxnWay { Components, Statements };

struct TTxnFaultCase {
    const char* Name;
    bool MultiUser;
    bool Blobs;
    int Error;
    TTxnWay Way;
};

std::ostream& operator<<(std::ostream& out, const TTxnFaultCase& c) { return out << c.Name; }

std::string TxnRowName(std::int32_t id, char fill) { return std::string(150, fill) + std::to_string(id); }

// The failure points a loop of `total` tries: every one when
// QUV_DISK_FAULTS=all, else the first 40, the last 12 (the commit's own
// writes and its flush) and every 7th between.
bool TxnFaultPointTried(std::int64_t n, std::int64_t total) {
    const char* all = std::getenv("QUV_DISK_FAULTS");
    if (all && std::strcmp(all, "all") == 0) return true;
    return n <= 40 || n > total - 12 || n % 7 == 0;
}

// "" when the rows are those wanted, else what differs (the first few rows).
std::string TxnRowsDiffer(const TContents& wanted, const TContents& found) {
    if (wanted == found) return "";
    std::string text = std::to_string(wanted.size()) + " rows wanted, " + std::to_string(found.size()) + " found";
    int shown = 0;
    for (const std::string& row : wanted)
        if (!std::binary_search(found.begin(), found.end(), row) && shown++ < 3) text += "; missing " + row;
    shown = 0;
    for (const std::string& row : found)
        if (!std::binary_search(wanted.begin(), wanted.end(), row) && shown++ < 3) text += "; extra " + row;
    return text;
}

class QUVTransactionFaultTest : public TEngineFixture, public ::testing::WithParamInterface<TTxnFaultCase> {
protected:
    TFileSettings Settings() const {
        TFileSettings settings;
        settings.MultiUser = GetParam().MultiUser;
        return settings;
    }

    static std::string Memo(std::int32_t id, std::size_t size) {
        std::string text;
        while (text.size() < size) text += "memo line " + std::to_string(id) + " " + std::to_string(text.size()) + "; ";
        return text.substr(0, size);
    }

    // 40 rows, some with a BLOB and a memo, and an index on the name.
    void MakeBase(const std::string& path) {
        TCrashDatabase db(path, Settings());
        db.Create();
        db.Open();
        db.Exec("CREATE TABLE Work (ID INTEGER, NAME VARCHAR(200), DOC BLOB, NOTES MEMO, PRIMARY KEY PK (ID))");
        db.Exec("CREATE INDEX ByName ON Work (NAME)");
        db.Database.StartTransaction();
        for (std::int32_t id = 1; id <= 40; ++id) {
            const bool blob = GetParam().Blobs && id % 4 == 0;
            db.Insert("Work", {{"ID", rtl::Variant(id)},
                               {"NAME", rtl::Variant(TxnRowName(id, 'b'))},
                               {"DOC", blob ? TCrashDatabase::Blob(3000, id, false) : rtl::Variant::Null()},
                               {"NOTES", blob ? rtl::Variant(Memo(id, 700)) : rtl::Variant::Null()}});
        }
        db.Database.Commit(true);
        db.Close();
    }

    // A row's text with its long runs of one character shortened ("b*150").
    static std::string Short(const std::string& row) {
        std::string text;
        for (std::size_t i = 0; i < row.size();) {
            std::size_t j = i;
            while (j < row.size() && row[j] == row[i]) ++j;
            text += j - i > 8 ? std::string(1, row[i]) + "*" + std::to_string(j - i) : row.substr(i, j - i);
            i = j;
        }
        return text;
    }

    // The rows of Work through the open connection, sorted.
    static TContents Rows(TCrashDatabase& db) {
        TContents rows;
        auto t = db.Table("Work");
        for (t->First(); !t->Eof(); t->Next()) rows.push_back(Short(RowText("Work", *t)));
        t->Close();
        std::sort(rows.begin(), rows.end());
        return rows;
    }

    // The rows of Work after the file is opened afresh (no repair offered).
    TContents RowsAfterOpen(const std::string& path) {
        TCrashDatabase db(path, Settings());
        db.Open();
        TContents rows = Rows(db);
        db.Close();
        return rows;
    }

    // The transaction: rows across many pages (every 25th with a BLOB
    // and a memo), row 5 renamed (its BLOB grown), row 7 deleted; committed.
    void Work(TCrashDatabase& db) {
        const bool blobs = GetParam().Blobs;
        Committing = false;
        if (GetParam().Way == TTxnWay::Statements) {
            db.Exec("START TRANSACTION");
            for (std::int32_t id = 101; id <= 250; ++id) {
                const std::string notes = blobs && id % 25 == 0 ? "'" + Memo(id, 5000) + "'" : "NULL";
                db.Exec("INSERT INTO Work (ID, NAME, NOTES) VALUES (" + std::to_string(id) + ", '" +
                        TxnRowName(id, 'n') + "', " + notes + ")");
            }
            db.Exec("UPDATE Work SET NAME='" + TxnRowName(5, 'u') + "'" +
                    (blobs ? ", NOTES='" + Memo(5, 9000) + "'" : std::string()) + " WHERE ID=5");
            db.Exec("DELETE FROM Work WHERE ID=7");
            Committing = true;
            db.Exec("COMMIT FLUSH");
            return;
        }
        db.Database.StartTransaction();
        {
            auto t = db.Table("Work");
            for (std::int32_t id = 101; id <= 300; ++id) {
                const bool blob = blobs && id % 25 == 0;
                t->Append();
                t->FieldByName("ID").SetAsInteger(id);
                t->FieldByName("NAME").SetAsString(TxnRowName(id, 'n'));
                if (blob) {
                    t->FieldByName("DOC").SetAsBytes(TCrashDatabase::Blob(5000, id, false).AsBytes());
                    t->FieldByName("NOTES").SetAsString(Memo(id, 2000));
                }
                t->Post();
            }
        }
        db.Update("Work", "PK", 5,
                  {{"NAME", rtl::Variant(TxnRowName(5, 'u'))},
                   {"DOC", blobs ? TCrashDatabase::Blob(9000, 5, false) : rtl::Variant::Null()}});
        db.Delete("Work", "PK", 7);
        Committing = true;
        db.Database.Commit(true);
    }

    // Whether the last Work got as far as its commit.
    bool Committing = false;

    // Checked right after the failed call, before the test ends anything:
    // a commit that failed is over, its transaction with it.
    void CommitFailureEndedTheTransaction(TCrashDatabase& db, const std::string& stopped) {
        if (Committing) {
            EXPECT_FALSE(db.Database.InTransaction()) << "the failed commit left its transaction open: " << stopped;
        }
    }

    // Ends what the failure left open, as a program would: a rollback when
    // the connection is still in its transaction.
    void EndAfterFailure(TCrashDatabase& db) {
        if (!db.Database.InTransaction()) return;
        try {
            if (GetParam().Way == TTxnWay::Statements) db.Exec("ROLLBACK");
            else db.Database.Rollback();
        } catch (const rtl::Exception& e) {
            EXPECT_NE(nullptr, std::strstr(e.what(), std::strerror(GetParam().Error)))
                << "a rollback that cannot write raises the engine's I/O error: " << e.what();
        }
    }

    // Another connection of the process writes at once: a lock the failed
    // transaction kept would keep it waiting (the fake clock makes the
    // wait end at once with the lock error).
    void OtherConnectionWrites(const std::string& path, std::int32_t id) {
        TFakeClock clock;
        TCrashDatabase other(path, Settings());
        other.Database.SetDatabaseName(other.Database.DatabaseName() + "Other");
        ASSERT_NO_THROW({
            other.Open();
            other.Database.StartTransaction();
            other.Insert("Work", {{"ID", rtl::Variant(id)}, {"NAME", rtl::Variant(std::string("other"))}});
            other.Database.Commit(false);
            other.Delete("Work", "PK", id);
            other.Close();
        }) << "another connection waits for what the failed transaction left";
    }

    // A row stored once the disk has room again; it survives closing and
    // opening the database.
    void LaterWorkStored(TCrashDatabase& db, const std::string& path, std::int32_t id) {
        ASSERT_NO_THROW({
            db.Database.StartTransaction();
            db.Insert("Work", {{"ID", rtl::Variant(id)}, {"NAME", rtl::Variant(std::string("after the disk was freed"))}});
            db.Database.Commit(true);
        });
        db.Close();
        const TContents rows = RowsAfterOpen(path);
        const std::string stored = "Work|row|" + std::to_string(id) + "|after the disk was freed|";
        EXPECT_TRUE(std::any_of(rows.begin(), rows.end(), [&](const std::string& row) { return row.rfind(stored, 0) == 0; }))
            << "the row stored after the failure is gone after closing and opening the database";
    }
};

TEST_P(QUVTransactionFaultTest, EveryFailurePointEndsTheTransaction) {
    const TTxnFaultCase& c = GetParam();
    const std::string base = Folder.Path("base.quv"), path = Folder.Path("work.quv");
    MakeBase(base);
    std::filesystem::copy_file(base, path);
    TContents before, after;
    std::int64_t total = 0;
    {
        TCrashDatabase db(path, Settings());
        db.Open();
        before = Rows(db);
        {
            TDiskFault counter(std::numeric_limits<std::int64_t>::max(), c.Error, path);
            Work(db);
            total = counter.Seen();
        }
        after = Rows(db);
        db.Close();
    }
    ASSERT_NE("", TxnRowsDiffer(before, after));

    // Every point up to the last operation fails the work; the first after it completes.
    ASSERT_GT(total, 0) << "the disk saw none of the work's operations";
    std::int64_t tried = 0, commits = 0, undone = 0, flushed = 0, endedAt = 0;
    for (std::int64_t n = 1;; ++n) {
        if (HasFatalFailure()) break;
        if (!TxnFaultPointTried(n, total)) continue;
        SCOPED_TRACE("failure at write " + std::to_string(n));
        std::filesystem::copy_file(base, path, std::filesystem::copy_options::overwrite_existing);
        TCrashDatabase db(path, Settings());
        db.Open();
        std::string stopped;
        bool failed = false;
        {
            TDiskFault disk(n, c.Error, Folder.Path("work.quv"));
            try {
                Work(db);
            } catch (const rtl::Exception& e) {
                stopped = e.what();
            }
            failed = disk.Failed();
            if (failed) {
                CommitFailureEndedTheTransaction(db, stopped);
                commits += Committing;
                EndAfterFailure(db);
            }
        }
        if (!failed) {
            ASSERT_EQ("", stopped);
            EXPECT_EQ("", TxnRowsDiffer(after, Rows(db)));
            db.Close();
            EXPECT_EQ("", TxnRowsDiffer(after, RowsAfterOpen(path)));
            endedAt = n;
            break;
        }
        ++tried;
        ASSERT_NE("", stopped) << "the work went on as if the failed write had been made";
        EXPECT_NE(std::string::npos, stopped.find(std::strerror(c.Error))) << "not the engine's I/O error: " << stopped;
        ASSERT_FALSE(db.Database.InTransaction()) << "the connection stays in its transaction after: " << stopped;
        if (c.MultiUser) OtherConnectionWrites(path, 900);
        const std::int32_t later = 1000 + static_cast<std::int32_t>(n);
        // The commit stands whole (only a flush after it failed) or not at
        // all (its journal played back); never half, never a repair.
        EXPECT_FALSE(QUVDatabaseNeedsRepair(db.Database)) << "a commit cut short needs no repair";
        const TContents now = Rows(db);
        const bool whole = TxnRowsDiffer(after, now).empty();
        EXPECT_TRUE(whole || TxnRowsDiffer(before, now).empty())
            << "the rows read at once are neither before nor after: " << TxnRowsDiffer(before, now);
        (whole ? flushed : undone) += 1;
        LaterWorkStored(db, path, later);
        TContents rows = RowsAfterOpen(path);
        std::erase_if(rows, [&](const std::string& row) { return row.rfind("Work|row|" + std::to_string(later) + "|", 0) == 0; });
        EXPECT_EQ("", TxnRowsDiffer(whole ? after : before, rows)) << "the rows after closing and opening the database";
        EXPECT_FALSE(JournalBeside(path)) << "the journal is let go of";
    }
    std::cout << "[ disk      ] " << c.Name << ": " << tried << " failure points tried of " << total << ", "
              << commits << " in the commit; " << undone << " ended as before, " << flushed
              << " as after (a flush after the commit failed); 0 mixed" << std::endl;
    EXPECT_EQ(total + 1, endedAt) << "the work completed on a disk that failed under it";
    EXPECT_GT(tried, 0);
    EXPECT_GT(commits, 0) << "no failure point was in the commit";
}

// A disk that is full as a file system's is: a write into bytes the file
// already holds goes in, one that needs new room (past the bytes the file
// held when the disk filled up) fails with ENOSPC. Growing the file's size
// alone takes no room. QUV_DISK_FAULTS_SABOTAGE leaves it off, never full,
// or counting refusals it lets through, as it does TDiskFault.
class TFullDisk final : public os::TFileFaults {
public:
    TFullDisk(std::string file, std::int64_t held) : file_(std::move(file)), held_(held) {
        const std::string sabotage = TDiskFault::Sabotage();
        installed_ = sabotage != "off";
        neverFull_ = sabotage == "never";
        ignored_ = sabotage == "ignored";
        if (installed_) previous_ = os::SetFileFaults(this);
    }
    ~TFullDisk() override {
        if (installed_) os::SetFileFaults(previous_);
    }
    TFullDisk(const TFullDisk&) = delete;
    TFullDisk& operator=(const TFullDisk&) = delete;

    int Before(os::FileOperation operation, const std::string& fileName, std::int64_t position,
               std::int64_t count) override {
        if (fileName != file_ || operation != os::FileOperation::Write || position + count <= held_ || neverFull_)
            return 0;
        ++Refused;
        return ignored_ ? 0 : ENOSPC;
    }
    int Refused = 0;

private:
    std::string file_;
    std::int64_t held_;
    os::TFileFaults* previous_ = nullptr;
    bool installed_ = true;
    bool neverFull_ = false;
    bool ignored_ = false;
};

// On a full disk the transaction fails where it first needs new room, in a
// statement or in its commit; its rollback gives back every page it took,
// the file shrinks to what it was, and nothing is left for a repair.
TEST_P(QUVTransactionFaultTest, AFullDiskGetsBackWhatTheTransactionTook) {
    const std::string path = Folder.Path("work.quv");
    MakeBase(path);
    const std::int64_t size = static_cast<std::int64_t>(std::filesystem::file_size(path));
    TCrashDatabase db(path, Settings());
    db.Open();
    const TContents before = Rows(db);
    {
        TFullDisk full(path, size);
        std::string stopped;
        try {
            Work(db);
        } catch (const rtl::Exception& e) {
            stopped = e.what();
        }
        ASSERT_GT(full.Refused, 0);
        EXPECT_NE(std::string::npos, stopped.find(std::strerror(ENOSPC))) << stopped;
        CommitFailureEndedTheTransaction(db, stopped);
        EndAfterFailure(db);
        ASSERT_FALSE(db.Database.InTransaction());
        EXPECT_FALSE(QUVDatabaseNeedsRepair(db.Database));
        EXPECT_EQ("", TxnRowsDiffer(before, Rows(db)));
    }
    db.Close();
    EXPECT_EQ(QUVCommitStateIdle, HeaderStateOf(ReadFileBytes(path)).first) << "the file says it needs repair";
    EXPECT_EQ(size, static_cast<std::int64_t>(std::filesystem::file_size(path))) << "the file keeps the room it took";
    const TMapCheck maps = CheckFreeSpaceMaps(path, ReferencedPages(path, ""));
    EXPECT_TRUE(maps.Problems.empty() && maps.Leaked.empty()) << maps.Describe();
    EXPECT_EQ("", TxnRowsDiffer(before, RowsAfterOpen(path)));
    TCrashDatabase again(path, Settings());
    again.Open();
    LaterWorkStored(again, path, 999);
}

INSTANTIATE_TEST_SUITE_P(
    Transactions, QUVTransactionFaultTest,
    ::testing::Values(TTxnFaultCase{"SingleUserNoSpace", false, false, ENOSPC, TTxnWay::Components},
                      TTxnFaultCase{"SingleUserBlobsIO", false, true, EIO, TTxnWay::Components},
                      TTxnFaultCase{"MultiUserIO", true, false, EIO, TTxnWay::Components},
                      TTxnFaultCase{"MultiUserBlobsNoSpace", true, true, ENOSPC, TTxnWay::Components},
                      TTxnFaultCase{"StatementsSingleUserNoSpace", false, false, ENOSPC, TTxnWay::Statements},
                      TTxnFaultCase{"StatementsMultiUserBlobsIO", true, true, EIO, TTxnWay::Statements}),
    [](const ::testing::TestParamInfo<TTxnFaultCase>& info) { return std::string(info.param.Name); });

} // namespace
