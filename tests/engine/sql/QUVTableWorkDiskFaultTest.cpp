// Long work on a database file on a disk that fills up (ENOSPC) or stops
// taking writes (EIO) part way (DiskFaults.h): ALTER TABLE's restructure, a
// table copy into the same file and into another one, compaction and repair,
// each run with the nth write, growth, cut or flush of the test's files and
// every later one failing, for n = 1, 2, ... until the work completes: every
// point up to its last operation must stop it. The work raises the disk's
// error at every point before its last step (the mark of the work dropped,
// whose failure leaves the mark to the next open, the work done). After
// every failure: no transaction is left open; the tables read at once,
// while the disk still fails, are as before the work or as after it (a
// restructured table all its rows, in the old shape or the new; a copy whole
// or not there; a table whose mark of work says its new table is whole and
// will take its name at the next open counts as that table); once the disk
// takes writes again and the file is opened again, it holds its tables as
// before or as after, no scratch table, mark of work or rebuild's folder,
// and a row written afterwards is still there after the file is closed and
// opened again. A repair of a damaged file, which mends the file itself
// before it copies, run again once the disk takes writes, ends as on a
// sound disk.
//
// The test run tries a spread of the failure points; QUV_DISK_FAULTS=all
// tries every one (scripts/disk-faults.sh).
#include <gtest/gtest.h>

#include <cctype>
#include <cerrno>
#include <cstring>
#include <functional>
#include <iostream>
#include <limits>
#include <optional>
#include <ostream>
#include <set>
#include <string>
#include <vector>

#include "DiskFaults.h"
#include "EngineFixture.h"
#include "OSFile.h"
#include "QUVCommitJournal.h"
#include "QUVDatabaseRebuild.h"
#include "QUVPendingWork.h"
#include "TableWorkSupport.h"

