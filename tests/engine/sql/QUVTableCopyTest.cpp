// The table component's whole-table operations: a copy with every field
// type, compressed BLOBs and indexes into an encrypted file and into
// "MEMORY", the copy's refusals and its keep-going report, the wait
// dialog and its Abort, import from any dataset, and a restructure that
// keeps the rows or, failing, leaves the table as it was. A copy writes its
// rows a batch at a time and one that raises leaves no table behind unless
// it keeps going, which keeps what it rescued and a bad row's report.
#include <gtest/gtest.h>

#include <memory>
#include <set>
#include <stdexcept>
#include <string>
#include <vector>

#include "EngineError.h"
#include "FileFaults.h"
#include "MemDataSet.h"
#include "QUVDiskPageManager.h"
#include "QUVGuards.h"
#include "QUVSQLErrors.h"
#include "TableSupport.h"
#include "WaitDialogSupport.h"

namespace {

// Each test builds a source table, copies, imports or restructures it, and then reads the result
// back through a separately opened table component or a fresh open. The recording dialogs
// installed here let a test check what the user would have seen and press Abort at a chosen
// percentage. Tests that are not about the dialog put their databases in silent mode where a
// dialog would disturb them.
class TableCopy : public TTableFixture {
protected:
    TableCopy() {
        auto dialogs = std::make_unique<TWaitDialogs>();
        // The raw pointer is taken before the move because the unique_ptr is empty afterwards.
        // Waits therefore only borrows the object and must not delete it.
        Waits = dialogs.get();
        Context.SetDialogs(std::move(dialogs));
        Dialogs = Waits;
        UseStore(TStoreKind::Disk);
    }

