// Long work on a database file killed part way by SIGKILL, in a second
// process (tools/testhelper/QUVSQLTestHelper.cpp): a restructure of the
// staff table behind ALTER TABLE, a table copy into the same file and into
// another one, a compaction and a repair (of a sound file, and of one whose
// counters or record count cannot be read). Whenever the process dies, the
// next user of the file finds every table whole under its name (in the old
// shape or the new, a copy whole or not there; a damaged file repaired as
// the repair not killed repairs it) and nothing the work left:
// no scratch table, no mark of the work, no rebuild's folder beside it; the
// file takes a row afterwards that is still there after it is closed and
// opened again. Work still going on in another process is left alone, and
// so are tables and folders that merely look like what work leaves; a
// compaction or repair in another process holds the file until its new file
// is in place, and a connection opened meanwhile waits for it.
//
// The test run kills at a few spread moments of files of 1,500 rows;
// QUV_KILLS=all kills a restructure of 25,000 rows at ten moments and the
// other work at more (scripts/stress-kills.sh).
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <functional>
#include <iostream>
#include <set>
#include <string>
#include <vector>

#include "EngineFixture.h"
#include "FakeClock.h"
#include "FileFaults.h"
#include "HelperProcess.h"
#include "QUVCommitJournal.h"
#include "QUVDatabaseRebuild.h"
#include "QUVExcept.h"
#include "QUVPendingWork.h"
#include "TableWorkSupport.h"

namespace {

bool EveryKill() { return EveryCase("QUV_KILLS"); }

// The helper's next line that is not a report of progress; `paused` stops
// at a pause too.
std::string NextAnswer(THelperProcess& helper, const std::string& what, bool paused = false) {
    for (;;) {
        std::string line = helper.ReadLine(120000, what);
        if (line.rfind("progress ", 0) != 0 && (paused || line != "paused")) return line;
    }
}

// The accesses to database files (writes, size changes, flushes) that
// `work` makes, counted as the helper counts them; the numbers of those to
// the file `own` and its journal go to `toOwn`.
std::int64_t AccessesOf(const std::function<void()>& work, const std::string& own = {},
                        std::vector<std::int64_t>* toOwn = nullptr) {
    struct TCount final : TObservingFileIO {
        std::int64_t N = 0;
        std::filesystem::path Own, OwnJournal;
        std::vector<std::int64_t>* ToOwn = nullptr;
        void Before(const TQUVFileAccess& access) override {
            if (access.Kind == TQUVFileAccessKind::Read) return;
            ++N;
            if (!ToOwn) return;
            const std::filesystem::path name = std::filesystem::weakly_canonical(access.FileName);
            if (name == Own || name == OwnJournal) ToOwn->push_back(N);
        }
    } count;
    if (toOwn) {
        count.Own = std::filesystem::weakly_canonical(own);
        count.OwnJournal = std::filesystem::weakly_canonical(TQUVCommitJournal::NameFor(own));
        count.ToOwn = toOwn;
    }
    TFileIOScope scope(count);
    work();
    return count.N;
}

// A moment to kill the work at: its first progress of at least Percent, or
// (Percent < 0) just before its access number Access.
struct TMoment {
    std::int32_t Percent = -1;
    std::int64_t Access = 0;
    std::string Text() const {
        return Percent >= 0 ? std::to_string(Percent) + "% of its progress" : "access " + std::to_string(Access);
    }
};

class TableWorkKills : public TEngineFixture {
protected:
    // Starts the helper, sends `work` and kills it at the moment. True when
    // it was killed before it answered.
    bool KillDuring(const std::string& work, const TMoment& moment) {
        THelperProcess helper(QUV_SQL_TEST_HELPER);
        if (moment.Percent < 0) {
            EXPECT_EQ("ok", helper.Call("diebefore " + std::to_string(moment.Access)));
            helper.Send(work);
            try {
                const std::string answer = NextAnswer(helper, work);
                ADD_FAILURE() << "the work ended before access " << moment.Access << ": " << answer;
                return false;
            } catch (const std::runtime_error&) {
                return true;
            }
        }
        helper.Send(work);
        for (;;) {
            const std::string line = helper.ReadLine(120000, work);
            if (line.rfind("progress ", 0) == 0) {
                if (std::stoi(line.substr(9)) >= moment.Percent) break;
                continue;
            }
            // The work ended before the moment came.
            EXPECT_EQ(0u, line.rfind("ok", 0)) << line;
            return false;
        }
        helper.Kill();
        return true;
    }

