/*
 * Drives database components through opening, creation, naming, passwords, transactions, repair,
 * dataset teardown, handle sharing and locking, on real files and on the in-memory database. A
 * typical case makes a file, gets a component for it from the fixture, opens it and then checks
 * the component's state, the number of listed databases and the dialogs shown. Dialog answers are
 * queued before the open that should use them, and the record of calls shows what was asked.
 * Damaged or old files are forged by patching header bytes while no component has the file open.
 * The default session is shared by the components of a test, so names and counts depend on what
 * was opened before.
 */
#include <gtest/gtest.h>

#include <sys/stat.h>

#include <filesystem>
#include <fstream>
#include <functional>
#include <iterator>
#include <optional>
#include <string>
#include <vector>

#include "DBError.h"
#include "EngineError.h"
#include "EngineFixture.h"
#include "HelperProcess.h"
#include "LittleEndian.h"
#include "QUVDatabaseCopy.h"
#include "QUVSQLErrors.h"

namespace {

// Overwrites `bytes.size()` bytes of the file at `offset`.
void PatchFile(const std::string& path, std::int64_t offset, const std::vector<std::uint8_t>& bytes) {
    // Opening for both input and output keeps the existing content; output alone would truncate
    // the file, and the patch would be all that is left of it.
    std::fstream file(path, std::ios::in | std::ios::out | std::ios::binary);
    file.seekp(offset);
    file.write(reinterpret_cast<const char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
    // A missing file also ends up here, because seeking and writing on a failed stream do nothing.
    // The assertion returns from this helper only; the calling test runs on with the failure
    // recorded.
    ASSERT_TRUE(file.good());
}

// Reads the file unformatted, so zero bytes and line ends are kept. A file that cannot be opened
// gives an empty string, not an error.
std::string FileText(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

// Reading past the end gives EOF, which the cast turns into 255, so a file that is too short fails
// a comparison with a small expected value.
std::uint8_t FileByte(const std::string& path, std::int64_t offset) {
    std::ifstream file(path, std::ios::binary);
    file.seekg(offset);
    return static_cast<std::uint8_t>(file.get());
}

// File header fields (the header of a new file stands at the file's start).
constexpr std::int64_t HeaderVersionOffset = 18;
// One byte: with 1 a writable open offers the repair, with 2 it asks nothing. The eight version
// bytes span offsets 18 to 25, so patching one field leaves the other alone.
constexpr std::int64_t HeaderCommitStateOffset = 42;

// Compared whole with an entry of the recorded dialog calls, so the prefix matters too: it tells a
// question ("confirm: ") from a notice ("inform: ") or a warning ("warn: ").
const std::string RepairQuestion =
    "confirm: Database file was not correctly closed last time. Do you want to repair it?";
const std::string ConversionNotice =
    "inform: Database file you are opening is of old format. It will be converted to the current Quvarion "
    "Database format now. It is recommended to make a backup of the database before continuing.";

void MarkNotClosedCorrectly(const std::string& path) { PatchFile(path, HeaderCommitStateOffset, {1}); }

// Writes the version as an eight-byte float. 2.5 is below the 5.13 that the recording repair
// writes back, and is enough to make a writable open announce a conversion.
void MarkOldFormat(const std::string& path) {
    std::vector<std::uint8_t> version(8);
    rtl::StoreF64(version.data(), 0, 2.5);
    PatchFile(path, HeaderVersionOffset, version);
}

// Both helpers open a new cursor on each call, so a count shows what the given connection sees at
// that moment, including rows of its own open transaction.
class Database : public TEngineFixture {
protected:
    // Rows of table `tableName` as the local cursor reads them.
    static std::int64_t RowCount(TQUVDatabase& database, const std::string& tableName) {
        auto cursor = LocalCursor(database, tableName);
        cursor->Open();
        return cursor->GetRecordCount();
    }
    static void InsertRow(TQUVDatabase& database, const std::string& tableName, std::int32_t id) {
        auto cursor = LocalCursor(database, tableName);
        cursor->Open();
        // Insert reports success as 0. The row's text follows from its id, so id 3 stores "row 3".
        ASSERT_EQ(cursor->Insert(id, "row " + std::to_string(id)), 0);
    }
};

// ---- opening and closing -------------------------------------------------------------

TEST_F(Database, OpensAndClosesAFileByNameAndPassword) {
    const std::string file = CreateDatabaseFile("staff.quv", "Pass", 7);
    TQUVDatabase& database = NewDatabase("DB", file, "Pass");
    EXPECT_EQ(database.Session(), &QUVDefaultSession());
    EXPECT_EQ(database.SessionName(), "Default");
    EXPECT_EQ(TQUVDatabase::CurrentVersion(), "5.13 ");
    // 500 is the component's own default; the file was created with 7, so the check after the open
    // can tell which of the two won.
    EXPECT_EQ(database.MaxConnections, 500);
    EXPECT_FALSE(database.Connected());

    database.SetConnected(true);
    ASSERT_TRUE(database.Connected());
    EXPECT_EQ(database.Connection()->DatabaseData()->DatabaseFileName, file);
    EXPECT_EQ(database.MaxConnections, 7) << "the file's value replaces the component's";
    EXPECT_EQ(database.PageSize, 4096);
    EXPECT_FALSE(database.ReadOnly);
    EXPECT_TRUE(QUVDefaultSession().Active());
    // Two databases are listed while the test has no file open, so 3 means that exactly this one
    // was added. The other tests count from the same base of 2.
    EXPECT_EQ(ListedDatabaseCount(), 3u);

    database.SetDatabaseFileName(file);
    EXPECT_TRUE(database.Connected()) << "the same file name changes nothing";
    database.SetDatabaseFileName(Folder.Path("other.quv"));
    EXPECT_FALSE(database.Connected()) << "another file name closes first";
    EXPECT_EQ(ListedDatabaseCount(), 2u);
    // Closing a second time must be harmless, since the change of file name has already closed the
    // database.
    database.Close();
    EXPECT_FALSE(database.Connected());
}

TEST_F(Database, OpeningNeedsANameAndAnExistingFile) {
    const std::string missing = Folder.Path("missing.quv");
    TQUVDatabase& unnamed = NewDatabase("", missing);
    // The file is missing as well, yet the name is what gets reported: the name is checked before
    // the file.
    EXPECT_EQ(DatabaseErrorText([&] { unnamed.Open(); }), "Database name missing");
    TQUVDatabase& database = NewDatabase("DB", missing);
    EXPECT_EQ(DatabaseErrorText([&] { database.Open(); }), "Database file '" + missing + "' does not exist");
    EXPECT_FALSE(database.Connected());
    EXPECT_FALSE(std::filesystem::exists(missing)) << "nothing was created";
    EXPECT_EQ(ListedDatabaseCount(), 2u);

    database.SetSessionName("Nowhere");
    EXPECT_EQ(database.Session(), &QUVDefaultSession()) << "an unknown session is not joined";
    // Setting an unknown session name raises nothing by itself and leaves the component in the
    // default session; the error comes only with the open.
    EXPECT_EQ(EngineErrorCode([&] { database.Open(); }), 20002);
}

TEST_F(Database, CreatesFilesOnlyWhileClosed) {
    TQUVDatabase& database = NewDatabase("DB", Folder.Path("new.quv"), "Secret");
    database.MaxConnections = 12;
    database.PageSize = 8192;
    database.CreateDatabase();
    EXPECT_FALSE(database.Connected());
    EXPECT_TRUE(std::filesystem::exists(Folder.Path("new.quv")));
    EXPECT_EQ(ListedDatabaseCount(), 2u);
    // The component is set to other values than the file was created with, so that reading 12 and
    // 8192 after the open proves they came from the file.
    database.MaxConnections = 500;
    database.PageSize = 4096;
    database.Open();
    EXPECT_EQ(database.MaxConnections, 12);
    EXPECT_EQ(database.PageSize, 8192);
    EXPECT_EQ(DatabaseErrorText([&] { database.CreateDatabase(); }),
              "Cannot perform this operation on an open database");

    TQUVDatabase& second = NewDatabase("DB2", Folder.Path("new.quv"));
    EXPECT_EQ(EngineErrorCode([&] { second.CreateDatabase(); }), 20092) << "the process has it open";
    // The refused creation must leave the first component's connection usable; a table lookup
    // shows that it still answers.
    EXPECT_TRUE(database.TableExists("none") == false);
}

TEST_F(Database, DatabaseNamesAreUniqueInTheirSession) {
    NewDatabase("Main", "");
    TQUVDatabase& second = NewDatabase("", "");
    EXPECT_EQ(DatabaseErrorText([&] { second.SetDatabaseName("MAIN"); }), "Duplicate database name 'MAIN'");
    // A refused rename leaves the former name in place.
    EXPECT_EQ(second.DatabaseName(), "");

    // An idle temporary database gives way; one in use does not.
    TQUVDatabase& onDemand = QUVDefaultSession().OpenDatabase("MEMORY", nullptr);
    EXPECT_EQ(DatabaseErrorText([&] { second.SetDatabaseName("memory"); }), "Duplicate database name 'memory'");
    QUVDefaultSession().CloseDatabase(&onDemand);
    // Closing the on-demand database only makes it idle; it stays in the session with its
    // connection kept. That idle state is what lets the next line take over its name.
    ASSERT_TRUE(onDemand.KeepConnection());
    second.SetDatabaseName("memory");
    EXPECT_EQ(QUVDefaultSession().FindDatabase("MEMORY"), &second);
    // "Main" and the renamed component are the two left, so the temporary database has gone from
    // the session. Its reference is not used after this point.
    EXPECT_EQ(QUVDefaultSession().DatabaseCount(), 2);

    // Another session may use the name.
    auto* other = new TQUVSession(Module.get());
    other->SetSessionName("Other");
    TQUVDatabase& elsewhere = NewDatabase("", "");
    // The session has to be changed before the name is set: in the default session "Main" is
    // already taken and the rename would be refused.
    elsewhere.SetSessionName("Other");
    elsewhere.SetDatabaseName("Main");
    EXPECT_EQ(elsewhere.Session(), other);
    EXPECT_EQ(other->FindDatabase("main"), &elsewhere);
}

// ---- passwords -----------------------------------------------------------------------

struct TPasswordCase {
    const char* Name;
    bool SilentMode;
    // Handler answers in turn: the password to set and whether to retry;
    // none: no handler.
    std::optional<std::vector<std::pair<std::string, bool>>> Handler;
    // Dialog answers in turn (none: Cancel).
    std::vector<std::optional<std::string>> Dialog;
    bool Opens;
    // What the component's password holds afterwards, whether the open succeeded or not: the last
    // one set by the handler or the dialog, or the original if neither set one.
    std::string FinalPassword;
    // Counts handler calls when the case has a handler, otherwise dialog calls.
    std::size_t Prompts;
};

class DatabasePassword : public Database, public ::testing::WithParamInterface<TPasswordCase> {};

TEST_P(DatabasePassword, IsAskedAgainWhileTheUserRetries) {
    const TPasswordCase& c = GetParam();
    const std::string file = CreateDatabaseFile("secret.quv", "Right");
    // The first attempt fails in each case, so every prompt is the result of a refused password.
    TQUVDatabase& database = NewDatabase("DB", file, "Wrong");
    database.SilentMode = c.SilentMode;
    std::size_t handlerCalls = 0;
    if (c.Handler)
        database.OnPassword = [&](TQUVDatabase& sender, bool& retry) {
            EXPECT_EQ(&sender, &database);
            // The retry flag arrives as false on each call, so a handler that leaves it alone
            // gives up.
            EXPECT_FALSE(retry);
            // Answers are taken by position without a range check, so a case must script at least
            // as many as the handler will be called for.
            const auto& [password, again] = (*c.Handler)[handlerCalls++];
            sender.Password = password;
            retry = again;
        };
    Dialogs->Passwords.assign(c.Dialog.begin(), c.Dialog.end());

    if (c.Opens) {
        database.Open();
        EXPECT_TRUE(database.Connected());
        EXPECT_EQ(ListedDatabaseCount(), 3u);
    } else {
        const EQUVException e = CatchEngineError([&] { database.Open(); });
        EXPECT_EQ(e.NativeError, 30445);
        EXPECT_EQ(e.Message, "Cannot open database because incorrect password - Native error: 30445");
        EXPECT_FALSE(database.Connected());
        EXPECT_EQ(ListedDatabaseCount(), 2u) << "nothing stays open";
    }
    EXPECT_EQ(database.Password, c.FinalPassword);
    // For "HandlerRetriesUntilRight", "Wrong" is refused, the first call sets "Still wrong", that
    // is refused too, and the second call sets "Right", which opens: two prompts.
    EXPECT_EQ(c.Handler ? handlerCalls : Dialogs->Calls.size(), c.Prompts);
    if (c.Handler || c.SilentMode) {
        EXPECT_TRUE(Dialogs->Calls.empty());
    }
    EXPECT_TRUE(Dialogs->Passwords.empty()) << "every scripted answer was asked for";
}

// "HandlerGivesUp" ends with "Other" because the handler's password is kept even though no retry
// follows. "DialogRetriesUntilRight" begins with "right" to show that passwords are
// case-sensitive. A nullopt in the dialog list stands for Cancel, which leaves the password as it
// was.
INSTANTIATE_TEST_SUITE_P(
    Paths, DatabasePassword,
    ::testing::Values(
        TPasswordCase{"SilentRefusesAtOnce", true, std::nullopt, {}, false, "Wrong", 0},
        TPasswordCase{"HandlerRetriesUntilRight", false, {{{"Still wrong", true}, {"Right", true}}}, {}, true,
                      "Right", 2},
        TPasswordCase{"HandlerGivesUp", false, {{{"Other", false}}}, {}, false, "Other", 1},
        TPasswordCase{"HandlerAnswersEvenWhenSilent", true, {{{"Right", true}}}, {}, true, "Right", 1},
        TPasswordCase{"DialogRetriesUntilRight", false, std::nullopt, {"right", "", "Right"}, true, "Right", 3},
        TPasswordCase{"DialogCancelKeepsThePassword", false, std::nullopt, {std::nullopt}, false, "Wrong", 1},
        TPasswordCase{"DialogEmptyThenCancel", false, std::nullopt, {"", std::nullopt}, false, "", 2}),
    [](const ::testing::TestParamInfo<TPasswordCase>& info) { return std::string(info.param.Name); });

TEST_F(Database, ASecondPasswordForAnOpenFileIsNotAskedAgain) {
    const std::string file = CreateDatabaseFile("secret.quv", "Right");
    NewDatabase("First", file, "Right").Open();
    TQUVDatabase& second = NewDatabase("Second", file, "Other");
    // The right password is queued, so if the dialog were used the open would succeed; the error
    // and the empty call list together show that it was not.
    Dialogs->Passwords = {"Right"};
    EXPECT_EQ(EngineErrorCode([&] { second.Open(); }), 20298);
    EXPECT_FALSE(second.Connected());
    EXPECT_TRUE(Dialogs->Calls.empty());
    // Drops the unused answer, so the open below can succeed only through the password set on the
    // component.
    Dialogs->Passwords.clear();
    second.Password = "Right";
    second.Open();
    EXPECT_EQ(second.Connection()->DatabaseData(), QUVDefaultSession().FindDatabase("First")->Connection()->DatabaseData())
        << "two components, one database data";
}

// ---- tables and transactions --------------------------------------------------------

TEST_F(Database, TableExistsOpensTheDatabaseAndIgnoresCase) {
    const std::string file = CreateDatabaseFile("tables.quv");
    TQUVDatabase& database = NewDatabase("DB", file);
    database.Open();
    CreateTable(database, "Staff");
    database.Close();

    struct TCase {
        const char* Name;
        bool Exists;
    };
    for (const TCase& c : {TCase{"Staff", true}, TCase{"STAFF", true}, TCase{"staff", true}, TCase{"Staf", false}}) {
        // Each name starts from a closed database, so every round also checks that the question
        // itself opens it.
        database.Close();
        EXPECT_EQ(database.TableExists(c.Name), c.Exists) << c.Name;
        EXPECT_TRUE(database.Connected()) << "opened for the question and left open";
    }
    std::vector<std::string> names;
    database.Close();
    database.GetTableNames(names);
    EXPECT_EQ(names, std::vector<std::string>{"Staff"});
    EXPECT_FALSE(database.Connected()) << "connected for the call only";

    // The in-memory database through a component of its own.
    TQUVDatabase& memory = NewDatabase("MEMORY", "");
    memory.Temporary = true;
    // This first question also opens the in-memory database, which the next line relies on when it
    // uses the connection.
    EXPECT_FALSE(memory.TableExists("Lookup"));
    CreateMemoryTable(*memory.Connection(), "Lookup");
    EXPECT_TRUE(memory.TableExists("LOOKUP"));
    EXPECT_TRUE(QUVDefaultSession().OpenDatabase("memory", nullptr).TableExists("lookup"));
    // The table in memory must not show up in the file's database, although both belong to the
    // same session.
    EXPECT_FALSE(database.TableExists("Lookup"));
}

TEST_F(Database, TransactionsCommitAndRollBackThroughTheComponent) {
    const std::string file = CreateDatabaseFile("tx.quv");
    TQUVDatabase& database = NewDatabase("DB", file);
    EXPECT_EQ(DatabaseErrorText([&] { database.StartTransaction(); }),
              "Cannot perform this operation on a closed database");
    EXPECT_EQ(DatabaseErrorText([&] { database.Commit(false); }),
              "Cannot perform this operation on a closed database");
    database.Open();
    CreateTable(database, "T");
    // With the database open, a rollback without a transaction is refused by the engine with a
    // code of its own, unlike the closed-database and nested-transaction errors, which are checked
    // as component messages.
    EXPECT_EQ(EngineErrorCode([&] { database.Rollback(); }), 20229);

    database.StartTransaction();
    EXPECT_TRUE(database.InTransaction());
    EXPECT_EQ(DatabaseErrorText([&] { database.StartTransaction(); }), "Database already in transaction");
    InsertRow(database, "T", 1);
    database.Commit(true);
    EXPECT_FALSE(database.InTransaction());

    database.StartTransaction();
    InsertRow(database, "T", 2);
    EXPECT_EQ(RowCount(database, "T"), 2) << "the transaction sees its own row";
    database.Rollback();
    // Only the committed row 1 is left; row 2 went with the rollback.
    EXPECT_EQ(RowCount(database, "T"), 1);

    // Closing with a transaction open drops it too, also while another
    // connection keeps the file open.
    TQUVDatabase& other = NewDatabase("Other", file);
    other.Open();
    other.StartTransaction();
    InsertRow(other, "T", 3);
    other.Close();
    // The first component has held the file open all along, so the count of 1 shows that row 3 was
    // undone by the other connection's close and not by the file being reopened.
    EXPECT_EQ(RowCount(database, "T"), 1);
    database.StartTransaction();
    InsertRow(database, "T", 4);
    // This time no other component has the file open, so the transaction must be dropped by the
    // last close as well.
    database.Close();
    database.Open();
    EXPECT_EQ(RowCount(database, "T"), 1);
    EXPECT_FALSE(database.InTransaction());
}

// ---- the repair question -------------------------------------------------------------

// Records each repair and marks the file closed correctly again.
class TRecordingRepair : public TQUVDatabaseRepair {
public:
    void RepairDatabase(TQUVDatabase& database, std::string& errorText) override {
        // The repair must be called with the component closed but flagged as in repair; the
        // patches below write to the file directly.
        EXPECT_FALSE(database.Connected());
        EXPECT_TRUE(database.RepairInProgress());
        Repaired.push_back(database.DatabaseFileName());
        // Both marks are reset, state and version, so this one class serves the damaged and the
        // old file alike, and the open that follows the repair finds nothing more to ask about.
        PatchFile(database.DatabaseFileName(), HeaderCommitStateOffset, {2});
        std::vector<std::uint8_t> version(8);
        rtl::StoreF64(version.data(), 0, 5.13);
        PatchFile(database.DatabaseFileName(), HeaderVersionOffset, version);
        // A text set here is shown as a warning after the repair; without one no further dialog
        // appears.
        errorText = ErrorText;
    }
    std::vector<std::string> Repaired;
    std::string ErrorText;
};

TEST_F(Database, AFileNotClosedCorrectlyOffersItsRepair) {
    const std::string file = CreateDatabaseFile("damaged.quv");
    MarkNotClosedCorrectly(file);
    TQUVDatabase& database = NewDatabase("DB", file);

    // Silent, and No: opened as it is, still marked.
    database.SilentMode = true;
    database.Open();
    database.Close();
    database.SilentMode = false;
    // Answers No. The single recorded question below also shows that the silent open before it
    // asked nothing.
    Dialogs->Confirmations = {false};
    database.Open();
    EXPECT_TRUE(database.Connected());
    EXPECT_EQ(Dialogs->Calls, std::vector<std::string>{RepairQuestion});
    database.Close();

    // A handler answers in place of the question.
    bool asked = false;
    database.OnNeedRepair = [&](TQUVDatabase&, bool& doRepair) {
        asked = true;
        // The flag comes in as false and is left so, which means no repair: the file opens as it
        // is and the dialog count stays at 1.
        EXPECT_FALSE(doRepair);
    };
    database.Open();
    EXPECT_TRUE(asked);
    EXPECT_EQ(Dialogs->Calls.size(), 1u);
    database.Close();

    // Yes without a repair: the conversion error, and nothing open.
    database.OnNeedRepair = nullptr;
    // With no repair installed, answering Yes cannot be carried out, so the open has to fail
    // instead of going on with a marked file.
    Context.SetDatabaseRepair(nullptr);
    Dialogs->Confirmations = {true};
    const EQUVException e = CatchEngineError([&] { database.Open(); });
    EXPECT_EQ(e.NativeError, 20238);
    EXPECT_EQ(e.Message, "Cannot convert database to the new format. Please contact " +
                             std::string(QUVSupportAddress) + " with this issue - Native error: 20238");
    EXPECT_FALSE(database.Connected());
    EXPECT_EQ(ListedDatabaseCount(), 2u);
    // The program names its own support address.
    Context.SetSupportAddress("help@tessaline.example");
    Dialogs->Confirmations = {true};
    EXPECT_EQ(CatchEngineError([&] { database.Open(); }).Message,
              "Cannot convert database to the new format. Please contact help@tessaline.example with this issue"
              " - Native error: 20238");

    // Yes with the repair: repaired, its report shown, then opened.
    auto repair = std::make_unique<TRecordingRepair>();
    // Ownership moves to the context below; this plain pointer is kept to look at the records and
    // stays valid only while the context holds the repair.
    TRecordingRepair* repairs = repair.get();
    repairs->ErrorText = "Problem occured while copying table 'Lost'";
    Context.SetDatabaseRepair(std::move(repair));
    // Empties the record so that the list compared below holds the dialogs of this open alone, in
    // order: first the question, then the warning.
    Dialogs->Calls.clear();
    Dialogs->Confirmations = {true};
    database.Open();
    EXPECT_TRUE(database.Connected());
    EXPECT_FALSE(database.RepairInProgress());
    EXPECT_EQ(repairs->Repaired, std::vector<std::string>{file});
    EXPECT_EQ(Dialogs->Calls, (std::vector<std::string>{RepairQuestion,
                                                        "warn: Problem occured while copying table 'Lost'"}));
    database.Close();
    // Checked after the close, to show that an ordinary open and close of the repaired file leaves
    // it marked as correctly closed.
    EXPECT_EQ(FileByte(file, HeaderCommitStateOffset), 2);
    database.Open();
    EXPECT_EQ(Dialogs->Calls.size(), 2u) << "a sound file asks nothing";
}

TEST_F(Database, AFileOfTheOldFormatIsAnnouncedAndConverted) {
    const std::string file = CreateDatabaseFile("old.quv");
    MarkOldFormat(file);
    auto repair = std::make_unique<TRecordingRepair>();
    TRecordingRepair* repairs = repair.get();
    Context.SetDatabaseRepair(std::move(repair));
    TQUVDatabase& database = NewDatabase("DB", file);
    database.Open();
    EXPECT_TRUE(database.Connected());
    // No answer is scripted because none is asked for: the user is told of the conversion and it
    // goes ahead.
    EXPECT_EQ(Dialogs->Calls, std::vector<std::string>{ConversionNotice});
    EXPECT_EQ(repairs->Repaired.size(), 1u);
}

// A connection that may only read cannot make a repair (it puts a new file
// in the file's place): a file needing one, opened read only because no one
// may write it or because the caller asked so, is offered and announced
// nothing; it opens as it stands, still needing the repair, its bytes
// untouched.
TEST_F(Database, AFileOpenedReadOnlyIsOfferedNoRepair) {
    struct TCase {
        const char* Name;
        void (*Mark)(const std::string& path);
        mode_t Mode;
        bool AskedReadOnly;
    };
    const TCase cases[] = {
        {"not closed correctly, no one may write it", MarkNotClosedCorrectly, 0444, false},
        {"of the old format, no one may write it", MarkOldFormat, 0444, false},
        {"not closed correctly, opened read only as asked", MarkNotClosedCorrectly, 0644, true},
    };
    auto repair = std::make_unique<TRecordingRepair>();
    TRecordingRepair* repairs = repair.get();
    Context.SetDatabaseRepair(std::move(repair));
    int n = 0;
    for (const TCase& c : cases) {
        SCOPED_TRACE(c.Name);
        const std::string file = CreateDatabaseFile("marked" + std::to_string(++n) + ".quv");
        c.Mark(file);
        // The mode is set after the mark, since the patch needs write access to the file.
        ASSERT_EQ(::chmod(file.c_str(), c.Mode), 0);
        // Taken after the mark and before the open, so the comparison at the end covers just what
        // the open and close did.
        const std::string bytes = FileText(file);
        TQUVDatabase& database = NewDatabase("Marked" + std::to_string(n), file);
        database.MultiUser = true;
        database.ReadOnly = c.AskedReadOnly;
        // A Yes is ready, so a question asked by mistake would lead to a recorded repair and not
        // pass unnoticed.
        Dialogs->Confirmations = {true};
        database.Open();
        EXPECT_TRUE(database.Connected());
        // Also expected where read only was not asked for: the component takes over the state the
        // file's mode forces on it.
        EXPECT_TRUE(database.ReadOnly);
        EXPECT_TRUE(Dialogs->Calls.empty()) << ::testing::PrintToString(Dialogs->Calls);
        EXPECT_TRUE(repairs->Repaired.empty());
        EXPECT_TRUE(QUVDatabaseNeedsRepair(database)) << "the next open that may write offers it";
        database.Close();
        // Compared inside EXPECT_TRUE, so a mismatch does not print two whole binary files.
        EXPECT_TRUE(FileText(file) == bytes) << "nothing was written";
        // Keeps dialogs recorded in a failing case from failing the next one too.
        Dialogs->Calls.clear();
    }
}

// ---- datasets, shared handles and multi-user ----------------------------------------

TEST_F(Database, ClosingDisconnectsQueriesFirstThenTheOtherDatasetsLastFirst) {
    TQUVDatabase& database = NewDatabase("MEMORY", "");
    database.Temporary = true;
    database.Open();
    std::vector<std::string> log;
    TRecordingDataSet tableA("TableA", log), query1("Query1", log, true), tableB("TableB", log),
        query2("Query2", log, true), tableC("TableC", log);
    // The attach order mixes both kinds, so neither plain attach order nor its reverse gives the
    // expected log. The queries leave in attach order, Query1 then Query2; the tables leave in
    // reverse, C, B, A.
    for (TRecordingDataSet* d : {&tableA, &query1, &tableB, &query2, &tableC}) d->Attach(database);
    // Set by hand to show that an explicit close goes ahead despite open references and resets the
    // count to 0.
    database.RefCount = 3;
    database.Close();
    EXPECT_EQ(log, (std::vector<std::string>{"Query1", "Query2", "TableC", "TableB", "TableA"}));
    EXPECT_EQ(database.DataSetCount(), 0);
    EXPECT_EQ(database.RefCount, 0);
}

TEST_F(Database, KeepConnectionOffClosesAnIdleDatabase) {
    TQUVDatabase& database = NewDatabase("MEMORY", "");
    database.Temporary = true;
    database.Open();
    database.RefCount = 1;
    database.SetKeepConnection(false);
    EXPECT_TRUE(database.Connected()) << "a dataset still holds it";
    // The check for an idle database runs when the property is switched off, not when the count
    // drops, so it is switched on and off again to run it with no references.
    database.SetKeepConnection(true);
    database.RefCount = 0;
    database.SetKeepConnection(false);
    EXPECT_FALSE(database.Connected());
}

TEST_F(Database, DatabasesSharingTheirHandleUseOneConnection) {
    const std::string file = CreateDatabaseFile("shared.quv");
    TQUVDatabase& owner = NewDatabase("", file);
    // Sharing is set before the name on both components, because a second "Shared" in one session
    // would otherwise be refused as a duplicate.
    owner.HandleShared = true;
    owner.SetDatabaseName("Shared");
    // The borrower has no file name of its own; it gets its connection through the name it shares
    // with the owner.
    TQUVDatabase& borrower = NewDatabase("", "");
    borrower.HandleShared = true;
    borrower.SetDatabaseName("Shared");
    owner.Open();
    borrower.Open();
    EXPECT_TRUE(borrower.HandleBorrowed());
    EXPECT_EQ(borrower.Connection(), owner.Connection());
    // One session entry for two open components shows that the borrower added no connection of its
    // own.
    EXPECT_EQ(owner.Connection()->DatabaseData()->Sessions.size(), 1u);

    borrower.Close();
    EXPECT_TRUE(owner.Connected()) << "a borrower only lets go";
    borrower.Open();
    owner.Close();
    EXPECT_FALSE(borrower.Connected()) << "the connection's owner closes its borrowers first";
    EXPECT_EQ(ListedDatabaseCount(), 2u);
}

TEST_F(Database, MultiUserConnectionsOfTwoSessionsGetTwoDatabaseData) {
    const std::string file = CreateDatabaseFile("multi.quv");
    auto* other = new TQUVSession(Module.get());
    other->SetSessionName("Other");
    TQUVDatabase& mine = NewDatabase("DB", file);
    TQUVDatabase& theirs = NewDatabase("", file);
    // Session first, then name: "DB" is already taken in the default session.
    theirs.SetSessionName("Other");
    theirs.SetDatabaseName("DB");
    for (TQUVDatabase* database : {&mine, &theirs}) {
        database->MultiUser = true;
        database->Open();
    }
    EXPECT_EQ(mine.Connection()->SessionName, "Default");
    EXPECT_EQ(theirs.Connection()->SessionName, "Other");
    // Differs from two components of one session on the same file without multi-user, which share
    // one database data. The list accordingly grows by two, from 2 to 4.
    EXPECT_NE(mine.Connection()->DatabaseData(), theirs.Connection()->DatabaseData());
    EXPECT_EQ(ListedDatabaseCount(), 4u);
    EXPECT_EQ(DatabaseErrorText([&] { theirs.SetSessionName("Default"); }),
              "Cannot perform this operation on an open database");
}

TEST_F(Database, AnExclusiveOpenShutsOtherProcessesOut) {
    const std::string file = CreateDatabaseFile("exclusive.quv");
    TQUVDatabase& database = NewDatabase("DB", file);
    {
        database.Open();
        // The helper lives only inside this block, so it is gone before the database is reopened
        // exclusively.
        THelperProcess helper(QUV_TEST_HELPER);
        // Searching backwards from position 0 can match only at the start, so this is a prefix
        // test: 0 for a reply beginning with "ok", npos for any other.
        EXPECT_EQ(helper.Call("tconnect " + file + " 0").rfind("ok", 0), 0u) << "a shared open lets others in";
    }
    database.Close();
    database.Exclusive = true;
    database.Open();
    // A new process makes the same request as before, so the different reply comes from the
    // exclusive open alone.
    THelperProcess helper(QUV_TEST_HELPER);
    EXPECT_EQ(helper.Call("tconnect " + file + " 0").rfind("error", 0), 0u);
}

} // namespace