namespace {

bool EveryFault() { return EveryCase("QUV_DISK_FAULTS"); }

struct TRoutine {
    std::string Name;
    // Runs the work on the open database `db` of the staff file (the other file at `other`).
    std::function<void(TWorkDatabase& db, const std::string& other)> Work;
    // The summary of the file the work changes once the work is done, from
    // the one before. `staff`: the staff file's staff table.
    std::function<TFileSummary(const TFileSummary& before, const TTableSummary& staff)> Done;
    // The work changes the other file, not the staff file.
    bool ChangesOther = false;
};

TFileSummary Same(const TFileSummary& before, const TTableSummary&) { return before; }

TFileSummary Copied(const TFileSummary& before, const TTableSummary& staff) {
    TFileSummary done = before;
    done["Copied"] = staff;
    return done;
}

std::vector<TRoutine> Routines() {
    return {
        {"ALTER TABLE",
         [](TWorkDatabase& db, const std::string&) { db.Exec("ALTER TABLE Staff ADD (Phone VARCHAR(20))"); },
         [](const TFileSummary& before, const TTableSummary&) {
             TFileSummary done = before;
             done["Staff"] = WithPhone(before.at("Staff"));
             return done;
         }},
        {"CopyTable in its file",
         [](TWorkDatabase& db, const std::string&) { db.Table("Staff")->CopyTable("Copied", "", ""); }, Copied},
        {"CopyTable into another file",
         [](TWorkDatabase& db, const std::string& other) { db.Table("Staff")->CopyTable("Copied", other, ""); },
         Copied, true},
        {"compaction",
         [](TWorkDatabase& db, const std::string&) {
             db.Database.Close();
             db.Database.CompactDatabase();
         },
         Same},
        {"repair",
         [](TWorkDatabase& db, const std::string&) {
             db.Database.Close();
             const TQUVRepairReport report = TQUVDatabaseRebuild().Repair(db.Database);
             if (!report.Replaced) throw std::runtime_error(report.ErrorText);
         },
         Same},
    };
}

struct TFaultCase {
    std::size_t Routine;
    int Error;
};

void PrintTo(const TFaultCase& c, std::ostream* out) {
    *out << Routines()[c.Routine].Name << " with " << std::strerror(c.Error);
}

// The scratch table that the mark of work in `db` says is whole and is to
// take the name `target`; "" when none is.
std::string WholeScratchFor(TWorkDatabase& db, const std::string& target) {
    if (!db.Database.TableExists(QUVPendingWorkTable)) return "";
    auto marks = db.Table(QUVPendingWorkTable);
    marks->Open();
    for (marks->First(); !marks->Eof(); marks->Next())
        if (marks->FieldByName("TargetName").AsString() == target && marks->FieldByName("Copied").AsBoolean())
            return marks->FieldByName("ScratchName").AsString();
    return "";
}

// The tables of `db` under the names `names` holds, as the program reads
// them at once after a failure: a scratch table or a mark of work left
// beside them is the next open's to settle. A table missing under its name
// whose work is marked whole counts as the scratch table that is to take
// its name (`toFinish` counts them).
TFileSummary AtOnce(TWorkDatabase& db, const TFileSummary& names, std::int32_t& toFinish) {
    const TFileSummary all = db.Summary();
    TFileSummary named;
    for (const auto& [name, table] : all)
        if (names.count(name)) named[name] = table;
    for (const auto& [name, table] : names) {
        if (named.count(name)) continue;
        const std::string scratch = WholeScratchFor(db, name);
        if (scratch.empty() || !all.count(scratch)) continue;
        named[name] = all.at(scratch);
        ++toFinish;
    }
    return named;
}

class TableWorkDiskFaults : public TEngineFixture, public ::testing::WithParamInterface<TFaultCase> {};

TEST_P(TableWorkDiskFaults, LongWorkOnAFailingDiskLeavesTheFileAsItWasOrDoneAndTakesLaterWrites) {
    const int error = GetParam().Error;
    const TRoutine routine = Routines()[GetParam().Routine];
    const std::string folder = Folder.Path("disk");
    std::filesystem::create_directory(folder);
    const std::string base = Folder.Path("base.quv"), otherBase = Folder.Path("otherbase.quv");
    const std::string path = folder + "/staff.quv", other = folder + "/other.quv";
    // More rows than one batch of a copy; a table with a BLOB; deleted rows for compaction.
    MakeStaffFile(base, 1100, {"CREATE TABLE Notes (ID INTEGER, Note MEMO)"});
    {
        TWorkDatabase db(base);
        db.Exec("INSERT INTO Notes VALUES (1, '" + std::string(3000, 'n') + "')");
        db.Exec("DELETE FROM Staff WHERE ID > 1050");
    }
    MakeStaffFile(otherBase, 10);
    const std::string& changed = routine.ChangesOther ? other : path;
    const auto reset = [&] {
        std::filesystem::copy_file(base, path, std::filesystem::copy_options::overwrite_existing);
        std::filesystem::copy_file(otherBase, other, std::filesystem::copy_options::overwrite_existing);
    };
    reset();
    const TFileSummary staffBefore = TWorkDatabase(path).Summary();
    const TFileSummary before = TWorkDatabase(changed).Summary();
    const TFileSummary done = routine.Done(before, staffBefore.at("Staff"));
    // The tables as before the work or as after it: "" when they are, else what they hold.
    const auto asBeforeOrDone = [&](const TFileSummary& summary) {
        return summary == before || summary == done ? std::string() : ::testing::PrintToString(summary);
    };
    // The operations of the whole work, as the fault counts them.
    std::int64_t operations = 0;
    {
        TWorkDatabase db(path);
        db.Database.Open();
        TDiskFault count(std::numeric_limits<std::int64_t>::max(), error, folder);
        routine.Work(db, other);
        operations = count.Seen();
    }
    ASSERT_GT(operations, 10) << "the disk saw too few of the work's operations";
    ASSERT_EQ(done, TWorkDatabase(changed).Summary()) << "the work on a sound disk";
    const std::int64_t stride = EveryFault() ? 1 : std::max<std::int64_t>(1, operations / (error == EIO ? 3 : 7));
    std::int32_t tried = 0, raised = 0, toFinish = 0;
    // The points the work completed past (its last step, the mark of work
    // dropped, failed quietly and was left to the next open); from the
    // first of them on, every point tried must be one.
    std::vector<std::int64_t> completedPast;
    std::int64_t endedAt = 0;
    for (std::int64_t n = 1;; n += stride) {
        SCOPED_TRACE("the disk fails from operation " + std::to_string(n) + " of " + std::to_string(operations));
        reset();
        bool failed = false;
        std::string message;
        {
            TWorkDatabase db(path);
            db.Database.Open();
            TDiskFault disk(n, error, folder);
            try {
                routine.Work(db, other);
            } catch (const std::exception& e) {
                message = e.what();
            }
            failed = disk.Failed();
            if (!failed) {
                EXPECT_EQ("", message) << "the work completes on a disk that takes every write";
                endedAt = n;
                break;
            }
            ++tried;
            if (!message.empty()) {
                ++raised;
                EXPECT_NE(std::string::npos, message.find(std::strerror(error)))
                    << "the error names the disk's: " << message;
                EXPECT_TRUE(completedPast.empty()) << "the error raised after the work completed past an earlier point";
            } else {
                completedPast.push_back(n);
            }
            EXPECT_FALSE(db.Database.InTransaction()) << "no transaction is left open";
            // At once, the disk still failing: the tables under their names
            // as before the work, or done where it completed.
            TFileSummary atOnce;
            if (routine.ChangesOther || !db.Database.Connected()) {
                // Read without changing what the failure left.
                TWorkDatabase left(changed);
                left.Database.ReadOnly = true;
                atOnce = AtOnce(left, done, toFinish);
            } else {
                atOnce = AtOnce(db, done, toFinish);
            }
            if (message.empty()) {
                EXPECT_EQ(done, atOnce) << "the work completed, its tables read at once";
            } else {
                EXPECT_EQ("", asBeforeOrDone(atOnce)) << "the tables read at once, before: "
                                                      << ::testing::PrintToString(before);
            }
            if (routine.ChangesOther) {
                EXPECT_EQ(staffBefore, db.Summary()) << "the source file, read at once";
            }
            // Closed and opened while the disk is still failing: nothing
            // changes that could not be written.
            db.Database.Close();
            try {
                TWorkDatabase again(changed);
                again.Database.Open();
                again.Database.Close();
            } catch (const std::exception&) {
                // A file the failure left needing repair may refuse a silent open.
            }
        }
        // The disk takes writes again: the next open settles what is left.
        TWorkDatabase db(changed);
        db.OpenAsTheProgram();
        const TFileSummary after = db.Summary();
        // Every table, so that no scratch table is left either.
        if (message.empty()) {
            EXPECT_EQ(done, after) << "the work completed, its tables after the next open";
        } else {
            EXPECT_EQ("", asBeforeOrDone(after)) << "the tables after the next open, before: "
                                                 << ::testing::PrintToString(before);
        }
        EXPECT_EQ(0u, after.count(QUVPendingWorkTable)) << "no mark of work is left";
        EXPECT_EQ(std::set<std::string>{}, NamesBeside(path)) << "nothing is left beside the file";
        EXPECT_EQ(std::set<std::string>{}, NamesBeside(other)) << "nothing is left beside the other file";
        db.Exec("CREATE TABLE Later (ID INTEGER)");
        db.Exec("INSERT INTO Later VALUES (1)");
        db.Database.Close();
        EXPECT_EQ(1, db.Summary()["Later"].Rows) << "a row written afterwards stays";
        if (HasFatalFailure()) return;
    }
    std::string past;
    for (const std::int64_t n : completedPast) past += " " + std::to_string(n);
    std::cout << "[ disk      ] " << routine.Name << " with " << std::strerror(error) << ": " << tried
              << " failure points of " << operations << " operations tried, " << raised
              << " raised the disk's error, " << completedPast.size() << " completed past a failure"
              << (past.empty() ? "" : " (at" + past + ")") << ", " << toFinish
              << " left a whole table to take its name at the next open" << std::endl;
    // Every point up to the work's last operation fails it; the first past it completes.
    const std::int64_t points = (operations + stride - 1) / stride;
    EXPECT_EQ(points, tried) << "the work completed on a disk that failed under it";
    EXPECT_GT(endedAt, operations);
    // The error is raised at every point before the last step (some 18 of
    // the copy's 199 operations, of the restructure's 320), which is never
    // more than a quarter of the work.
    EXPECT_GT(raised, 0);
    EXPECT_LE(4 * completedPast.size(), static_cast<std::size_t>(tried)) << "the work completed past most failures";
}

class TableWorkLeftMarked : public TEngineFixture {};

// A copy the disk stopped as it took its name is finished by the next copy
// to that name before that one looks for the name: the next copy is
// refused as the name is taken, rather than copying every row to fail at
// its end, and no mark or scratch table stays.
TEST_F(TableWorkLeftMarked, ACopyToTheNameOfOneLeftToFinishFindsItFinished) {
    const std::string folder = Folder.Path("disk");
    std::filesystem::create_directory(folder);
    const std::string path = folder + "/staff.quv";
    MakeStaffFile(path, 20);
    TWorkDatabase db(path);
    db.Database.Open();
    {
        std::optional<TDiskFault> disk;
        TQUVPendingWork copy(db.Database, TQUVWorkKind::Copy, "Copied", false);
        db.Exec("CREATE TABLE " + copy.ScratchName() + " (ID INTEGER)");
        copy.SetCopied();
        disk.emplace(1, EIO, folder);
        EXPECT_ANY_THROW(copy.Publish());
    }
    const TFileSummary left = db.Summary();
    ASSERT_EQ(0u, left.count("Copied"));
    std::string message;
    try {
        db.Table("Staff")->CopyTable("Copied", "", "");
    } catch (const std::exception& e) {
        message = e.what();
    }
    EXPECT_NE(std::string::npos, message.find("Copied")) << message;
    const TFileSummary after = db.Summary();
    EXPECT_EQ(0u, after.count(QUVPendingWorkTable)) << "no mark of work is left";
    ASSERT_EQ(1u, after.count("Copied"));
    EXPECT_EQ(std::vector<std::string>{"ID"}, after.at("Copied").FieldNames) << "the first copy's table, finished";
    EXPECT_EQ(left.size() - 1, after.size()) << "the scratch table took its name; no other is left";
}

// The operations of the kinds a TDiskFault watches on files under
// `folder`, counted as it counts them, and the numbers of those on the file
// `own` and its journal.
class TOperationCount final : public os::TFileFaults {
public:
    TOperationCount(std::string folder, const std::string& own)
        : folder_(std::move(folder)), own_(own), journal_(TQUVCommitJournal::NameFor(own)),
          previous_(os::SetFileFaults(this)) {}
    ~TOperationCount() override { os::SetFileFaults(previous_); }
    TOperationCount(const TOperationCount&) = delete;
    TOperationCount& operator=(const TOperationCount&) = delete;

