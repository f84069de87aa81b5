// Every workload below ends at its accesses to its files in four ways
// (CrashPointSupport.h): the process ends just before a change, or with it
// half made; the change and every later one fail with an I/O error; the
// power fails. After each ending the file is opened as the next user would
// and checked: it holds every finished commit and nothing more, or says it
// needs repair and is repaired into a sound file; either way it reads whole,
// its free-space maps agree with its pages and it takes a further write.
//
// The workloads between them: records and BLOBs in transactions of several
// users, with a rollback; encrypted files of each algorithm with compressed
// BLOBs; pages of 1024, 2048, 8192 and 16384 bytes; writes outside a
// transaction and single-user sessions; B-tree pages split and merged as
// tables grow and shrink; tables created, altered, renamed, emptied and
// dropped, indexes added and dropped, fields renamed; several tables in one
// transaction; a new file with its system files; compaction and repair
// themselves; commits that flush. A second family ends the recovery from an
// ending in turn: the open and its repair question, the repair, the first
// write after it.
//
// The test run checks a share of the endings of each workload and mode;
// QUV_CRASH_POINTS=all checks every one (scripts/stress-kills.sh), and
// QUV_CRASH_SEED varies the power losses.
#include "CrashPointSupport.h"

namespace {

// Opens the file, runs `work` on it and closes it again.
void WithDatabase(const std::string& path, const TFileSettings& settings,
                  const std::function<void(TCrashDatabase&)>& work) {
    TCrashDatabase db(path, settings);
    db.Open();
    work(db);
    db.Close();
}

void CreateFile(const std::string& path, const TFileSettings& settings, const std::vector<std::string>& statements) {
    TCrashDatabase db(path, settings);
    db.Create();
    db.Open();
    for (const std::string& sql : statements) db.Exec(sql);
    db.Close();
}

std::string Name(std::int32_t id, char fill = 'n') { return std::string(120, fill) + std::to_string(id); }

// Each step in a transaction of its own, some of them flushed, one rolled back.
void InTransaction(TCrashDatabase& db, bool flush, const std::function<void()>& step) {
    db.Database.StartTransaction();
    step();
    db.Database.Commit(flush);
}

// A workload whose file starts with the tables `statements` make and whose
// work runs `steps` on the open file.
TCrashWorkload TablesWorkload(std::string name, TFileSettings settings, std::int32_t budget,
                              std::vector<std::string> statements, std::function<void(TCrashDatabase&)> steps) {
    TCrashWorkload w;
    w.Name = std::move(name);
    w.Settings = std::move(settings);
    w.Budget = budget;
    w.Prepare = [statements](const std::string& path, const TFileSettings& s) { CreateFile(path, s, statements); };
    w.Work = [steps](const std::string& path, const TFileSettings& s) { WithDatabase(path, s, steps); };
    return w;
}

// Records and BLOBs in transactions of a multi-user session: inserts,
// updates that rename and that grow and shrink BLOBs across pages, deletes,
// a rollback, the file grown and its free tail cut.
TCrashWorkload Records() {
    const auto steps = [](TCrashDatabase& db) {
        auto insert = [&](std::int32_t id, const std::string& name, std::size_t blob) {
            db.Insert("Work", {{"ID", rtl::Variant(id)},
                               {"NAME", rtl::Variant(name)},
                               {"DATA", blob ? TCrashDatabase::Blob(blob, static_cast<std::uint32_t>(id))
                                             : rtl::Variant::Null()}});
        };
        auto blob = [&](std::int32_t id, std::size_t size) {
            db.Update("Work", "PK", id, {{"DATA", TCrashDatabase::Blob(size, static_cast<std::uint32_t>(id + 1000))}});
        };
        InTransaction(db, false, [&] { for (std::int32_t id = 1; id <= 12; ++id) insert(id, Name(id), 0); });
        InTransaction(db, false, [&] { insert(13, Name(13), 30000); });
        InTransaction(db, true, [&] {
            db.Update("Work", "PK", 3, {{"NAME", rtl::Variant(Name(3, 'r'))}});
            blob(5, 5000);
        });
        InTransaction(db, false, [&] { blob(13, 90000); });
        InTransaction(db, false, [&] { for (std::int32_t id : {2, 4, 6, 8}) db.Delete("Work", "PK", id); });
        InTransaction(db, false, [&] { for (std::int32_t id = 20; id < 60; ++id) insert(id, Name(id, 'm'), 0); });
        db.Database.StartTransaction();
        for (std::int32_t id = 60; id < 66; ++id) insert(id, Name(id), 9000);
        db.Database.Rollback();
        InTransaction(db, true, [&] { blob(13, 200); });
        InTransaction(db, false, [&] { for (std::int32_t id = 20; id < 60; ++id) db.Delete("Work", "PK", id); });
        InTransaction(db, false, [&] { for (std::int32_t id : {5, 13}) db.Delete("Work", "PK", id); });
        InTransaction(db, false, [&] { for (std::int32_t id = 100; id < 106; ++id) insert(id, Name(id, 'q'), 3000); });
    };
    return TablesWorkload("Records", {.MultiUser = true}, 24,
                          {"CREATE TABLE Work (ID INTEGER, NAME VARCHAR(150), DATA BLOB, PRIMARY KEY PK (ID), "
                           "INDEX ByName (NAME))"},
                          steps);
}

// An encrypted file with BLOBs compressed by each algorithm, small and
// spread over pages, written outside transactions and in transactions
// over two tables, some flushed.
TCrashWorkload Encrypted(std::uint8_t algorithm) {
    const auto steps = [](TCrashDatabase& db) {
        auto doc = [&](std::int32_t id, std::size_t size, bool compressible) {
            const auto seed = static_cast<std::uint32_t>(id);
            db.Insert("Docs", {{"ID", rtl::Variant(id)},
                               {"Title", rtl::Variant("doc " + std::to_string(id))},
                               {"Z", TCrashDatabase::Blob(size, seed, compressible)},
                               {"B", TCrashDatabase::Blob(size / 2 + 1, seed + 1, compressible)},
                               {"P", TCrashDatabase::Blob(size / 3 + 1, seed + 2, compressible)}});
        };
        for (std::int32_t id = 1; id <= 4; ++id) doc(id, 300 * static_cast<std::size_t>(id), true);
        doc(5, 9000, false);
        InTransaction(db, true, [&] {
            doc(6, 6000, true);
            for (std::int32_t n = 1; n <= 5; ++n)
                db.Insert("Notes", {{"ID", rtl::Variant(n)},
                                    {"Doc", rtl::Variant(6)},
                                    {"Note", rtl::Variant("note " + std::to_string(n))}});
            db.Delete("Docs", "PK", 2);
        });
        db.Update("Docs", "PK", 5, {{"Z", TCrashDatabase::Blob(200, 55)}, {"P", rtl::Variant::Null()}});
        db.Update("Docs", "PK", 1, {{"B", TCrashDatabase::Blob(12000, 11, false)}});
        InTransaction(db, false, [&] {
            db.Exec("UPDATE Notes SET Note = 'changed' WHERE ID > 2");
            db.Exec("DELETE FROM Docs WHERE ID = 3");
            doc(7, 500, true);
        });
        db.Exec("DELETE FROM Notes WHERE ID < 3");
    };
    return TablesWorkload(
        "Encrypted" + std::to_string(algorithm),
        {.Password = "crash secret", .Algorithm = algorithm, .PageSize = 2048}, 10,
        {"CREATE TABLE Docs (ID INTEGER, Title VARCHAR(40), "
         "Z BLOB BLOBCOMPRESSIONALGORITHM ZLIB BLOBCOMPRESSIONMODE 6, "
         "B BLOB BLOBCOMPRESSIONALGORITHM BZIP BLOBCOMPRESSIONMODE 6, "
         "P BLOB BLOBCOMPRESSIONALGORITHM PPM BLOBCOMPRESSIONMODE 6, PRIMARY KEY PK (ID), INDEX ByTitle (Title))",
         "CREATE TABLE Notes (ID INTEGER, Doc INTEGER, Note VARCHAR(60), PRIMARY KEY PK (ID))"},
        steps);
}

// 1024-byte pages: indexes on long keys split as rows come one at a time
// outside any transaction, merge as most of them go, and grow again.
TCrashWorkload SmallPages() {
    const auto steps = [](TCrashDatabase& db) {
        auto row = [&](std::int32_t id) {
            db.Insert("Keys", {{"ID", rtl::Variant(id)},
                               {"K", rtl::Variant(std::string(60, static_cast<char>('a' + id % 26)) + std::to_string(id))},
                               {"V", rtl::Variant(id * 7 % 101)}});
        };
        for (std::int32_t id = 1; id <= 30; ++id) row(id);
        InTransaction(db, false, [&] { for (std::int32_t id = 31; id <= 70; ++id) row(id); });
        db.Exec("DELETE FROM Keys WHERE ID > 8 AND ID < 64");
        db.Exec("UPDATE Keys SET V = V + 1000 WHERE ID < 5");
        for (std::int32_t id = 100; id < 112; ++id) row(id);
        InTransaction(db, true, [&] { db.Exec("DELETE FROM Keys WHERE ID >= 64"); });
    };
    return TablesWorkload("SmallPages", {.PageSize = 1024}, 22,
                          {"CREATE TABLE Keys (ID INTEGER, K VARCHAR(90), V INTEGER, PRIMARY KEY PK (ID), "
                           "INDEX ByK (K), INDEX ByV (V DESC))"},
                          steps);
}

// Structure changes in a multi-user session on 8192-byte pages: tables
// created, filled, altered (a column added, one dropped, one made longer),
// renamed, emptied and dropped, indexes added and dropped, a field renamed,
// and a transaction over three tables.
TCrashWorkload Structure() {
    const auto steps = [](TCrashDatabase& db) {
        for (std::int32_t id = 1; id <= 25; ++id)
            db.Exec("INSERT INTO Staff VALUES (" + std::to_string(id) + ", 'person " + std::to_string(id) + "', 'd" +
                    std::to_string(id % 4) + "')");
        db.Exec("CREATE TABLE Leave (ID INTEGER, Staff INTEGER, Days INTEGER, Notes MEMO, PRIMARY KEY PK (ID))");
        db.Exec("CREATE INDEX ByDept ON Staff (Dept, Name)");
        InTransaction(db, false, [&] {
            for (std::int32_t id = 1; id <= 10; ++id)
                db.Exec("INSERT INTO Leave VALUES (" + std::to_string(id) + ", " + std::to_string(id) + ", " +
                        std::to_string(id % 5) + ", 'leave note " + std::to_string(id) + "')");
        });
        db.Exec("ALTER TABLE Staff ADD (Phone VARCHAR(20), Grade INTEGER)");
        db.Exec("UPDATE Staff SET Grade = ID * 2");
        db.Exec("ALTER TABLE Leave DROP (Notes)");
        db.Exec("ALTER TABLE Staff MODIFY (Name VARCHAR(60))");
        db.Exec("RENAME TABLE Leave TO Absence");
        db.Exec("ALTER TABLE Staff RENAME Phone TO Mobile");
        db.Exec("CREATE TABLE Scratch (ID INTEGER, Text VARCHAR(200))");
        db.Exec("CREATE INDEX ByText ON Scratch (Text)");
        InTransaction(db, true, [&] {
            db.Exec("INSERT INTO Scratch VALUES (1, 'one')");
            db.Exec("INSERT INTO Absence VALUES (11, 3, 9)");
            db.Exec("DELETE FROM Staff WHERE ID > 20");
        });
        db.Exec("DROP INDEX Staff.ByDept");
        db.Exec("DELETE FROM Scratch");
        db.Exec("DROP TABLE Scratch");
        db.Exec("DROP INDEX Absence.PK");
    };
    return TablesWorkload("Structure", {.PageSize = 8192, .MultiUser = true}, 28,
                          {"CREATE TABLE Staff (ID INTEGER, Name VARCHAR(30), Dept VARCHAR(10), PRIMARY KEY PK (ID))"},
                          steps);
}

// A new file: the database file with its system directory, session and
// table-list files, on 16384-byte pages, then its first table and rows.
TCrashWorkload NewFile() {
    TCrashWorkload w;
    w.Name = "NewFile";
    w.Settings.PageSize = 16384;
    w.Budget = 0;
    w.Work = [](const std::string& path, const TFileSettings& s) {
        CreateFile(path, s, {"CREATE TABLE First (ID INTEGER, Name VARCHAR(20), PRIMARY KEY PK (ID))",
                             "INSERT INTO First VALUES (1, 'one')", "INSERT INTO First VALUES (2, 'two')"});
    };
    return w;
}

// A file with three tables, deleted rows and leaked pages: compaction.
void PrepareCluttered(const std::string& path, const TFileSettings& s) {
    CreateFile(path, s, {"CREATE TABLE A (ID INTEGER, Doc BLOB, PRIMARY KEY PK (ID))",
                         "CREATE TABLE B (ID INTEGER, Name VARCHAR(50), INDEX ByName (Name))",
                         "CREATE TABLE C (ID INTEGER)"});
    WithDatabase(path, s, [](TCrashDatabase& db) {
        for (std::int32_t id = 1; id <= 12; ++id) {
            db.Insert("A", {{"ID", rtl::Variant(id)}, {"Doc", TCrashDatabase::Blob(3000, static_cast<std::uint32_t>(id))}});
            db.Exec("INSERT INTO B VALUES (" + std::to_string(id) + ", 'name " + std::to_string(id) + "')");
        }
        db.Exec("DELETE FROM A WHERE ID > 6");
    });
    // Pages allocated for work that never committed.
    TQUVDiskPageManager pages;
    pages.OpenDatabaseFile(path, {s.Password, s.Algorithm}, {});
    for (std::int32_t i = 0; i < 5; ++i) pages.FreeSpaceManager->AllocatePage();
}

TCrashWorkload Compaction() {
    TCrashWorkload w;
    w.Name = "Compaction";
    w.Budget = 16;
    w.Prepare = PrepareCluttered;
    w.Work = [](const std::string& path, const TFileSettings& s) {
        TCrashDatabase db(path, s);
        db.Database.CompactDatabase();
    };
    return w;
}

// A file left in the middle of a commit that changed two tables: repair.
TCrashWorkload Repair() {
    TCrashWorkload w;
    w.Name = "Repair";
    w.Budget = 16;
    w.Prepare = [](const std::string& path, const TFileSettings& s) {
        PrepareCluttered(path, s);
        TFileHistory history(path);
        {
            TFileIOScope scope(history);
            WithDatabase(path, s, [](TCrashDatabase& db) {
                InTransaction(db, false, [&] {
                    db.Exec("DELETE FROM B WHERE ID < 9");
                    for (std::int32_t id = 20; id < 26; ++id)
                        db.Insert("A", {{"ID", rtl::Variant(id)}, {"Doc", TCrashDatabase::Blob(2500, 7)}});
                });
            });
        }
        // The process ends halfway through the commit's page writes.
        std::vector<std::size_t> inCommit;
        bool committing = false;
        for (std::size_t k = 1; k <= history.Count(); ++k) {
            if (history.At(k).CommitState >= 0) committing = history.At(k).CommitState == QUVCommitStateCommitting;
            else if (committing && history.IsChange(k)) inCommit.push_back(k);
        }
        if (inCommit.empty()) throw std::logic_error("the commit wrote no page");
        WriteFileBytes(path, history.ProcessEnding(inCommit[inCommit.size() / 2], false).Bytes);
    };
    w.Work = [](const std::string& path, const TFileSettings& s) {
        // A repair that could not rebuild the file says so in its text alone.
        TCrashDatabase db(path, s);
        const TQUVRepairReport report = TQUVDatabaseRebuild().Repair(db.Database);
        if (!report.Replaced) throw rtl::Exception(report.ErrorText);
    };
    return w;
}

// A table of 1,100 staff with three indexes: more rows than one batch of a
// copy commits.
void PrepareStaff(const std::string& path, const TFileSettings& s) {
    CreateFile(path, s, {"CREATE TABLE Staff (ID INTEGER, Name VARCHAR(40), Dept VARCHAR(10), Score INTEGER, "
                         "PRIMARY KEY PK (ID), INDEX ByName (Name), INDEX ByDept (Dept, Score))"});
    WithDatabase(path, s, [](TCrashDatabase& db) {
        InTransaction(db, false, [&] {
            for (std::int32_t id = 1; id <= 1100; ++id)
                db.Insert("Staff", {{"ID", rtl::Variant(id)},
                                    {"Name", rtl::Variant("member " + std::to_string(id * 7919 % 1100))},
                                    {"Dept", rtl::Variant("d" + std::to_string(id % 9))},
                                    {"Score", rtl::Variant(id % 101)}});
        });
    });
}

// What the next user finds after a copy or restructure ended anywhere: the
// tables `tables` and no other, each holding the rows counted there, or
// none at all for a count of -1 (a copy that never began).
std::string TablesWhole(const TContents& contents, const std::map<std::string, std::vector<std::size_t>>& tables) {
    std::string problems;
    for (const std::string& name : TableNames(contents))
        if (!tables.count(name)) problems += "table " + name + " is left; ";
    for (const auto& [name, counts] : tables) {
        const TContents lines = TableLines(contents, name);
        const std::size_t rows = static_cast<std::size_t>(
            std::count_if(lines.begin(), lines.end(), [&](const std::string& line) {
                return line.compare(0, name.size() + 5, name + "|row|") == 0;
            }));
        const bool present = !lines.empty();
        const bool fits = std::any_of(counts.begin(), counts.end(), [&](std::size_t n) {
            return n == static_cast<std::size_t>(-1) ? !present : present && rows == n;
        });
        if (!fits) problems += "table " + name + (present ? " holds " + std::to_string(rows) + " rows; " : " is gone; ");
    }
    return problems;
}

constexpr std::size_t Absent = static_cast<std::size_t>(-1);

// ALTER TABLE adding a column to the staff table: its rows move a batch at
// a time into the new table, which takes the old one's place once whole.
TCrashWorkload Restructure() {
    TCrashWorkload w;
    w.Name = "Restructure";
    w.Budget = 6;
    w.Prepare = PrepareStaff;
    w.Whole = [](const TContents& contents) { return TablesWhole(contents, {{"Staff", {1100}}}); };
    w.Work = [](const std::string& path, const TFileSettings& s) {
        WithDatabase(path, s, [](TCrashDatabase& db) { db.Exec("ALTER TABLE Staff ADD (Phone VARCHAR(20))"); });
    };
    return w;
}

// The staff table copied under another name in its own file, and into
// another file (the one watched) beside a table it holds already.
TCrashWorkload CopyTable(bool intoOtherFile) {
    TCrashWorkload w;
    w.Name = intoOtherFile ? "CopyOut" : "CopyIn";
    w.Budget = intoOtherFile ? 8 : 5;
    const auto source = [intoOtherFile](const std::string& path) {
        return intoOtherFile ? (std::filesystem::path(path).parent_path() / "copy-source.quv").string() : path;
    };
    w.Prepare = [intoOtherFile, source](const std::string& path, const TFileSettings& s) {
        if (intoOtherFile) {
            std::filesystem::remove(source(path));
            CreateFile(path, s, {"CREATE TABLE Kept (ID INTEGER, Note VARCHAR(20))", "INSERT INTO Kept VALUES (1, 'kept')"});
        }
        PrepareStaff(source(path), s);
    };
    w.Work = [intoOtherFile, source](const std::string& path, const TFileSettings& s) {
        WithDatabase(source(path), s, [&](TCrashDatabase& db) {
            db.Table("Staff")->CopyTable("Copied", intoOtherFile ? path : "", s.Password);
        });
    };
    w.Whole = [intoOtherFile](const TContents& contents) {
        return TablesWhole(contents, {{intoOtherFile ? "Kept" : "Staff", {intoOtherFile ? 1u : 1100u}},
                                      {"Copied", {Absent, 1100}}});
    };
    return w;
}

// Transfers between accounts, each a transaction that moves an amount from
// one row to another and adds a row to a ledger, through the components and
// through SQL; and transactions that delete an account and insert its key
// again. Whatever ending, the balances are the opening ones moved by the
// ledger's rows exactly, and every account is there.
TCrashWorkload Transfers() {
    const auto steps = [](TCrashDatabase& db) {
        std::int32_t entry = 0;
        auto balanceOf = [&](std::int32_t id) {
            auto t = db.Table("Accounts", "PK");
            if (!t->FindKey({rtl::Variant(id)})) throw std::runtime_error("no account " + std::to_string(id));
            return t->FieldByName("Balance").AsInteger();
        };
        auto transfer = [&](std::int32_t from, std::int32_t to, std::int32_t amount, bool sql) {
            ++entry;
            InTransaction(db, false, [&] {
                if (sql) {
                    db.Exec("UPDATE Accounts SET Balance = Balance - " + std::to_string(amount) + " WHERE ID = " + std::to_string(from));
                    db.Exec("UPDATE Accounts SET Balance = Balance + " + std::to_string(amount) + " WHERE ID = " + std::to_string(to));
                    db.Exec("INSERT INTO Ledger (ID, FromID, ToID, Amount) VALUES (" + std::to_string(entry) + ", " +
                            std::to_string(from) + ", " + std::to_string(to) + ", " + std::to_string(amount) + ")");
                } else {
                    db.Update("Accounts", "PK", from, {{"Balance", rtl::Variant(balanceOf(from) - amount)}});
                    db.Update("Accounts", "PK", to, {{"Balance", rtl::Variant(balanceOf(to) + amount)},
                                                     {"Memo", TCrashDatabase::Blob(3000 + 50 * static_cast<std::size_t>(entry),
                                                                                   static_cast<std::uint32_t>(entry))}});
                    db.Insert("Ledger", {{"ID", rtl::Variant(entry)},
                                         {"FromID", rtl::Variant(from)},
                                         {"ToID", rtl::Variant(to)},
                                         {"Amount", rtl::Variant(amount)},
                                         {"Note", TCrashDatabase::Blob(700, static_cast<std::uint32_t>(entry) + 99)}});
                }
            });
        };
        // The account deleted and its key inserted again, with what it held.
        auto reinsert = [&](std::int32_t id, bool sql) {
            const std::int32_t balance = balanceOf(id);
            InTransaction(db, false, [&] {
                if (sql) {
                    db.Exec("DELETE FROM Accounts WHERE ID = " + std::to_string(id));
                    db.Exec("INSERT INTO Accounts (ID, Balance) VALUES (" + std::to_string(id) + ", " + std::to_string(balance) + ")");
                } else {
                    db.Delete("Accounts", "PK", id);
                    db.Insert("Accounts", {{"ID", rtl::Variant(id)},
                                           {"Balance", rtl::Variant(balance)},
                                           {"Memo", TCrashDatabase::Blob(5000, static_cast<std::uint32_t>(id) + 500)}});
                }
            });
        };
        for (std::int32_t i = 0; i < 6; ++i) transfer(1 + i % 6, 1 + (i + 2) % 6, 10 + 7 * i, i % 2 == 1);
        reinsert(3, false);
        transfer(3, 1, 55, false);
        reinsert(4, true);
        transfer(4, 2, 66, true);
        reinsert(3, true);
    };
    TCrashWorkload w = TablesWorkload(
        "Transfers", {.MultiUser = true}, 24,
        {"CREATE TABLE Accounts (ID INTEGER, Balance INTEGER, Memo BLOB, PRIMARY KEY PK (ID))",
         "CREATE TABLE Ledger (ID INTEGER, FromID INTEGER, ToID INTEGER, Amount INTEGER, Note BLOB, PRIMARY KEY PK (ID))",
         "INSERT INTO Accounts (ID, Balance) VALUES (1, 1000)", "INSERT INTO Accounts (ID, Balance) VALUES (2, 1000)",
         "INSERT INTO Accounts (ID, Balance) VALUES (3, 1000)", "INSERT INTO Accounts (ID, Balance) VALUES (4, 1000)",
         "INSERT INTO Accounts (ID, Balance) VALUES (5, 1000)", "INSERT INTO Accounts (ID, Balance) VALUES (6, 1000)"},
        steps);
    w.Whole = [](const TContents& contents) -> std::string {
        std::map<std::int32_t, std::int64_t> expected, found;
        for (std::int32_t id = 1; id <= 6; ++id) expected[id] = 1000;
        for (const std::string& line : contents) {
            std::vector<std::string> f;
            std::stringstream in(line);
            for (std::string part; std::getline(in, part, '|');) f.push_back(part);
            if (f.size() >= 4 && f[0] == "Accounts" && f[1] == "row") found[std::stoi(f[2])] = std::stoll(f[3]);
            if (f.size() >= 6 && f[0] == "Ledger" && f[1] == "row") {
                expected[std::stoi(f[3])] -= std::stoll(f[5]);
                expected[std::stoi(f[4])] += std::stoll(f[5]);
            }
        }
        if (found != expected) return "the balances are not the ledger's:\n" + JoinLines(contents);
        return "";
    };
    return w;
}

std::vector<TCrashWorkload> Workloads() {
    return {Records(), SmallPages(), Structure(), NewFile(), Compaction(), Repair(), Restructure(), CopyTable(false),
            CopyTable(true), Transfers()};
}

// Pages taken for work that never committed: the check names each one, the
// next open keeps them (nothing in the file says which pages a lost session
// took), and compaction and repair give every one back, the contents kept.
class LeakedPages : public TCrashFixture {};

TEST_F(LeakedPages, TheCheckNamesThemAndCompactionAndRepairGiveThemBack) {
    const TFileSettings settings{.Password = "leaks", .Algorithm = 2};
    const std::string path = Folder.Path("leaky.quv");
    PrepareCluttered(path, settings);
    const TMapCheck before = CheckMaps(path, settings);
    std::vector<std::int32_t> taken;
    {
        TQUVDiskPageManager pages;
        pages.OpenDatabaseFile(path, {settings.Password, settings.Algorithm}, {});
        for (std::int32_t i = 0; i < 3; ++i) taken.push_back(pages.FreeSpaceManager->AllocatePage());
    }
    std::vector<std::int32_t> expected = before.Leaked;
    expected.insert(expected.end(), taken.begin(), taken.end());
    std::sort(expected.begin(), expected.end());
    TMapCheck leaky = CheckMaps(path, settings);
    std::sort(leaky.Leaked.begin(), leaky.Leaked.end());
    ASSERT_TRUE(leaky.Problems.empty()) << leaky.Describe();
    ASSERT_EQ(expected, leaky.Leaked) << leaky.Describe();
    EXPECT_FALSE(OpenAsTheProgram(path, settings, true)) << "leaked pages alone ask for no repair";
    const TContents contents = ReadContents(path, settings);

    const std::vector<std::pair<std::string, std::function<void(TQUVDatabase&)>>> rebuilds = {
        {"compaction", [](TQUVDatabase& db) { db.CompactDatabase(); }},
        {"repair", [](TQUVDatabase& db) { EXPECT_TRUE(TQUVDatabaseRebuild().Repair(db).Replaced); }},
    };
    for (const auto& [name, rebuild] : rebuilds) {
        SCOPED_TRACE(name);
        const std::string copy = Folder.Path(name + ".quv");
        std::filesystem::copy_file(path, copy, std::filesystem::copy_options::overwrite_existing);
        {
            TCrashDatabase db(copy, settings);
            ASSERT_NO_THROW(rebuild(db.Database));
        }
        const TMapCheck maps = CheckMaps(copy, settings);
        EXPECT_TRUE(maps.Problems.empty() && maps.Leaked.empty()) << maps.Describe();
        EXPECT_EQ(contents, ReadContents(copy, settings));
    }
}

struct TEndingCase {
    std::string Workload;
    TEndingMode Mode;
    std::int32_t Offset;
};

void PrintTo(const TEndingCase& c, std::ostream* os) { *os << c.Workload << " " << EndingModeName(c.Mode); }

class CrashPoints : public TCrashFixture, public ::testing::WithParamInterface<TEndingCase> {};

TEST_P(CrashPoints, EveryEndingLeavesASoundFileOrOneThatRepairs) {
    const TEndingCase& c = GetParam();
    std::vector<TCrashWorkload> workloads;
    if (c.Workload == "Encrypted") {
        // Two algorithms a way of ending, every algorithm once between the
        // four; the long runs move them on by their seed.
        const std::int32_t shift = EveryEnding() ? static_cast<std::int32_t>(CrashSeed() % 8) : 0;
        for (std::int32_t i = 0; i < 2; ++i)
            workloads.push_back(Encrypted(static_cast<std::uint8_t>((2 * static_cast<std::int32_t>(c.Mode) + i + shift) % 8)));
    } else {
        for (TCrashWorkload& w : Workloads())
            if (w.Name == c.Workload) workloads.push_back(std::move(w));
    }
    ASSERT_FALSE(workloads.empty());
    for (const TCrashWorkload& w : workloads) {
        TEndingTally tally;
        CheckEndings(w, c.Mode, c.Offset, tally);
        Report(w.Name + " " + EndingModeName(c.Mode), tally);
        EXPECT_EQ(0, tally.Mixed) << "an ending left a mix of states";
        if (HasFatalFailure()) return;
    }
}

std::vector<TEndingCase> EndingCases() {
    std::vector<TEndingCase> cases;
    for (const char* workload : {"Records", "Encrypted", "SmallPages", "Structure", "NewFile", "Compaction", "Repair",
                                 "Restructure", "CopyIn", "CopyOut", "Transfers"})
        for (TEndingMode mode : {TEndingMode::BeforeChange, TEndingMode::TornChange, TEndingMode::FailedChange,
                                 TEndingMode::PowerLoss})
            cases.push_back({workload, mode, 0});
    return cases;
}

INSTANTIATE_TEST_SUITE_P(Workloads, CrashPoints, ::testing::ValuesIn(EndingCases()),
                         [](const auto& info) { return info.param.Workload + EndingModeName(info.param.Mode); });

// The recovery from an ending meets endings of its own: the next user's open
// (and, for a file that needs it, the repair question, answered yes, and the
// repair), then the first write after it. Each is checked as a first ending
// is; a repair needed again is checked against the commit the first ending
// cut short. The recovery starts from two first endings of the workload: the
// middle one of those inside a commit, and the one just before a commit
// began (a sound file with the transaction's pages leaked). An ending before
// the recovery's first change stands for an ending in the open or while the
// question is asked: nothing is written until the repair starts.
struct TSecondCase {
    std::string Workload;
    TEndingMode Mode;
};

void PrintTo(const TSecondCase& c, std::ostream* os) { *os << c.Workload << " " << EndingModeName(c.Mode); }

class SecondCrashPoints : public TCrashFixture, public ::testing::WithParamInterface<TSecondCase> {};

TEST_P(SecondCrashPoints, TheRecoveryFromAnEndingMeetsEndingsOfItsOwn) {
    const TSecondCase& c = GetParam();
    std::vector<TCrashWorkload> all = Workloads();
    all.push_back(Encrypted(3));
    const auto it = std::find_if(all.begin(), all.end(), [&](const TCrashWorkload& w) { return w.Name == c.Workload; });
    ASSERT_NE(all.end(), it);
    const TCrashWorkload& workload = *it;
    const std::string base = Folder.Path("base.quv"), first = Folder.Path("first.quv");
    CopyOrRemove("", base);
    workload.Prepare(base, workload.Settings);
    TCrashReference reference = Record(workload, base, Folder.Path("work.quv"));
    const TFileHistory& history = reference.History;
    std::vector<std::size_t> inCommit, commitStarts;
    for (std::size_t k = 1; k <= history.Count(); ++k) {
        if (!history.IsChange(k) || history.At(k).File != 0) continue;
        if (history.At(k).CommitState == QUVCommitStateCommitting) commitStarts.push_back(k);
        else if (reference.StateAfter(0, k - 1).first) inCommit.push_back(k);
    }
    ASSERT_FALSE(inCommit.empty() || commitStarts.empty());
    for (const std::size_t k : {inCommit[inCommit.size() / 2], commitStarts[commitStarts.size() / 2]}) {
        SCOPED_TRACE("after the first ending just before access " + std::to_string(k));
        const TFileHistory::TEnding e = history.ProcessEnding(k, false);
        WriteFileBytes(first, e.Bytes);
        const TExpected interrupted = ExpectedOf(reference, 0, e.Made, false);
        TCrashWorkload recovery = workload;
        recovery.Name = workload.Name + " recovery from access " + std::to_string(k);
        recovery.Budget = 12;
        // The repair offered at open reports any failure of its own as this.
        recovery.OtherStops = {"Native error: 20238"};
        recovery.Work = [this](const std::string& path, const TFileSettings& s) {
            OpenAsTheProgram(path, s, true);
            FurtherWrite(path, s, {}, 777777);
        };
        TCrashReference second = Record(recovery, first, Folder.Path("recovery.quv"));
        TEndingTally tally;
        CheckRecordedEndings(recovery, first, second, c.Mode, 0, tally, interrupted.RepairNeeded ? &interrupted : nullptr);
        Report(recovery.Name + " " + EndingModeName(c.Mode), tally);
        if (HasFatalFailure()) return;
    }
}

// An encrypted file's recovery only in the long runs (QUV_CRASH_POINTS=all).
std::vector<TSecondCase> SecondCases() {
    std::vector<std::string> workloads = {"Records", "Structure"};
    if (EveryEnding()) workloads.push_back("Encrypted3");
    std::vector<TSecondCase> cases;
    for (const std::string& workload : workloads)
        for (TEndingMode mode : {TEndingMode::BeforeChange, TEndingMode::TornChange, TEndingMode::FailedChange,
                                 TEndingMode::PowerLoss})
            cases.push_back({workload, mode});
    return cases;
}

INSTANTIATE_TEST_SUITE_P(Workloads, SecondCrashPoints, ::testing::ValuesIn(SecondCases()),
                         [](const auto& info) { return info.param.Workload + EndingModeName(info.param.Mode); });

// A restructure stopped with its work marked in the file, in a file that also
// says a commit was cut short with no journal to play back (an older
// engine's, or its journal deleted): every open that may write settles the
// work, a silent one and one whose repair was declined.
class PendingWorkOfMarkedFiles : public TCrashFixture {};

TEST_F(PendingWorkOfMarkedFiles, EveryOpenThatMayWriteSettlesIt) {
    const TCrashWorkload restructure = Restructure();
    const std::string base = Folder.Path("base.quv"), marked = Folder.Path("marked.quv"), path = Folder.Path("open.quv");
    restructure.Prepare(base, restructure.Settings);
    TCrashReference reference = Record(restructure, base, Folder.Path("work.quv"));
    const std::string scratch = Folder.Path("state.quv");
    std::size_t at = 0;
    for (std::size_t k = 1; k <= reference.History.Count() && at == 0; ++k) {
        const auto [repair, counter] = reference.StateAfter(0, k - 1);
        const TContents* state = repair ? nullptr : reference.Committed(0, counter, scratch);
        if (state && HoldsPendingWork(*state)) at = k;
    }
    ASSERT_NE(0u, at) << "the restructure never committed its mark";
    TFileBytes bytes = reference.History.ProcessEnding(at, false).Bytes;
    bytes[42] = QUVCommitStateCommitting;
    WriteEnding(marked, bytes, false, {});
    for (const bool silent : {true, false}) {
        SCOPED_TRACE(silent ? "a silent open" : "the repair declined");
        CopyOrRemove(marked, path);
        ASSERT_TRUE(HoldsPendingWork(ReadContents(path, restructure.Settings)));
        if (silent) {
            TCrashDatabase db(path, restructure.Settings);
            ASSERT_NO_THROW(db.Open());
            db.Close();
        } else {
            ASSERT_TRUE(OpenAsTheProgram(path, restructure.Settings, false)) << "the repair is offered";
        }
        const TContents contents = ReadContents(path, restructure.Settings);
        EXPECT_FALSE(HoldsPendingWork(contents)) << JoinLines(contents);
        EXPECT_EQ("", restructure.Whole(contents));
    }
}

// The header's writes of a commit, its mark (the first) and its end (the
// last), cut at every byte from either end: by a kill inside the write (the
// mark: nothing of the commit after it on the disk), or by a power cut that
// kept the commit's pages but not the whole of its headers (any of them in
// part over the one before, the end over the starting header). The journal
// beside the file names its commit in each: the next open plays it back and
// the file holds the commit before, exactly, with no repair to offer.
class TornHeaders : public TCrashFixture {};

TEST_F(TornHeaders, AHeaderWrittenInPartIsPlayedBackToTheCommitBefore) {
    const TCrashWorkload workload = Records();
    const TFileSettings& settings = workload.Settings;
    const std::string base = Folder.Path("base.quv"), path = Folder.Path("ending.quv");
    CopyOrRemove("", base);
    workload.Prepare(base, settings);
    TCrashReference reference = Record(workload, base, Folder.Path("work.quv"));
    const TFileHistory& history = reference.History;
    struct TCommit {
        std::size_t Mark = 0, End = 0, Flush = 0;
    };
    std::vector<TCommit> commits;
    for (std::size_t k = 1; k <= history.Count(); ++k) {
        const auto& a = history.At(k);
        if (a.File != 0) continue;
        if (a.CommitState == QUVCommitStateCommitting && (commits.empty() || commits.back().Flush != 0))
            commits.push_back({k, 0, 0});
        else if (!commits.empty() && commits.back().Flush == 0 && a.CommitState == QUVCommitStateIdle)
            commits.back().End = k;
        else if (!commits.empty() && commits.back().End != 0 && commits.back().Flush == 0 && !history.IsChange(k))
            commits.back().Flush = k;
    }
    ASSERT_GE(commits.size(), 4u);
    const auto headerOf = [](const TFileBytes& bytes) { return TFileBytes(bytes.begin(), bytes.begin() + 76); };
    // The commit in the middle, and one whose mark changes more of the header
    // than its state and id (the pages it counts).
    std::vector<TCommit> chosen = {commits[commits.size() / 2]};
    for (const TCommit& c : commits) {
        const TFileBytes start = headerOf(history.Image(0, c.Mark - 1));
        if (!std::equal(start.begin() + 30, start.begin() + 38, history.At(c.Mark).Data.begin() + 30)) {
            chosen.push_back(c);
            break;
        }
    }
    ASSERT_EQ(2u, chosen.size()) << "no commit changes the pages its header counts";
    std::int32_t endings = 0;
    for (const TCommit& c : chosen) {
        ASSERT_NE(0u, c.Flush);
        const TFileBytes start = headerOf(history.Image(0, c.Mark - 1)), mark = history.At(c.Mark).Data,
                         end = history.At(c.End).Data;
        const std::int32_t counter = rtl::LoadI32(start.data(), 38);
        const TContents* committed = reference.Committed(0, counter, Folder.Path("state.quv"));
        ASSERT_NE(nullptr, committed);
        ASSERT_GE(history.JournalAt(c.Mark), 0);
        const auto journal = static_cast<std::size_t>(history.JournalAt(c.Mark));
        const TFileBytes journalBytes = history.Image(journal, c.Mark - 1);
        ASSERT_EQ(journalBytes, history.Image(journal, c.Flush - 1)) << "the journal is written before the mark";
        struct TCase {
            const char* Name;
            std::size_t Made;  // the accesses made before the ending
            const TFileBytes *Old, *New;
        };
        const TCase cases[] = {{"killed inside its mark", c.Mark - 1, &start, &mark},
                               {"the power cut inside its mark, its pages kept", c.Flush - 1, &start, &mark},
                               {"the power cut inside its end", c.Flush - 1, &mark, &end},
                               {"the power cut, its end kept over the starting header", c.Flush - 1, &start, &end}};
        std::set<TFileBytes> seen;
        for (const TCase& tc : cases) {
            const TFileBytes made = history.Image(0, tc.Made);
            for (const bool fromHead : {true, false}) {
                for (std::size_t cut = 0; cut <= 76; ++cut) {
                    TFileBytes bytes = made;
                    std::copy(tc.Old->begin(), tc.Old->end(), bytes.begin());
                    const auto from = fromHead ? tc.New->begin() : tc.New->begin() + static_cast<std::ptrdiff_t>(cut);
                    const auto to = fromHead ? tc.New->begin() + static_cast<std::ptrdiff_t>(cut) : tc.New->end();
                    std::copy(from, to, bytes.begin() + (from - tc.New->begin()));
                    if (!seen.insert(bytes).second) continue;
                    SCOPED_TRACE(std::string(tc.Name) + (fromHead ? ", from the head, " : ", from the tail, ") +
                                 std::to_string(cut) + " bytes, commit " + std::to_string(counter + 1));
                    WriteEnding(path, bytes, true, journalBytes);
                    bool offered = true;
                    ASSERT_NO_THROW(offered = OpenAsTheProgram(path, settings, false));
                    EXPECT_FALSE(offered) << "no repair is offered";
                    EXPECT_FALSE(JournalBeside(path));
                    EXPECT_FALSE(std::filesystem::exists(TQUVCommitJournal::NameFor(path) + ".set-aside-1"))
                        << "the journal was taken for another file's";
                    TContents contents;
                    ASSERT_NO_THROW(contents = ReadContents(path, settings));
                    EXPECT_EQ(*committed, contents) << "the commit before, exactly";
                    ++endings;
                    if (HasFailure()) return;
                }
            }
        }
    }
    std::cout << "[ crashes   ] " << endings << " headers written in part, each played back to the commit before"
              << std::endl;
    EXPECT_GT(endings, 40);
}

// A journal's playback meets endings of its own: the process that plays
// it back is killed before any of its changes or with one half made, or
// the power fails there and keeps none or some of the changes since the
// last flush. The journal still stands whole, so the next open plays it
// back again: the file holds the commit before the one cut short, exactly,
// its maps in step, and no journal is left.
class JournalPlayback : public TCrashFixture {};

TEST_F(JournalPlayback, AnEndingInsideThePlaybackLeavesTheJournalToFinishIt) {
    for (const TCrashWorkload& workload : {Records(), Transfers()}) {
        SCOPED_TRACE(workload.Name);
        const TFileSettings& settings = workload.Settings;
        const std::string base = Folder.Path("base.quv"), played = Folder.Path("played.quv"),
                          path = Folder.Path("ending.quv");
        CopyOrRemove("", base);
        if (workload.Prepare) workload.Prepare(base, settings);
        TCrashReference reference = Record(workload, base, Folder.Path("work.quv"));
        const TFileHistory& history = reference.History;
        std::vector<std::size_t> inCommit;
        for (std::size_t k = 1; k <= history.Count(); ++k)
            if (history.IsChange(k) && history.At(k).File == 0 && reference.StateAfter(0, k - 1).first)
                inCommit.push_back(k);
        ASSERT_FALSE(inCommit.empty());
        const TFileHistory::TEnding cut = history.ProcessEnding(inCommit[inCommit.size() / 2], false);
        ASSERT_GE(cut.JournalFile, 0) << "a journal stands beside the file";
        const TExpected interrupted = ExpectedOf(reference, 0, cut.Made, false);
        ASSERT_NE(nullptr, interrupted.Before);
        const TContents before = *interrupted.Before;

        CopyOrRemove("", played);
        TFileHistory playback(played);
        WriteEnding(played, cut.Bytes, true, cut.JournalBytes);
        {
            TFileIOScope scope(playback);
            ASSERT_FALSE(OpenAsTheProgram(played, settings, false));
        }
        playback.Finish();
        ASSERT_EQ(before, ReadContents(played, settings)) << "the playback itself";

        std::int32_t endings = 0, changes = 0;
        for (std::size_t j = 1; j <= playback.Count() + 1; ++j) {
            const bool change = j <= playback.Count() && playback.IsChange(j);
            changes += change;
            std::vector<std::pair<std::string, TFileHistory::TEnding>> cases;
            cases.emplace_back("killed", playback.ProcessEnding(j, false));
            if (change) cases.emplace_back("torn", playback.ProcessEnding(j, true));
            cases.emplace_back("power, all lost", playback.PowerLossEnding(j, TPowerLoss::AllLost, 0));
            cases.emplace_back("power, some kept",
                               playback.PowerLossEnding(j, TPowerLoss::Mixed, CrashSeed() * 7919u + static_cast<std::uint32_t>(j)));
            for (const auto& [what, ending] : cases) {
                SCOPED_TRACE(what + " at access " + std::to_string(j) + " of " + std::to_string(playback.Count()));
                ASSERT_GE(ending.File, 0);
                WriteEnding(path, ending.Bytes, ending.JournalFile >= 0, ending.JournalBytes);
                bool offered = true;
                ASSERT_NO_THROW(offered = OpenAsTheProgram(path, settings, false));
                EXPECT_FALSE(offered) << "no repair is offered";
                EXPECT_FALSE(JournalBeside(path)) << "the open lets go of the journal";
                TContents contents;
                ASSERT_NO_THROW(contents = ReadContents(path, settings));
                EXPECT_EQ(before, contents) << "the commit before the one cut short";
                const TMapCheck maps = CheckMaps(path, settings);
                EXPECT_TRUE(maps.Problems.empty()) << maps.Describe();
                ++endings;
            }
        }
        std::cout << "[ crashes   ] " << workload.Name << " playback: " << endings << " endings of "
                  << playback.Count() << " accesses checked, each the commit before exactly" << std::endl;
        EXPECT_GT(changes, 2) << "the playback changes the file";
    }
}

} // namespace
