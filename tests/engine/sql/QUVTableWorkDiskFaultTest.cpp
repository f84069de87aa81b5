// Long work on a database file on a disk that fills up (ENOSPC) or stops
// taking writes (EIO) part way (DiskFaults.h): ALTER TABLE's restructure, a
// table copy into the same file and into another one, compaction and repair,
// each run with the nth write, growth, cut or flush of the test's files and
// every later one failing, for n = 1, 2, ... until the work completes. After
// every failure: the error names the disk's, no transaction is left open,
// and once the disk takes writes again and the file is opened again, it
// holds its tables as before (a restructured table all its rows, in the old
// shape or the new; a copy whole or not there), no scratch table, mark of
// work or rebuild's folder, and a row written afterwards is still there
// after the file is closed and opened again.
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

#include "DiskFaults.h"
#include "EngineFixture.h"
#include "QUVDatabaseRebuild.h"
#include "QUVPendingWork.h"
#include "TableWorkSupport.h"

namespace {

bool EveryFault() { return EveryCase("QUV_DISK_FAULTS"); }

struct TRoutine {
    std::string Name;
    // Runs the work on the open database `db` of the staff file (the other file at `other`).
    std::function<void(TWorkDatabase& db, const std::string& other)> Work;
    // Whether the summary of the file the work changes is one it may leave:
    // as before, or with the work done. `staff`: the staff file's staff table.
    std::function<bool(const TFileSummary& before, const TFileSummary& after, const TTableSummary& staff)> Fits;
    // The work changes the other file, not the staff file.
    bool ChangesOther = false;
};

bool Same(const TFileSummary& before, const TFileSummary& after, const TTableSummary&) { return before == after; }

bool CopiedOrNot(const TFileSummary& before, const TFileSummary& after, const TTableSummary& staff) {
    TFileSummary expected = before;
    if (after.count("Copied")) expected["Copied"] = staff;
    return expected == after;
}

std::vector<TRoutine> Routines() {
    return {
        {"ALTER TABLE",
         [](TWorkDatabase& db, const std::string&) { db.Exec("ALTER TABLE Staff ADD (Phone VARCHAR(20))"); },
         [](const TFileSummary& before, const TFileSummary& after, const TTableSummary&) {
             TFileSummary changed = before;
             changed["Staff"] = WithPhone(before.at("Staff"));
             return after == before || after == changed;
         }},
        {"CopyTable in its file",
         [](TWorkDatabase& db, const std::string&) { db.Table("Staff")->CopyTable("Copied", "", ""); }, CopiedOrNot},
        {"CopyTable into another file",
         [](TWorkDatabase& db, const std::string& other) { db.Table("Staff")->CopyTable("Copied", other, ""); },
         CopiedOrNot, true},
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
    {
        const std::string& changed = routine.ChangesOther ? other : path;
        std::filesystem::copy_file(base, path, std::filesystem::copy_options::overwrite_existing);
        std::filesystem::copy_file(otherBase, other, std::filesystem::copy_options::overwrite_existing);
        const TFileSummary before = TWorkDatabase(changed).Summary();
        const TTableSummary staff = TWorkDatabase(path).Summary()["Staff"];
        // The operations of the whole work, as the fault counts them.
        std::int64_t operations = 0;
        {
            TWorkDatabase db(path);
            db.Database.Open();
            TDiskFault count(std::numeric_limits<std::int64_t>::max(), error, folder);
            routine.Work(db, other);
            operations = count.Seen();
        }
        ASSERT_GT(operations, 10);
        const std::int64_t stride = EveryFault() ? 1 : std::max<std::int64_t>(1, operations / (error == EIO ? 3 : 7));
        std::int32_t tried = 0, raised = 0, swallowed = 0;
        for (std::int64_t n = 1;; n += stride) {
            SCOPED_TRACE("the disk fails from operation " + std::to_string(n) + " of " + std::to_string(operations));
            std::filesystem::copy_file(base, path, std::filesystem::copy_options::overwrite_existing);
            std::filesystem::copy_file(otherBase, other, std::filesystem::copy_options::overwrite_existing);
            bool failed = false;
            {
                TWorkDatabase db(path);
                db.Database.Open();
                TDiskFault disk(n, error, folder);
                std::string message;
                try {
                    routine.Work(db, other);
                } catch (const std::exception& e) {
                    message = e.what();
                }
                failed = disk.Failed();
                if (!failed) {
                    EXPECT_EQ("", message) << "the work completes on a disk that takes every write";
                    break;
                }
                ++tried;
                if (!message.empty()) {
                    ++raised;
                    EXPECT_NE(std::string::npos, message.find(std::strerror(error)))
                        << "the error names the disk's: " << message;
                } else {
                    ++swallowed;
                }
                EXPECT_FALSE(db.Database.InTransaction()) << "no transaction is left open";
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
            EXPECT_TRUE(routine.Fits(before, after, staff)) << "the file holds its tables as before, or as after the work";
            EXPECT_EQ(0u, after.count(QUVPendingWorkTable)) << "no mark of work is left";
            EXPECT_EQ(std::set<std::string>{}, NamesBeside(path)) << "nothing is left beside the file";
            EXPECT_EQ(std::set<std::string>{}, NamesBeside(other)) << "nothing is left beside the other file";
            db.Exec("CREATE TABLE Later (ID INTEGER)");
            db.Exec("INSERT INTO Later VALUES (1)");
            db.Database.Close();
            EXPECT_EQ(1, db.Summary()["Later"].Rows) << "a row written afterwards stays";
            if (HasFatalFailure()) return;
        }
        std::cout << "[ disk      ] " << routine.Name << " with " << std::strerror(error) << ": " << tried
                  << " failure points of " << operations << " operations tried, " << raised << " raised the disk's error, "
                  << swallowed << " completed past a failure (what was left settled at the next open)" << std::endl;
    }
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