    // "Kinds": a column of every engine type, two BLOBs compressed with
    // different algorithms, a primary and a secondary index; three rows
    // (values, Nulls, a large compressible BLOB).
    TQUVTable& CreateKinds() {
        // Builds the table and leaves it open on return, with the rows appended in the order 2, 1,
        // 3. Append order and ID order differ, so reading through ById shows whether the index
        // really orders the rows.
        TQUVFieldDefs fields;
        AddField(fields, "ID", adtInteger);
        // A size of 0 stands for types that are given no length here. The GUID column needs 38
        // characters for its text form: 32 hexadecimal digits, 4 hyphens and 2 braces.
        for (const auto& [name, type, size] :
             std::vector<std::tuple<const char*, QUVAdvancedDataType, std::int32_t>>{
                 {"C", adtChar, 10},   {"S", adtString, 20},    {"WC", adtWideChar, 10}, {"WS", adtWideString, 10},
                 {"SI", adtShortInt, 0}, {"SM", adtSmallInt, 0}, {"L", adtLargeInt, 0},  {"B", adtByte, 0},
                 {"W", adtWord, 0},    {"CA", adtCardinal, 0},  {"AW", adtAutoincWord, 0}, {"SG", adtSingle, 0},
                 {"F", adtFloat, 0},   {"E", adtExtended, 0},   {"LG", adtLogical, 0},  {"CU", adtCurrency, 0},
                 {"D", adtDate, 0},    {"T", adtTime, 0},       {"DT", adtDateTime, 0}, {"TS", adtTimeStamp, 0},
                 {"G", adtGuid, 38},   {"BY", adtBytes, 4},     {"VB", adtVarBytes, 6}, {"GR", adtGraphic, 0},
                 {"FM", adtFormattedMemo, 0}, {"WM", adtWideMemo, 0}})
            AddField(fields, name, type, size);
        // The compression settings go in through the returned reference before the next AddField
        // call, so nothing here depends on a definition staying in place while the list grows.
        TQUVFieldDef& blob = AddField(fields, "BL", adtBlob);
        blob.BlobCompressionAlgorithm = 1;
        blob.BlobCompressionMode = 6;
        TQUVFieldDef& memo = AddField(fields, "ME", adtMemo);
        memo.BlobCompressionAlgorithm = 2;
        memo.BlobCompressionMode = 9;
        TQUVIndexDefs indexes;
        AddIndex(indexes, "ById", "ID", true);
        AddIndex(indexes, "ByS", "S", false);
        CreateTable("Kinds", fields, indexes);

        TQUVTable& table = NewQUVTable("Kinds");
        table.Append();
        // The unsigned values lie above the signed maximum of the same width: 200 above 127, 65000
        // above 32767 and 4000000000 above 2147483647, so reading one back as signed would change
        // it. The fractions 1.5, -2.25 and 3.125 are exact in binary, which keeps the comparison
        // free of rounding. AW is not assigned anywhere in this method.
        const std::vector<std::pair<const char*, const char*>> values = {
            {"ID", "2"},          {"C", "abc"},   {"S", "Caf\xe9"},    {"WC", "w\xe9"},    {"WS", "wide"},
            {"SI", "-100"},       {"SM", "-30000"}, {"L", "-9000000000000"}, {"B", "200"}, {"W", "65000"},
            {"CA", "4000000000"}, {"SG", "1.5"},  {"F", "-2.25"},      {"E", "3.125"},     {"LG", "True"},
            {"CU", "12.34"},      {"D", "29/02/2024"}, {"T", "1:02:03 PM"}, {"DT", "29/02/2024 1:02:03 PM"},
            {"TS", "31/12/1999 11:59:59 PM"}, {"G", "{01234567-89AB-CDEF-0123-456789ABCDEF}"},
            {"FM", "{\\rtf1 x}"}, {"ME", "memo text"}};
        for (const auto& [name, value] : values) table.FieldByName(name).SetAsString(value);
        // Binary columns are set as bytes rather than text. WM receives two 16-bit characters, low
        // byte first, and BL has zero bytes inside it, so code that treated the content as
        // zero-terminated text would cut it short.
        table.FieldByName("BY").SetAsBytes({1, 2, 3, 4});
        table.FieldByName("VB").SetAsBytes({9, 8, 7});
        table.FieldByName("GR").SetAsBytes({'P', 'N', 'G'});
        table.FieldByName("WM").SetAsBytes({'w', 0, 'm', 0});
        table.FieldByName("BL").SetAsBytes({0, 1, 2, 0, 255});
        table.Post();
        table.Append();
        // Only ID is assigned in this row, which makes it the one that carries Nulls through the
        // copy.
        table.FieldByName("ID").SetAsInteger(1);
        table.Post();
        table.Append();
        table.FieldByName("ID").SetAsInteger(3);
        // The distinct "end" after 200000 equal characters exposes a memo that was cut or that
        // lost its last block; a run of x alone would show only a wrong length.
        table.FieldByName("ME").SetAsString(std::string(200000, 'x') + "end");
        table.FieldByName("BL").SetAsBytes(rtl::VariantBytes(100000, 7));
        table.Post();
        return table;
    }

    TQUVDatabase& OpenFile(const std::string& name, const std::string& file, const std::string& password) {
        TQUVDatabase& database = NewDatabase(name, file, password);
        database.SilentMode = true;
        database.Open();
        return database;
    }