    // After the process died: the file as the next user finds it, checked
    // whole and without leftovers, takes a row that stays.
    TFileSummary CheckNextUser(const std::string& path) {
        TFileSummary summary;
        {
            TWorkDatabase db(path);
            db.OpenAsTheProgram();
            summary = db.Summary();
            db.Database.Close();
        }
        EXPECT_EQ(std::set<std::string>{}, NamesBeside(path)) << "nothing is left beside the file";
        TWorkDatabase again(path);
        again.Database.Open();
        again.Exec("CREATE TABLE Later (ID INTEGER)");
        again.Exec("INSERT INTO Later VALUES (7)");
        again.Database.Close();
        again.Database.Open();
        EXPECT_TRUE(again.Database.TableExists("Later"));
        EXPECT_EQ(1, again.Summary()["Later"].Rows) << "a row written afterwards stays";
        return summary;
    }

    // The moments to kill work of `accesses` accesses at: spread over its
    // progress while rows move, and over its last accesses, where the new
    // table takes its name (more of each with QUV_KILLS=all; the crash
    // points of QUVCrashPointTest.cpp end the same work at every access).
    static std::vector<TMoment> Moments(std::int64_t accesses) {
        std::vector<TMoment> moments;
        const std::vector<std::int32_t> percents =
            EveryKill() ? std::vector<std::int32_t>{2, 12, 25, 37, 50, 62, 75, 87, 97} : std::vector<std::int32_t>{35};
        for (std::int32_t percent : percents) moments.push_back({percent, 0});
        const std::int64_t last = EveryKill() ? 45 : 20, stride = EveryKill() ? 4 : 16;
        for (std::int64_t back = 3; back <= last && back < accesses; back += stride)
            moments.push_back({-1, accesses + 1 - back});
        return moments;
    }