    int Before(os::FileOperation, const std::string& fileName, std::int64_t, std::int64_t) override {
        if (fileName.compare(0, folder_.size(), folder_) != 0) return 0;
        ++Seen;
        if (fileName == own_ || fileName == journal_) AtOwn.push_back(Seen);
        return 0;
    }
    std::int64_t Seen = 0;
    std::vector<std::int64_t> AtOwn;

private:
    std::string folder_, own_, journal_;
    os::TFileFaults* previous_;
};

class DamagedTableWorkDiskFaults : public TEngineFixture {};

// A repair of a file it must mend in the file itself before it copies
// (MakeRepairFile, DamageRepairFile: counters it cannot read, or a record
// count it cannot trust; the lowest free page holds deleted staff rows) on
// a disk that fails from operation n on, for a spread of n, every third n
// at the file itself and the n after each run of them (a full disk; every
// n, and a failing device too, with QUV_DISK_FAULTS=all): the repair stops with the disk's error, or is
// done past its last step. Once the disk takes writes again, the repair
// run again ends as on a sound disk, whatever the failed one wrote into the
// file: every row the file held and none of the deleted ones back, counters
// it could not read above every value the file names.
TEST_F(DamagedTableWorkDiskFaults, ARepairRunAgainAfterTheDiskFailedUnderItEndsAsOnASoundDisk) {
    const std::string folder = Folder.Path("disk");
    std::filesystem::create_directory(folder);
    const std::string base = Folder.Path("base.quv"), damaged = Folder.Path("damaged.quv");
    const std::string path = folder + "/staff.quv";
    MakeRepairFile(base, 400, 300, 350);
    const TFileSummary before = TWorkDatabase(base).Summary();
    const auto repair = [&] {
        TWorkDatabase db(path);
        const TQUVRepairReport report = TQUVDatabaseRebuild().Repair(db.Database);
        if (!report.Replaced) throw std::runtime_error(report.ErrorText);
    };
    for (const auto& [name, damage] : {std::pair{"counters it cannot read", TRepairDamage::Counters},
                                       std::pair{"a record count it cannot trust", TRepairDamage::RecordCount}}) {
        std::filesystem::copy_file(base, damaged, std::filesystem::copy_options::overwrite_existing);
        DamageRepairFile(damaged, damage);
        const TFileSummary expected = RepairedSummary(before, damage, 350);
        for (const int error : EveryFault() ? std::vector<int>{ENOSPC, EIO} : std::vector<int>{ENOSPC}) {
            const std::string what = std::string(name) + " with " + std::strerror(error);
            std::filesystem::copy_file(damaged, path, std::filesystem::copy_options::overwrite_existing);
            std::int64_t operations = 0;
            std::vector<std::int64_t> own;
            {
                TOperationCount count(folder, path);
                repair();
                operations = count.Seen;
                own = count.AtOwn;
            }
            ASSERT_EQ(expected, TWorkDatabase(path).Summary()) << what << ", on a sound disk";
            ASSERT_GT(operations, 10);
            ASSERT_FALSE(own.empty()) << "the repair did not mend the file itself";
            const std::int64_t stride = EveryFault() ? 1 : std::max<std::int64_t>(1, operations / 3);
            const std::set<std::int64_t> points = EndingPoints(operations, 1, stride, own, EveryFault());
            std::int32_t tried = 0, raised = 0;
            for (const std::int64_t n : points) {
                SCOPED_TRACE(what + ", failing from operation " + std::to_string(n) + " of " +
                             std::to_string(operations));
                std::filesystem::copy_file(damaged, path, std::filesystem::copy_options::overwrite_existing);
                std::string message;
                bool failed = false;
                {
                    TDiskFault disk(n, error, folder);
                    try {
                        repair();
                    } catch (const std::exception& e) {
                        message = e.what();
                    }
                    failed = disk.Failed();
                }
                tried += failed;
                if (!message.empty()) {
                    ++raised;
                    EXPECT_NE(std::string::npos, message.find(std::strerror(error)))
                        << "the error names the disk's: " << message;
                } else {
                    EXPECT_EQ(expected, TWorkDatabase(path).Summary()) << "the repair done past the failure";
                }
                EXPECT_NO_THROW(repair()) << "the repair run again";
                EXPECT_EQ(expected, TWorkDatabase(path).Summary()) << "the repair run again";
                EXPECT_EQ(std::set<std::string>{}, NamesBeside(path)) << "nothing is left beside the file";
                if (HasFatalFailure()) return;
            }
            std::cout << "[ disk      ] repair of " << what << ": " << tried << " failure points of " << operations
                      << " operations tried, " << raised << " raised the disk's error" << std::endl;
            EXPECT_EQ(static_cast<std::int32_t>(points.size()), tried) << "the repair went on past a failure unmet";
            EXPECT_GT(raised, 0);
        }
    }
}

std::vector<TFaultCase> FaultCases() {
    std::vector<TFaultCase> cases;
    for (std::size_t routine = 0; routine < Routines().size(); ++routine)
        for (const int error : {ENOSPC, EIO}) cases.push_back({routine, error});
    return cases;
}

INSTANTIATE_TEST_SUITE_P(Routines, TableWorkDiskFaults, ::testing::ValuesIn(FaultCases()), [](const auto& info) {
    const std::string routine = Routines()[info.param.Routine].Name;
    std::string name;
    for (const char c : routine)
        if (std::isalnum(static_cast<unsigned char>(c))) name += c;
    return name + (info.param.Error == ENOSPC ? "DiskFull" : "DeviceFails");
});

} // namespace