    TWaitDialogs* Waits = nullptr;
};

TEST_F(TableCopy, CopiesEveryTypeCompressedBlobsAndIndexesIntoAnEncryptedFileAndIntoMemory) {
    TQUVTable& source = CreateKinds();
    // The cursor is put on the second record in ByS order and its ID remembered. Collecting the
    // expected rows needs ById and moves the cursor, so the index and the record are set again
    // before the copy. Starting away from the first record matters: a copy that merely rewound its
    // source would otherwise pass the check on the current record.
    source.SetIndexName("ByS");
    source.First();
    source.Next();
    const std::int32_t onId = Id(source);
    source.SetIndexName("ById");
    const auto expected = Rows(source);
    source.SetIndexName("ByS");
    source.Locate("ID", rtl::Variant(onId), {});

    const std::string file = CreateDatabaseFile("export.quv", "s3cret");
    for (const std::string& destination : {file, std::string("MEMORY")}) {
        SCOPED_TRACE(destination);
        source.CopyTable("Copy", destination, "s3cret");
        EXPECT_TRUE(source.Active()) << "an open source stays open";
        EXPECT_EQ(onId, Id(source)) << "on its record";

        TQUVTable copy(nullptr);
        if (destination == "MEMORY") {
            copy.SetInMemory(true);
        } else {
            // Only the password opens the new table's file.
            TQUVDatabase& wrong = NewDatabase("Wrong", file, "guess");
            wrong.SilentMode = true;
            EXPECT_EQ(30445, CatchEngineError([&] { wrong.Open(); }).NativeError);
            copy.SetDatabaseName(OpenFile("Export", file, "s3cret").DatabaseName());
        }
        copy.SetTableName("Copy");
        copy.Open();
        copy.SetIndexName("ById");
        EXPECT_EQ(expected, Rows(copy));
        // The comma operator runs Last before the memo is read. With ById active the last record
        // is ID 3, the one holding the 200003-character memo.
        EXPECT_EQ(std::string(200000, 'x') + "end", (copy.Last(), copy.FieldByName("ME").AsString()));
        EXPECT_EQ((std::vector<std::string>{"ById", "ByS"}), IndexNames(copy));
        ASSERT_EQ(source.AdvFieldDefs().GetCount(), copy.AdvFieldDefs().GetCount());
        // Definitions are compared position by position, so a change in column order fails as
        // well. The compression settings are checked here because equal rows would not reveal a
        // BLOB column that had lost them.
        for (std::int32_t i = 0; i < source.AdvFieldDefs().GetCount(); ++i) {
            const TQUVAdvFieldDef& a = source.AdvFieldDefs().GetItem(i);
            const TQUVAdvFieldDef& b = copy.AdvFieldDefs().GetItem(i);
            EXPECT_EQ(a.Name, b.Name);
            EXPECT_EQ(a.DataType, b.DataType) << a.Name;
            EXPECT_EQ(a.Size, b.Size) << a.Name;
            EXPECT_EQ(a.BlobCompressionAlgorithm, b.BlobCompressionAlgorithm) << a.Name;
            EXPECT_EQ(a.BlobCompressionMode, b.BlobCompressionMode) << a.Name;
        }
        copy.Close();
    }
    // One dialog for each of the two copies; opening the export file, with the right password or
    // the wrong one, must add none.
    EXPECT_EQ(Waits->Created, 2);
}

TEST_F(TableCopy, ACopyNeverReplacesATableAndReportsEveryProblemWhenItKeepsGoing) {
    CreateStaff({{1, "Ann", "HR", 5}, {2, "Bob", "IT", 7}});
    const std::string file = CreateDatabaseFile("target.quv");
    TQUVTable& staff = NewQUVTable("Staff", false);
    // These two copies succeed and put the name Staff into the file and into MEMORY, which the
    // first two refusals below depend on.
    staff.CopyTable("Staff", file, "");
    staff.CopyTable("Staff", "MEMORY", "");

    // The rows cover a name taken in a file, a name taken in MEMORY and the source itself, reached
    // by an empty destination or by its own path. Using "staff" and "STAFF" shows that names are
    // matched without regard to case, while the message repeats the name as the caller wrote it.
    const struct {
        const char* Destination;
        const char* Name;
        std::int32_t Code;
        std::string Message;
    } refusals[] = {
        {"file", "Staff", 30448, "Table '" + file + ".Staff' already exists"},
        {"MEMORY", "staff", 10515, "Table 'MEMORY.staff' already exists"},
        {"", "STAFF", 30447, "Cannot copy table '" + Path + ".STAFF' into it self"},
        {"own", "Staff", 30447, "Cannot copy table '" + Path + ".Staff' into it self"},
    };
    for (const auto& r : refusals) {
        SCOPED_TRACE(r.Destination);
        const std::string destination = std::string(r.Destination) == "file"  ? file
                                        : std::string(r.Destination) == "own" ? Path
                                                                              : r.Destination;
        const EQUVException e = CatchEngineError([&] { staff.CopyTable(r.Name, destination, ""); });
        EXPECT_EQ(r.Code, e.NativeError);
        // The exception's text carries a native error suffix that the report omits: the MEMORY
        // case ends in " - Native error: 10515" here, but the report below holds the bare message.
        EXPECT_EQ(r.Message + " - Native error: " + std::to_string(r.Code), e.Message);
        EXPECT_FALSE(staff.Active()) << "a closed source stays closed";

        // Kept going, the same problem is reported and the copy says it failed.
        std::string report = "earlier\r\n";
        bool goOn = true;
        // After the progress range 0 to 100, the second flag allows overwriting and the third
        // keeps going after a problem. The password comes before the destination, the reverse of
        // CopyTable's order, and since both are strings a swap would still compile. The report is
        // appended to, which is why it starts with text that must survive.
        EXPECT_FALSE(staff.InternalCopyTable(r.Name, report, 0, 100, true, false, true, "", destination, goOn));
        EXPECT_EQ("earlier\r\n" + r.Message, report);
    }

    // A destination that cannot be opened names the table.
    std::string report;
    bool goOn = true;
    EXPECT_FALSE(staff.InternalCopyTable("Staff", report, 0, 100, true, false, true, "",
                                         Folder.Path("missing.quv"), goOn));
    EXPECT_NE(report.find("Cannot copy table 'Staff' into '" + Folder.Path("missing.quv") + "'"), std::string::npos)
        << report;

    // Overwriting replaces the target's rows with the source's.
    TQUVTable& more = NewQUVTable("Staff");
    // The source gains a third row after MEMORY.Staff was made with two. Reading back exactly 1,
    // 2, 3 tells replacement apart from the other outcomes: an untouched target would give 1, 2
    // and appending would repeat those IDs.
    more.AppendRecord({rtl::Variant(3), Text("Cy"), Text("HR"), rtl::Variant(1)});
    more.Close();
    report.clear();
    EXPECT_TRUE(more.InternalCopyTable("Staff", report, 0, 100, true, true, false, "", "MEMORY", goOn));
    TQUVTable copy(nullptr);
    copy.SetInMemory(true);
    copy.SetTableName("Staff");
    copy.Open();
    EXPECT_EQ((std::vector<std::int32_t>{1, 2, 3}), Ints(copy));
}

TEST_F(TableCopy, RowsAreWrittenABatchAtATimeAndACopyThatRaisesLeavesNoTableUnlessItKeepsGoing) {
    constexpr std::int32_t Count = 2200;
    CreateStaff({});
    TQUVTable& staff = NewQUVTable("Staff");
    // One transaction around the 2200 appends spares a commit for each row while the source is
    // filled.
    Hr->StartTransaction();
    for (std::int32_t i = 1; i <= Count; ++i)
        staff.AppendRecord({rtl::Variant(i), Text("Name"), Text(i % 2 ? "HR" : "IT"), rtl::Variant(i % 97)});
    Hr->Commit(true);
    staff.Close();
    Hr->SilentMode = true;
    const std::string file = CreateDatabaseFile("target.quv");
    TQUVDatabase& target = NewDatabase("Target", file);
    target.SilentMode = true;
    // Returns -1 for a missing table, so that it cannot be mistaken for an empty one, which gives
    // 0. The guard is declared before the table component, and since locals are destroyed in
    // reverse order the component goes first and the database closes after it, on the early return
    // too.
    const auto rowsOf = [&](const std::string& name) -> std::int32_t {
        target.Open();
        const TQUVOnExit close([&] { target.Close(); });
        if (!target.TableExists(name)) return -1;
        TQUVTable copy(nullptr);
        copy.SetDatabaseName("Target");
        copy.SetTableName(name);
        copy.Open();
        // Every index holds every row.
        copy.SetIndexName("ByScoreDesc");
        // The record count is held against the number of rows actually met while walking
        // ByScoreDesc; the result then comes from a walk along ById, so an index missing entries
        // shows up either way.
        EXPECT_EQ(copy.RecordCount(), static_cast<std::int32_t>(Ints(copy).size()));
        copy.SetIndexName("ById");
        return static_cast<std::int32_t>(Ints(copy).size());
    };

    // A commit of the file (its header marked, the pages, the header again)
    // for a batch of rows, not for each row.
    {
        // The scope ends before rowsOf opens the file, which keeps the log to the copy's own
        // writes. Committing row by row would give at least 2200 committing changes, far beyond
        // the limit of 10, which also has to cover creating the table.
        TFileChangeLog log;
        const TFileIOScope scope(log);
        staff.CopyTable("Whole", file, "");
        std::int32_t commits = 0;
        for (const TFileChange& change : log.Changes) commits += change.CommitState == QUVCommitStateCommitting;
        EXPECT_LE(commits, 10);
    }
    EXPECT_EQ(Count, rowsOf("Whole"));

    // Cut short half way: nothing is left that could pass for a copy, or
    // with keep going, the rows copied so far.
    staff.OnCopyProgress = [](db::TComponent&, std::int32_t percent, bool&) {
        if (percent >= 50) throw std::runtime_error("the source cannot be read further");
    };
    EXPECT_THROW(staff.CopyTable("Half", file, ""), std::runtime_error);
    EXPECT_EQ(-1, rowsOf("Half"));
    std::string report;
    bool goOn = true;
    // Keeping going does not swallow this exception; it only changes what is left in the file. One
    // percent of 2200 rows is 22 rows, so the window of 1051 to 1149 allows the rescue to end
    // about two progress steps either side of the middle.
    EXPECT_THROW(staff.InternalCopyTable("Rescued", report, 0, 100, true, false, true, "", file, goOn),
                 std::runtime_error);
    const std::int32_t rescued = rowsOf("Rescued");
    EXPECT_GT(rescued, Count / 2 - 50);
    EXPECT_LT(rescued, Count / 2 + 50);
    staff.OnCopyProgress = nullptr;

    // Keeping going, a row that cannot be written is reported and the rows
    // after it are written whole.
    testdata::TMemDataSet other;
    other.FieldDefs().Add("Code", db::ftInteger);
    other.Open();
    // The second 2 breaks the primary key on Code. It is the third record read, hence "Record #3"
    // in the report, which gives a position counted from 1 and not the key. ImportTable returns
    // false although the table is there and holds the other three rows.
    for (const int code : {1, 2, 2, 3}) other.AppendRecord({rtl::Variant(code)});
    db::TIndexDefs indexes(nullptr);
    indexes.Add("ByCode", "Code", db::ixPrimary);
    TQUVTable& imported = NewQUVTable("Codes", false);
    report.clear();
    EXPECT_FALSE(imported.ImportTable(other, report, &indexes));
    EXPECT_NE(report.find("Record #3 was not imported"), std::string::npos) << report;
    imported.Open();
    imported.SetIndexName("ByCode");
    EXPECT_EQ((std::vector<std::int32_t>{1, 2, 3}), Ints(imported, "Code"));
    EXPECT_EQ(3, imported.RecordCount());
}

// A copy into a database file is built under a scratch name: while its
// rows move, and when it is stopped or fails, no table of the new name is
// there (an existing one it replaces stays until then); once whole it has
// the name, and nothing else of it is left.
TEST_F(TableCopy, ACopyIntoAFileIsSeenUnderItsNameOnlyOnceWhole) {
    std::vector<TStaffMember> rows;
    for (std::int32_t i = 1; i <= 1100; ++i) rows.push_back({i, "Name", i % 2 ? "HR" : "IT", i % 97});
    CreateStaff(rows);
    Hr->SilentMode = true;
    TQUVTable& staff = NewQUVTable("Staff", false);
    const std::string file = CreateDatabaseFile("target.quv");
    TQUVDatabase& target = NewDatabase("Target", file);
    target.SilentMode = true;
    // Names are compared as whole sets, so a leftover under a scratch name fails the test just as
    // a leftover "Copied" would.
    const auto names = [](TQUVDatabase& database) {
        std::vector<std::string> list;
        database.GetTableNames(list);
        return std::set<std::string>(list.begin(), list.end());
    };
    const auto rowsOf = [](TQUVDatabase& database, const char* name) {
        TQUVTable table(nullptr);
        table.SetDatabaseName(database.DatabaseName());
        table.SetTableName(name);
        table.Open();
        return table.RecordCount();
    };
    for (TQUVDatabase* destination : {&target, Hr}) {
        const std::string into = destination == Hr ? "" : file;
        SCOPED_TRACE(destination == Hr ? "in its own file" : "into another file");
        const std::set<std::string> before = names(*destination);
        std::vector<std::set<std::string>> during;
        // 1: stopped at 60%, 2: failing there, 0: going on to the end.
        std::int32_t stop = 0;
        // Takes one snapshot of the table names at the first call at 50% or later, before the stop
        // at 60% can take effect. It captures variables of this loop pass by reference, so it has
        // to be assigned anew in each pass before a copy runs.
        staff.OnCopyProgress = [&](db::TComponent&, std::int32_t percent, bool& goOn) {
            if (during.empty() && percent >= 50) during.push_back(names(*destination));
            if (percent >= 60 && stop == 1) goOn = false;
            if (percent >= 60 && stop == 2) throw std::runtime_error("the source cannot be read");
        };
        for (const std::int32_t how : {1, 2}) {
            stop = how;
            during.clear();
            if (how == 1) {
                std::string report;
                bool goOn = true;
                // The stop through goOn is reported by a false result, while the failure in the
                // other branch reaches the caller as an exception. Both have to leave the set of
                // names unchanged.
                EXPECT_FALSE(staff.InternalCopyTable("Copied", report, 0, 100, true, false, false, "", into, goOn));
            } else {
                EXPECT_THROW(staff.CopyTable("Copied", into, ""), std::runtime_error);
            }
            EXPECT_EQ(before, names(*destination)) << "a copy stopped half way leaves nothing";
        }
        stop = 0;
        during.clear();
        staff.CopyTable("Copied", into, "");
        // Asserted rather than expected, because during[0] is read next and would be out of range
        // if progress had never reached 50%.
        ASSERT_EQ(1u, during.size());
        EXPECT_EQ(0u, during[0].count("Copied")) << "the copy is not under its name while its rows move";
        std::set<std::string> after = before;
        after.insert("Copied");
        EXPECT_EQ(after, names(*destination));
        EXPECT_EQ(1100, rowsOf(*destination, "Copied"));

        // Replacing a table: the old one stays under the name until the copy is whole.
        during.clear();
        std::string report;
        bool goOn = true;
        EXPECT_TRUE(staff.InternalCopyTable("Copied", report, 0, 100, true, true, false, "", into, goOn));
        ASSERT_EQ(1u, during.size());
        EXPECT_EQ(1u, during[0].count("Copied")) << "the table the copy replaces is there while its rows move";
        EXPECT_EQ(after, names(*destination));
        destination->Close();
        if (destination == Hr) Hr->Open();
    }
}

TEST_F(TableCopy, TheWaitDialogFollowsTheCopyAndItsAbortStopsIt) {
    std::vector<TStaffMember> rows;
    for (std::int32_t i = 1; i <= 200; ++i) rows.push_back({i, "Name", "HR", i});
    CreateStaff(rows);
    TQUVTable& staff = NewQUVTable("Staff", false);

    staff.CopyTable("Whole", "MEMORY", "");
    // At least four entries are needed before indexing from both ends: the initial 0, the start
    // with its caption, a final 100 and the stop.
    ASSERT_GE(Waits->Log.size(), 4u);
    EXPECT_EQ("0", Waits->Log[0]);
    EXPECT_EQ("start: Copy Table...", Waits->Log[1]);
    EXPECT_EQ("100", Waits->Log[Waits->Log.size() - 2]);
    EXPECT_EQ("stop", Waits->Log.back());

    // Abort half way: the copy stops with what it has and says so.
    Waits->Log.clear();
    Waits->AbortAt = 50;
    std::string report;
    bool goOn = true;
    // Keep going is off here, and yet the rows copied so far remain, because the destination is
    // MEMORY; a copy into a file stopped in the same way leaves no table. With 200 rows, an abort
    // at 50% comes near row 100, and the bounds below accept 91 to 199.
    EXPECT_FALSE(staff.InternalCopyTable("Half", report, 0, 100, true, false, false, "", "MEMORY", goOn));
    EXPECT_FALSE(goOn);
    EXPECT_EQ("Terminated by User.\r\n", report);
    EXPECT_EQ("stop", Waits->Log.back());
    TQUVTable half(nullptr);
    half.SetInMemory(true);
    half.SetTableName("Half");
    half.Open();
    EXPECT_GT(half.RecordCount(), 90);
    EXPECT_LT(half.RecordCount(), 200);
    half.Close();

    // Import and restructure show theirs under their own captions.
    Waits->AbortAt = -1;
    Waits->Log.clear();
    TQUVTable& imported = NewQUVTable("Imported", false);
    report.clear();
    // ImportTable is given a dataset that is already open, whereas the copies above started from a
    // closed staff.
    staff.Open();
    EXPECT_TRUE(imported.ImportTable(staff, report)) << report;
    staff.Close();
    EXPECT_EQ("start: Import Table...", Waits->Log.at(1));
    EXPECT_EQ("stop", Waits->Log.back());
    Waits->Log.clear();
    EXPECT_TRUE(imported.RestructureTable(report));
    EXPECT_EQ("start: Restructure Table...", Waits->Log.at(1));
    EXPECT_EQ("stop", Waits->Log.back());

    // Events take the dialog's place; a silent database shows none.
    const int created = Waits->Created;
    std::vector<std::int32_t> progress;
    staff.BeforeCopy = [](db::TDataSet&) {};
    staff.AfterCopy = [](db::TDataSet&) {};
    staff.OnCopyProgress = [&](db::TComponent&, std::int32_t percent, bool&) { progress.push_back(percent); };
    staff.CopyTable("Events", "MEMORY", "");
    EXPECT_EQ(100, progress.back());
    staff.BeforeCopy = nullptr;
    Hr->SilentMode = true;
    staff.CopyTable("Silent", "MEMORY", "");
    EXPECT_EQ(created, Waits->Created);
}

TEST_F(TableCopy, ImportTakesAnyDatasetsStructureAndRows) {
    // A dataset of another kind: its index without fields is skipped and logged.
    testdata::TMemDataSet other;
    other.FieldDefs().Add("Code", db::ftInteger);
    other.FieldDefs().Add("Title", db::ftString, 30);
    other.Open();
    for (const auto& [code, title] : std::vector<std::pair<int, const char*>>{{2, "Two"}, {1, "One"}})
        other.AppendRecord({rtl::Variant(code), Text(title)});
    db::TIndexDefs indexes(nullptr);
    // The primary index has no name and is expected to come out as idxPrimaryKey. "Odd" names no
    // fields, so it is skipped, and that alone turns the result to false although the rows and the
    // other index arrive.
    indexes.Add("", "Code", db::ixPrimary);
    indexes.Add("Odd", "");
    TQUVTable& imported = NewQUVTable("Imported", false);
    std::string log = "before\r\n";
    EXPECT_FALSE(imported.ImportTable(other, log, &indexes));
    EXPECT_EQ("before\r\nCannot import index 'Odd'. Index type is not supported, index skipped", log);
    imported.Open();
    EXPECT_EQ((std::vector<std::string>{"idxPrimaryKey"}), IndexNames(imported));
    imported.SetIndexName("idxPrimaryKey");
    // The rows went in as 2, 1, so reading 1, 2 shows that the imported index orders them.
    EXPECT_EQ((std::vector<std::int32_t>{1, 2}), Ints(imported, "Code"));
    imported.Close();

    // An engine dataset brings its own definitions; a table that exists is refused in the log.
    CreateStaff({{1, "Ann", "HR", 5}});
    TQUVTable& staff = NewQUVTable("Staff");
    TQUVTable& again = NewQUVTable("StaffCopy", false);
    log.clear();
    EXPECT_TRUE(again.ImportTable(staff, log));
    EXPECT_EQ("", log);
    again.Open();
    EXPECT_EQ((std::vector<std::string>{"ById", "ByDeptName", "ByScoreDesc"}), IndexNames(again));
    EXPECT_EQ("Ann", again.FieldByName("Name").AsString());
    again.Close();
    // The table now exists from the import just above. The log was still empty, so the message
    // must start at position 0; only its fixed beginning is compared, since the cause follows it.
    EXPECT_FALSE(again.ImportTable(staff, log));
    EXPECT_EQ(0u, log.find("Error importing table. Cannot create table due to error: ")) << log;
}

TEST_F(TableCopy, RestructureKeepsTheRowsOrLeavesTheTableAsItWas) {
    CreateStaff({{1, "Ann", "HR", 5}, {2, "Bob", "HR", 5}, {3, "Cy", "IT", 7}});
    const auto tableNames = [&] {
        std::vector<std::string> names;
        Hr->GetTableNames(names);
        return names;
    };
    TQUVTable& staff = NewQUVTable("Staff");
    staff.Close();

    // Dropping Dept, widening Name and adding Note keeps every row.
    TQUVAdvFieldDefs& fields = staff.RestructureFieldDefs();
    for (std::int32_t i = 0; i < fields.GetCount(); ++i)
        if (fields.GetItem(i).Name == "Name") fields.GetItem(i).Size = 40;
    // The indexes to keep are gathered in a separate list and assigned back, which avoids deleting
    // from the definitions while looping over them. ByDeptName is left out in the same step that
    // removes Dept.
    TQUVAdvIndexDefs kept;
    for (std::int32_t i = 0; i < staff.RestructureIndexDefs().GetCount(); ++i)
        if (staff.RestructureIndexDefs().GetItem(i).Name != "ByDeptName")
            kept.Add().Assign(staff.RestructureIndexDefs().GetItem(i));
    staff.RestructureIndexDefs().Assign(kept);
    fields.DeleteByName("Dept");
    TQUVAdvFieldDef& note = fields.Add();
    note.Name = "Note";
    note.DataType = adtString;
    note.Size = 10;
    std::string log;
    ASSERT_TRUE(staff.RestructureTable(log)) << log;
    EXPECT_EQ("Staff", staff.TableName());
    // Comparing the complete list also proves that no working table of the restructure stays
    // behind.
    EXPECT_EQ(std::vector<std::string>{"Staff"}, tableNames());
    staff.Open();
    EXPECT_EQ((std::vector<std::int32_t>{1, 2, 3}), Ints(staff));
    EXPECT_EQ(nullptr, staff.FindField("Dept"));
    EXPECT_EQ(40, staff.FieldByName("Name").Size());
    EXPECT_TRUE(staff.FieldByName("Note").IsNull());
    staff.Close();

    // The lambda runs at once and closes the table again, so the rows are captured while the
    // restructure below still starts from a closed table.
    const auto before = [&] {
        staff.Open();
        auto rows = Rows(staff);
        staff.Close();
        return rows;
    }();
    // Names that cannot become numbers: the copy fails and the table is as it was.
    staff.RestructureFieldDefs().FindByName("Name")->DataType = adtInteger;
    // The size goes back to 0 together with the type, as an integer column has no length and the
    // 40 belonged to the string.
    staff.RestructureFieldDefs().FindByName("Name")->Size = 0;
    log.clear();
    EXPECT_ANY_THROW(staff.RestructureTable(log));
    EXPECT_EQ("Staff", staff.TableName());
    EXPECT_EQ(std::vector<std::string>{"Staff"}, tableNames());
    staff.Open();
    EXPECT_EQ(before, Rows(staff));
    // ByDeptName is absent because the first, successful restructure dropped it; the failed one
    // must neither bring it back nor lose the other two.
    EXPECT_EQ((std::vector<std::string>{"ById", "ByScoreDesc"}), IndexNames(staff));

    // Inside a transaction: refused, nothing renamed.
    staff.Close();
    Hr->StartTransaction();
    // The open transaction is what causes the refusal, so it is rolled back before the names are
    // checked.
    EXPECT_EQ(20180, CatchEngineError([&] { staff.RestructureTable(log); }).NativeError);
    Hr->Rollback();
    EXPECT_EQ(std::vector<std::string>{"Staff"}, tableNames());
}

} // namespace