    static void Report(const std::string& what, std::size_t tried, std::int32_t killed) {
        std::cout << "[ kills     ] " << what << ": " << tried << " moments, " << killed
                  << " killed before the work ended" << std::endl;
    }
};

TEST_F(TableWorkKills, ARestructureKilledAnywhereLeavesTheWholeTableUnderItsName) {
    const std::int32_t rows = EveryKill() ? 25000 : 1500;
    const std::string base = Folder.Path("base.quv"), path = Folder.Path("staff.quv");
    const std::string alter = "ALTER TABLE Staff ADD (Phone VARCHAR(20))";
    MakeStaffFile(base, rows);
    const TTableSummary before = TWorkDatabase(base).Summary()["Staff"];
    ASSERT_EQ(rows, before.Rows);
    std::filesystem::copy_file(base, path, std::filesystem::copy_options::overwrite_existing);
    const std::int64_t accesses = AccessesOf([&] {
        TWorkDatabase db(path);
        db.Database.Open();
        db.Exec(alter);
        db.Database.Close();
    });
    const std::vector<TMoment> moments = Moments(accesses);
    std::int32_t killed = 0;
    for (const TMoment& moment : moments) {
        SCOPED_TRACE("killed at " + moment.Text());
        std::filesystem::copy_file(base, path, std::filesystem::copy_options::overwrite_existing);
        killed += KillDuring("sql " + path + " " + alter, moment);
        if (EveryKill()) std::cout << "[ kills     ] restructure killed at " << moment.Text() << std::endl;
        TFileSummary after = CheckNextUser(path);
        after.erase("Later");
        ASSERT_EQ(1u, after.size()) << "the staff table alone";
        ASSERT_EQ(1u, after.count("Staff"));
        const TTableSummary& staff = after.at("Staff");
        EXPECT_TRUE(staff == before || staff == WithPhone(before))
            << staff.Rows << " of " << rows << " rows, " << staff.FieldNames.size() << " fields";
        if (HasFatalFailure()) return;
    }
    Report("restructure of " + std::to_string(rows) + " rows (" + std::to_string(accesses) + " accesses)",
           moments.size(), killed);
    EXPECT_EQ(static_cast<std::int32_t>(moments.size()), killed) << "the work ended before its kill";
}

TEST_F(TableWorkKills, ACopyKilledAnywhereIsWholeOrNotThereInTheSameFileAndInAnother) {
    const std::int32_t rows = EveryKill() ? 25000 : 1500;
    const std::string base = Folder.Path("base.quv"), path = Folder.Path("staff.quv"),
                      other = Folder.Path("other.quv"), otherBase = Folder.Path("otherbase.quv");
    MakeStaffFile(base, rows);
    MakeStaffFile(otherBase, 10);
    const TTableSummary staff = TWorkDatabase(base).Summary()["Staff"];
    const TFileSummary otherBefore = TWorkDatabase(otherBase).Summary();
    for (const bool intoOther : {false, true}) {
        const auto reset = [&] {
            std::filesystem::copy_file(base, path, std::filesystem::copy_options::overwrite_existing);
            std::filesystem::copy_file(otherBase, other, std::filesystem::copy_options::overwrite_existing);
        };
        reset();
        const std::int64_t accesses = AccessesOf([&] {
            TWorkDatabase db(path);
            db.Table("Staff")->CopyTable("Copied", intoOther ? other : "", "");
        });
        const std::vector<TMoment> moments = Moments(accesses);
        std::int32_t killed = 0;
        for (const TMoment& moment : moments) {
            SCOPED_TRACE(std::string(intoOther ? "into another file" : "in the same file") + ", killed at " +
                         moment.Text());
            reset();
            killed += KillDuring("copy " + path + " Staff Copied" + (intoOther ? " " + other : ""), moment);
            TFileSummary after = CheckNextUser(intoOther ? other : path);
            after.erase("Later");
            TFileSummary expected = intoOther ? otherBefore : TFileSummary{{"Staff", staff}};
            if (after.count("Copied")) expected["Copied"] = staff;
            EXPECT_EQ(expected, after) << "the copy is whole or not there, every other table as it was";
            if (intoOther) {
                EXPECT_EQ(staff, TWorkDatabase(path).Summary()["Staff"]) << "the source is as it was";
            }
            if (HasFatalFailure()) return;
        }
        Report(std::string("table copy of ") + std::to_string(rows) + " rows " +
                   (intoOther ? "into another file" : "in its file") + " (" + std::to_string(accesses) + " accesses)",
               moments.size(), killed);
        EXPECT_EQ(static_cast<std::int32_t>(moments.size()), killed) << "the work ended before its kill";
    }
}

// The mark of a copy under way, as a killed one leaves it: a table of its
// own in the file, which today's engine reads as any other table (its form
// pinned here). Only what such a mark names is settled: tables that merely
// look like a copy's or a restructure's, and marks the engine would never
// write, stay as they are; a table of the mark's name that is not the
// engine's is never taken for one.
TEST_F(TableWorkKills, OnlyWhatTheMarkOfKilledWorkNamesIsSettled) {
    const std::string path = Folder.Path("staff.quv");
    std::vector<std::string> statements = {
        "CREATE TABLE QUVPendingWork (WorkToken INTEGER, WorkKind VARCHAR(12), TargetName VARCHAR(255), "
        "ScratchName VARCHAR(255), ReplaceTarget LOGICAL, Copied LOGICAL)",
        // Marks the engine never writes: a scratch table of no shape of its
        // making (here the staff table), a kind it does not know.
        "INSERT INTO QUVPendingWork VALUES (5, 'COPY', 'Lost', 'Staff', FALSE, FALSE)",
        "INSERT INTO QUVPendingWork VALUES (6, 'MOVE', 'Staff', 'COPY_Copied_56', TRUE, TRUE)"};
    for (const std::string name : {"OLD_Staff_12", "NEW_Staff_34", "COPY_Copied_56"}) {
        statements.push_back("CREATE TABLE " + name + " (ID INTEGER)");
        statements.push_back("INSERT INTO " + name + " VALUES (1)");
    }
    MakeStaffFile(path, 1500, statements);
    const TFileSummary before = TWorkDatabase(path).Summary();
    ASSERT_TRUE(KillDuring("copy " + path + " Staff Copied", {40, 0}));
    {
        TWorkDatabase db(path);
        db.Database.ReadOnly = true;
        auto marks = db.Table(QUVPendingWorkTable);
        marks->Open();
        std::vector<std::string> fields;
        for (int i = 0; i < marks->FieldCount(); ++i) {
            const db::TField& f = marks->Fields()[i];
            fields.push_back(f.FieldName() + " " + std::to_string(static_cast<int>(f.DataType())) + " " +
                             std::to_string(f.Size()));
        }
        const auto field = [](const char* name, db::TFieldType type, int size) {
            return std::string(name) + " " + std::to_string(static_cast<int>(type)) + " " + std::to_string(size);
        };
        EXPECT_EQ((std::vector<std::string>{field("WorkToken", db::ftInteger, 0), field("WorkKind", db::ftString, 12),
                                            field("TargetName", db::ftString, 255),
                                            field("ScratchName", db::ftString, 255),
                                            field("ReplaceTarget", db::ftBoolean, 0), field("Copied", db::ftBoolean, 0)}),
                  fields);
        ASSERT_EQ(3, marks->RecordCount());
        marks->Last();
        EXPECT_NE(0, marks->FieldByName("WorkToken").AsInteger());
        EXPECT_EQ("COPY", marks->FieldByName("WorkKind").AsString());
        EXPECT_EQ("Copied", marks->FieldByName("TargetName").AsString());
        const std::string scratch = marks->FieldByName("ScratchName").AsString();
        EXPECT_EQ(0u, scratch.rfind("COPY_Copied_", 0)) << scratch;
        EXPECT_FALSE(marks->FieldByName("ReplaceTarget").AsBoolean());
        EXPECT_FALSE(marks->FieldByName("Copied").AsBoolean());
        EXPECT_TRUE(db.Database.TableExists(scratch)) << "the half copy, under its scratch name";
        EXPECT_FALSE(db.Database.TableExists("Copied"));
    }
    TFileSummary after = CheckNextUser(path);
    after.erase("Later");
    EXPECT_EQ(before, after) << "the half copy goes, and nothing else: the marks it cannot trust stay";

    const std::string other = Folder.Path("other.quv");
    MakeStaffFile(other, 10, {"CREATE TABLE QUVPendingWork (ID INTEGER)"});
    const TFileSummary otherBefore = TWorkDatabase(other).Summary();
    TWorkDatabase db(path);
    try {
        db.Table("Staff")->CopyTable("Copied", other, "");
        ADD_FAILURE() << "the copy went on without its mark";
    } catch (const EQUVException& e) {
        EXPECT_EQ(30450, e.NativeError);
        EXPECT_NE(std::string::npos,
                  e.Message.find("Cannot mark work in database '" + other +
                                 "': its table 'QUVPendingWork' is not the engine's own - Native error: 30611"))
            << e.Message;
    }
    EXPECT_EQ(otherBefore, TWorkDatabase(other).Summary());
    // Nor does it keep the file from being compacted or repaired.
    {
        TWorkDatabase rebuilt(other);
        EXPECT_TRUE(rebuilt.Database.CompactDatabase());
        EXPECT_TRUE(TQUVDatabaseRebuild().Repair(rebuilt.Database).Replaced);
    }
    EXPECT_EQ(otherBefore, TWorkDatabase(other).Summary());
}

// Compaction and repair, killed just before each of a spread of their
// accesses to database files and before each of their accesses to the
// database file itself (every one with QUV_KILLS=all), then the file's next
// open or rebuild: a sound file holds what it held (compacted or not); a
// damaged one, repaired by the next rebuild, ends as the repair not killed
// leaves it, whatever the killed one wrote into it: the rows it held, none
// of the deleted ones back, and counters that hand out no value again.
// What the killed rebuild left beside the file goes at the next open of
// the file or at the next rebuild.
TEST_F(TableWorkKills, ARebuildKilledAtItsCrashPointsLeavesNothingThatTheNextOpenOrRebuildKeeps) {
    const std::string base = Folder.Path("base.quv"), damaged = Folder.Path("damaged.quv"),
                      path = Folder.Path("staff.quv");
    // 1,100 of 1,500 staff rows; a note names Seq 1400 of a deleted row.
    MakeRepairFile(base, 1500, 1200, 1400);
    const TFileSummary before = TWorkDatabase(base).Summary();
    ASSERT_EQ(std::vector<std::int64_t>{1500}, before.at("Staff").Counters);
    ASSERT_EQ(std::vector<std::int64_t>{3}, before.at("Rings").Counters);
    struct TCase {
        const char* Name;
        const char* Work;
        TRepairDamage Damage;
    };
    const std::vector<TCase> cases = {
        {"compaction", "compact", TRepairDamage::None},
        {"repair", "repair", TRepairDamage::None},
        {"repair of counters it cannot read", "repair", TRepairDamage::Counters},
        {"repair of a record count it cannot trust", "repair", TRepairDamage::RecordCount},
    };
    for (const TCase& c : cases) {
        std::filesystem::copy_file(base, damaged, std::filesystem::copy_options::overwrite_existing);
        DamageRepairFile(damaged, c.Damage);
        const TFileSummary expected = RepairedSummary(before, c.Damage, 1400);
        const bool sound = c.Damage == TRepairDamage::None;
        const auto work = [&](TWorkDatabase& db) {
            if (std::string(c.Work) == "compact")
                db.Database.CompactDatabase();
            else
                EXPECT_TRUE(TQUVDatabaseRebuild().Repair(db.Database).Replaced);
        };
        // The accesses of the whole work, counted as the helper counts them,
        // and those to the file itself.
        std::filesystem::copy_file(damaged, path, std::filesystem::copy_options::overwrite_existing);
        std::vector<std::int64_t> own;
        const std::int64_t accesses = AccessesOf(
            [&] {
                TWorkDatabase db(path);
                work(db);
            },
            path, &own);
        ASSERT_GT(accesses, 20);
        ASSERT_EQ(expected, TWorkDatabase(path).Summary()) << c.Name << " not killed";
        // An odd stride, so that the kills fall on odd and even accesses and
        // both ways of settling what they left are tried; at the file itself
        // (the repair mending a table before it copies it: what it allocates,
        // then a commit), every third access and the one after each stretch
        // of them.
        const std::int64_t stride = EveryKill() ? 1 : (accesses / (own.empty() ? 7 : 3)) | 1;
        const std::set<std::int64_t> moments = EndingPoints(accesses, 1 + stride / 2, stride, own, EveryKill());
        std::int32_t tried = 0, killed = 0, left = 0, removed = 0, opened = 0, rebuilt = 0;
        for (const std::int64_t k : moments) {
            SCOPED_TRACE(std::string(c.Name) + " killed before access " + std::to_string(k) + " of " +
                         std::to_string(accesses));
            std::filesystem::copy_file(damaged, path, std::filesystem::copy_options::overwrite_existing);
            ++tried;
            killed += KillDuring(std::string(c.Work) + " " + path, {-1, k});
            const bool leftSome = !NamesBeside(path).empty();
            left += leftSome;
            // The next open removes what was left, or the next rebuild does;
            // a damaged file is repaired by the next rebuild.
            TWorkDatabase db(path);
            if (k % 2 == 0) {
                ++opened;
                db.Database.Open();
                db.Database.Close();
            } else {
                ++rebuilt;
                if (sound) {
                    EXPECT_NO_THROW(db.Database.CompactDatabase());
                }
            }
            if (!sound) {
                EXPECT_NO_THROW(work(db));
            }
            const bool leftNothing = NamesBeside(path).empty();
            removed += leftSome && leftNothing;
            EXPECT_EQ(std::set<std::string>{}, NamesBeside(path)) << "left beside the file";
            EXPECT_EQ(expected, db.Summary()) << "the file holds what it held";
            if (HasFatalFailure()) return;
        }
        std::cout << "[ kills     ] " << c.Name << ": " << tried << " of " << accesses << " crash points ("
                  << own.size() << " at the file itself), " << killed << " killed, " << left
                  << " that left a work folder, " << removed << " of them removed (" << opened
                  << " settled by the next open, " << rebuilt << " by the next rebuild)" << std::endl;
        EXPECT_EQ(tried, killed) << c.Name << ": the work ended before its kill";
        EXPECT_GT(left, 0) << c.Name << ": no kill left a work folder to remove";
        EXPECT_EQ(left, removed) << c.Name;
        EXPECT_GT(opened, 0) << c.Name;
        EXPECT_GT(rebuilt, 0) << c.Name;
    }
}

// Work that is still going on in another process (paused half way) is
// never settled by an open of the file, nor is a rebuild's folder in use
// removed; once that process is killed, the next open settles both.
TEST_F(TableWorkKills, LiveWorkInAnotherProcessIsLeftAlone) {
    const std::string path = Folder.Path("staff.quv");
    MakeStaffFile(path, 3000);
    const TTableSummary staff = TWorkDatabase(path).Summary()["Staff"];
    {
        THelperProcess helper(QUV_SQL_TEST_HELPER);
        EXPECT_EQ("ok", helper.Call("multiuser 1"));
        EXPECT_EQ("ok", helper.Call("pauseat 40"));
        helper.Send("copy " + path + " Staff Copied");
        ASSERT_EQ("paused", NextAnswer(helper, "the pause", true));
        {
            TWorkDatabase db(path, true);
            db.Database.Open();
            std::vector<std::string> names;
            db.Database.GetTableNames(names);
            EXPECT_EQ(3u, names.size()) << "the copy's scratch table and its mark stay";
            EXPECT_TRUE(db.Database.TableExists(QUVPendingWorkTable));
            db.Database.Close();
        }
        helper.Kill();
    }
    {
        TWorkDatabase db(path, true);
        EXPECT_EQ((TFileSummary{{"Staff", staff}}), db.Summary()) << "settled once its process is gone";
    }

    // A compaction paused half way (the file open nowhere else, as a
    // compaction needs): its folder beside the file stays.
    THelperProcess helper(QUV_SQL_TEST_HELPER);
    EXPECT_EQ("ok", helper.Call("pauseat 40"));
    helper.Send("compact " + path);
    ASSERT_EQ("paused", NextAnswer(helper, "the pause", true));
    ASSERT_EQ(1u, NamesBeside(path).size());
    QUVRemoveRebuildLeftovers(path);
    EXPECT_EQ(1u, NamesBeside(path).size()) << "a folder in use stays";
    helper.Send("go");
    EXPECT_EQ("ok", NextAnswer(helper, "the compaction"));
    EXPECT_EQ(std::set<std::string>{}, NamesBeside(path));
}

// A compaction or a repair in another process holds the file from its check
// until its new file is in place. A connection opened while that process is
// paused between closing the file and renaming its new file over it waits
// (through the clock) for the rename, then works on the new file: the row
// it adds is there once both are done.
TEST_F(TableWorkKills, AConnectionOpenedWhileAnotherProcessReplacesTheFileWaitsAndKeepsItsRow) {
    const std::string path = Folder.Path("staff.quv");
    MakeStaffFile(path, 1500);
    std::int64_t rows = 1500;
    for (const char* work : {"compact", "repair"}) {
        SCOPED_TRACE(work);
        THelperProcess helper(QUV_SQL_TEST_HELPER);
        ASSERT_EQ("ok", helper.Call("pauseafter"));
        helper.Send(std::string(work) + " " + path);
        ASSERT_EQ("paused", NextAnswer(helper, "the pause", true));
        std::string answer;
        const auto finish = [&] {
            if (!answer.empty()) return;
            helper.Send("go");
            answer = NextAnswer(helper, work);
        };
        TFakeClock clock;
        clock.OnSleep = finish;
        {
            TWorkDatabase db(path, true);
            db.Database.Open();
            db.Exec("INSERT INTO Staff (ID, Name, Dept, Score) VALUES (" + std::to_string(++rows) +
                    ", 'beside', 'd1', 1)");
            db.Database.Close();
        }
        const bool waited = !answer.empty();
        finish();
        EXPECT_EQ(0u, answer.rfind("ok", 0)) << answer;
        EXPECT_TRUE(waited) << "the open did not wait for the other process";
        EXPECT_EQ(std::vector<std::int32_t>(clock.Sleeps.size(), 20), clock.Sleeps);
        TWorkDatabase check(path);
        EXPECT_EQ(rows, check.Summary()["Staff"].Rows) << "the row added beside the work";
        EXPECT_EQ(std::set<std::string>{}, NamesBeside(path));
    }
}

} // namespace
