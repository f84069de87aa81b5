// Files from outside met through the program's own paths: a document update
// file as the start applies it, a package in the install dialog, a document
// export in the import dialog and a backup in the maintenance dialog's
// restore. Each kind is given sound, cut short, with bytes changed in its
// header, in a data page and in a BLOB, from another format or schema
// version, as a file of another kind, and mutated by the database fuzz
// target's mutator under fixed seeds. A file is refused with one error that
// names it and the problem, the main database unchanged and still read; or,
// where a mutation left a sound file, it is taken as a sound file is. And the
// main database itself damaged at the start: a clear error or the repair
// question, answered either way.
#include "ShellTestSupport.h"

#include "DatabaseMaintenance.h"
#include "DocumentExchange.h"
#include "FileFaults.h"
#include "FileMutator.h"
#include "UpdateFiles.h"
#include "frmDatabaseMaintenance.h"
#include "frmExportDocs.h"
#include "frmInstallPackage.h"
#include "frmMain.h"

#include <gtest/gtest.h>

#include <QAction>
#include <QBuffer>
#include <QImage>
#include <QPushButton>
#include <QToolButton>

#include <algorithm>
#include <chrono>
#include <cstring>
#include <filesystem>
#include <functional>
#include <iostream>
#include <map>

namespace {

namespace fs = std::filesystem;

using TBytes = std::string;

// The file header's fields (little-endian, at the start of the file).
constexpr std::size_t VersionAt = 18;     // a double
constexpr std::size_t PageSizeAt = 26;    // 16 bits
constexpr std::size_t PageCountAt = 30;   // 32 bits
constexpr std::size_t CommitStateAt = 42; // 2: closed correctly
constexpr std::size_t FirstPageAt = 380;  // after the header, encryption, lock and id blocks

TBytes WithVersion(TBytes bytes, double version)
{
    std::memcpy(bytes.data() + VersionAt, &version, sizeof version);
    return bytes;
}

TBytes Flipped(TBytes bytes, std::size_t at, std::size_t count = 1)
{
    for (std::size_t i = at; i < at + count && i < bytes.size(); ++i)
        bytes[i] = static_cast<char>(~bytes[i]);
    return bytes;
}

std::int32_t PageSize(const TBytes& bytes)
{
    return static_cast<std::uint8_t>(bytes[PageSizeAt]) | static_cast<std::uint8_t>(bytes[PageSizeAt + 1]) << 8;
}

QByteArray PngPicture()
{
    QImage image(16, 16, QImage::Format_RGB32);
    image.fill(Qt::red);
    QByteArray bytes;
    QBuffer buffer(&bytes);
    buffer.open(QIODevice::WriteOnly);
    image.save(&buffer, "PNG");
    return bytes;
}

// A runtime's own exception text, which the user should never be shown.
bool IsRuntimeText(const std::string& text)
{
    for (const char* word : {"std::", "basic_string", "bad_alloc", "vector", "map::at", "stoi", "substr",
                             "out_of_range", "Nil pointer"})
        if (text.find(word) != std::string::npos)
            return true;
    return false;
}

// The kinds of file: where the program meets each, what it opens, and the
// table whose pages the damage aims at.
enum class TKind { Update, Package, Export, Backup };

struct TKindInfo {
    TKind Kind;
    const char* Name;
    // The table and the columns, one plain and one BLOB, whose pages are hit.
    const char* Table;
    const char* Plain;
    const char* Blob;
    // A column the program reads from the table, left out by an older schema.
    const char* Column;
};

// Names the kind where a test names its parameter.
void PrintTo(const TKindInfo& kind, std::ostream* out)
{
    *out << kind.Name;
}

const std::vector<TKindInfo>& Kinds()
{
    static const std::vector<TKindInfo> kinds{
        {TKind::Update, "update file", "UserDocs", "UserDocsNumber", "UserDocsText", "UserDocsText"},
        {TKind::Package, "package", "Libraries", "LibDocName", "LibDocText", "LibDocText"},
        {TKind::Export, "document export", "Export", "UserDocsName", "UserDocsText", "UserDocsText"},
        {TKind::Backup, "backup", "MasterDocs", "MasterDocsName", "MasterDocsText", "MasterDocsText"},
    };
    return kinds;
}

// A page (numbered from 0) of the table's records and one of its BLOB
// values: the pages read for the plain column, and those read only once the
// BLOB column is read too.
struct TPages {
    std::int32_t Data = -1;
    std::int32_t Blob = -1;
};

TPages TablePages(const std::string& file, const TKindInfo& kind)
{
    const std::int32_t pageSize = PageSize(FileBytes(file));
    TDatabaseProbe probe(file);
    TPageReads plain(pageSize);
    {
        const TFileIOScope scope(plain);
        probe.Rows(std::string("SELECT ") + kind.Plain + " FROM " + kind.Table);
    }
    TPageReads blob(pageSize);
    {
        const TFileIOScope scope(blob);
        probe.Rows(std::string("SELECT ") + kind.Blob + " FROM " + kind.Table);
    }
    TPages pages;
    if (!plain.Pages.empty())
        pages.Data = *plain.Pages.rbegin();
    for (std::int32_t page : blob.Pages)
        if (!plain.Pages.count(page))
            pages.Blob = page;
    return pages;
}

class HostileFilesTest : public TStartedProgramFixture {
protected:
    std::string Home(const std::string& name) const { return Dir.Path("home/" + name); }

    // A sound file of the kind, written once.
    std::string SoundFile(TKind kind)
    {
        switch (kind) {
        case TKind::Update:
            WriteDatabase(Home("sound.quv"), DocumentUpdate("update"));
            return Home("sound.quv");
        case TKind::Package:
            return WritePackage(QString::fromStdString(Dir.Path("home")), "sound.ndp", {});
        case TKind::Export: {
            const std::string abn = App->Context().BusinessABN;
            for (const char* name : {"LOO: Jane", "AF: Bob"})
                DM->ExecSQLText(DM->qryTemp,
                                "INSERT INTO UserDocs (UserDocsABN, UserDocsNumber, UserDocsName, UserDocsText) "
                                "VALUES (:ABN, 121, :Name, :Text)",
                                {TSqlParam::Text("ABN", abn), TSqlParam::Text("Name", name),
                                 TSqlParam::Memo("Text", RtfText(std::string(name) + " offer"))});
            DM->ReopenQuery(DM->qryTemp, "SELECT UserDocsID FROM UserDocs WHERE UserDocsABN=:ABN",
                            {TSqlParam::Text("ABN", abn)});
            std::vector<std::int32_t> ids;
            for (; !DM->qryTemp.Eof(); DM->qryTemp.Next())
                ids.push_back(DM->qryTemp.Fields()[0].AsInteger());
            DM->qryTemp.Close();
            ExportDocuments(*DM, ids, QString::fromStdString(Home("sound.zxd")));
            return Home("sound.zxd");
        }
        case TKind::Backup:
            EXPECT_EQ(BackupDatabase(*DM, QString::fromStdString(Home("sound.zxb")), NoProgress()), TWorkResult::Done);
            return Home("sound.zxb");
        }
        return {};
    }

    // What the user is told opening `file` where the program meets its kind,
    // and whether the program took it.
    struct TRun {
        std::vector<ui::TMessage> Told;
        bool Taken = false;
    };

    TRun Offer(TKind kind, const std::string& file)
    {
        const QString name = QString::fromStdString(file);
        const std::size_t before = Fakes.Messages.Shown.size();
        TRun run;
        switch (kind) {
        case TKind::Update: {
            // Where the start finds it, applied as the start applies it.
            const std::string placed = App->Context().DataFile(QStringLiteral("bfinstall.quv")).toStdString();
            fs::copy_file(file, placed, fs::copy_options::overwrite_existing);
            ApplyDocumentUpdates(*DM);
            // A refused file is moved aside.
            const std::string aside = placed + ".refused";
            run.Taken = !fs::exists(placed) && !fs::exists(aside);
            fs::remove(placed);
            fs::remove(aside);
            break;
        }
        case TKind::Package:
            Fakes.Modal.Expect<TInstallPackage>([&](TInstallPackage& dialog) {
                Fakes.FileDialogs.Answer(name);
                dialog.butBrowse->click();
                Fakes.Messages.Answer(ui::mrYes);
                dialog.butInstall->click();
                run.Taken = dialog.result() == QDialog::Accepted;
            });
            Main->actInstallPackage->trigger();
            break;
        case TKind::Export:
            Fakes.FileDialogs.Answer(name);
            Fakes.Modal.Expect<TExportDocs>([&](TExportDocs& dialog) {
                dialog.butExecute->click();
                run.Taken = dialog.butExecute->text() == "Import";
                dialog.suiButton1->click();
            });
            Main->actImport->trigger();
            break;
        case TKind::Backup:
            Fakes.Modal.Expect<TDBMaintenance>([&](TDBMaintenance& dialog) {
                Fakes.Messages.Answer(ui::mrYes);
                Fakes.FileDialogs.Answer(name);
                Fakes.Messages.Answer(ui::mrYes);
                dialog.butRestore->click();
                run.Taken = Fakes.Messages.Shown.back().Text == "The backup files were restored.";
                dialog.butClose->click();
            });
            Main->actDBMaintenance->trigger();
            break;
        }
        EXPECT_EQ(Fakes.Modal.Remaining(), 0u);
        EXPECT_EQ(Fakes.Messages.Remaining(), 0u);
        for (std::size_t i = before; i < Fakes.Messages.Shown.size(); ++i)
            if (Fakes.Messages.Shown[i].Icon != ui::TMessageIcon::Question)
                run.Told.push_back(Fakes.Messages.Shown[i]);
        return run;
    }

    // The start of the error that refuses the file.
    static QString Refusal(TKind kind, const QString& file)
    {
        switch (kind) {
        case TKind::Update:
            return QStringLiteral("The update file \"%1\" was not applied: ").arg(file);
        case TKind::Package:
            return QStringLiteral("The file %1 is not a Tessaline package: ").arg(file);
        case TKind::Export:
            return QStringLiteral("The file %1 is not an export of Tessaline documents: ").arg(file);
        case TKind::Backup:
            return QStringLiteral("The file %1 is not a Tessaline backup: ").arg(file);
        }
        return {};
    }

    // Whether `told` is what the user is told when a file of the kind is taken.
    static bool TellsTaken(TKind kind, const std::vector<QString>& told)
    {
        switch (kind) {
        case TKind::Update:
            return told.empty();
        case TKind::Package:
            // A second sound package of the same name and version is installed already.
            return told.size() == 1u &&
                   (told[0] == "Industry package succesfully registered and installed." ||
                    (told[0].startsWith("Library \"") && told[0].endsWith(" is already installed.")));
        case TKind::Export:
            return told == std::vector<QString>{"File opened. Select the documents to add to the database and press "
                                                "Import"};
        case TKind::Backup:
            return told == std::vector<QString>{"The backup files were restored."};
        }
        return false;
    }

    // Every row of every table of the main database, read through the data
    // module's own connection, which stays open with the document list.
    std::string MainRows()
    {
        std::vector<std::string> tables;
        DM->DB.GetTableNames(tables);
        std::sort(tables.begin(), tables.end());
        std::string rows;
        for (const std::string& table : tables) {
            rows += table + ":\n";
            DM->ReopenQuery(DM->qryTemp2, "SELECT * FROM " + table);
            for (; !DM->qryTemp2.Eof(); DM->qryTemp2.Next()) {
                for (int i = 0; i < DM->qryTemp2.FieldCount(); ++i) {
                    // A BLOB by whether it has a value: its pages change with
                    // no other row only when the file is replaced whole.
                    const db::TField& field = DM->qryTemp2.Fields()[i];
                    rows += (field.IsBlob() ? (field.IsNull() ? "-" : "+") : field.AsString()) + "|";
                }
                rows += "\n";
            }
            DM->qryTemp2.Close();
        }
        return rows;
    }

    // The templates' numbers, read through the data module as the main window reads them.
    std::string MasterDocs()
    {
        EXPECT_TRUE(DM->DB.Connected());
        EXPECT_TRUE(DM->qryUserDocs.Active());
        std::string numbers;
        DM->ReopenQuery(DM->qryTemp2, "SELECT MasterDocsNumber FROM MasterDocs ORDER BY MasterDocsNumber");
        for (; !DM->qryTemp2.Eof(); DM->qryTemp2.Next())
            numbers += DM->qryTemp2.Fields()[0].AsString() + " ";
        DM->qryTemp2.Close();
        return numbers;
    }

    // Offers the file; checks the outcome; returns "refused" or "taken".
    // `whyStart`: how the reason of a refusal begins, when a case knows.
    std::string Case(const TKindInfo& kind, const std::string& file, const std::string& label,
                     const std::string& whyStart = {})
    {
        SCOPED_TRACE(std::string(kind.Name) + ": " + label);
        const TBytes offered = FileBytes(file);
        // The maintenance dialog reads the tree again, whose scratch table is
        // in the main database: its rows are compared, other paths' bytes.
        const bool byRows = kind.Kind == TKind::Backup;
        const TBytes database = FileBytes(DatabaseFile());
        const std::string rows = byRows ? MainRows() : std::string();
        const std::string templates = MasterDocs();
        const auto started = std::chrono::steady_clock::now();
        const TRun run = Offer(kind.Kind, file);
        const double seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - started).count();
        EXPECT_LT(seconds, 10.0) << "the file held the program up";
        EXPECT_TRUE(FileBytes(file) == offered) << "the chosen file is only read";
        std::vector<QString> told;
        for (const ui::TMessage& message : run.Told)
            told.push_back(message.Text);
        if (run.Taken) {
            EXPECT_TRUE(TellsTaken(kind.Kind, told)) << (told.empty() ? "" : told[0].toStdString());
            MainRows();
            if (kind.Kind == TKind::Backup) {
                // Put the database back for the next case.
                EXPECT_EQ(RestoreDatabase(*DM, QString::fromStdString(Home("sound.zxb")), NoProgress()), TWorkResult::Done);
                EXPECT_TRUE(MainRows() == rows);
            }
            EXPECT_FALSE(MasterDocs().empty());
            return "taken";
        }
        if (byRows)
            EXPECT_TRUE(MainRows() == rows) << "the main database changed";
        else
            EXPECT_TRUE(FileBytes(DatabaseFile()) == database) << "the main database changed";
        EXPECT_EQ(MasterDocs(), templates) << "the data module reads on";
        if (told.size() != 1u) {
            ADD_FAILURE() << "told " << told.size() << " messages";
            return "refused";
        }
        const ui::TMessage& shown = run.Told.front();
        EXPECT_EQ(shown.Icon, ui::TMessageIcon::Stop) << shown.Text.toStdString();
        // An update file is met where the start finds it.
        const QString start = Refusal(kind.Kind, kind.Kind == TKind::Update
                                                     ? App->Context().DataFile(QStringLiteral("bfinstall.quv"))
                                                     : QString::fromStdString(file));
        EXPECT_TRUE(shown.Text.startsWith(start)) << shown.Text.toStdString();
        const std::string why = shown.Text.mid(start.size()).trimmed().toStdString();
        EXPECT_GT(why.size(), 8u) << "no reason given: " << shown.Text.toStdString();
        EXPECT_FALSE(IsRuntimeText(why)) << shown.Text.toStdString();
        if (!whyStart.empty()) {
            EXPECT_EQ(why.rfind(whyStart, 0), 0u) << shown.Text.toStdString();
        }
        return "refused";
    }

};

// A damaged copy of the sound file: its bytes, or a change made through the engine.
struct TDamage {
    std::string Name;
    std::function<TBytes(const TBytes& sound, const TPages& pages)> Bytes;
    // Run on the written copy (a schema change).
    std::function<void(const std::string& file, const TKindInfo& kind)> Change;
    // How the reason of the refusal begins, when it is known.
    std::string Why = {};
};

std::vector<TDamage> Damages()
{
    const auto page = [](const TBytes& sound, std::int32_t number, std::size_t offset) {
        EXPECT_GE(number, 0) << "no such page";
        const std::size_t at = FirstPageAt + static_cast<std::size_t>(std::max(number, 0)) * PageSize(sound) + offset;
        return Flipped(sound, at, 16);
    };
    const QByteArray png = PngPicture();
    return {
        {"cut to the file header", [](const TBytes& s, const TPages&) { return s.substr(0, 76); }, {}},
        {"cut after the header blocks", [](const TBytes& s, const TPages&) { return s.substr(0, FirstPageAt); }, {}},
        {"cut in half", [](const TBytes& s, const TPages&) { return s.substr(0, s.size() / 2); }, {}},
        {"one byte short", [](const TBytes& s, const TPages&) { return s.substr(0, s.size() - 1); }, {}},
        {"header: signature", [](const TBytes& s, const TPages&) { return Flipped(s, 5); }, {}},
        {"header: page size", [](const TBytes& s, const TPages&) { return Flipped(s, PageSizeAt + 1); }, {}},
        {"header: page count", [](const TBytes& s, const TPages&) { return Flipped(s, PageCountAt + 3); }, {}},
        {"header: password check", [](const TBytes& s, const TPages&) { return Flipped(s, 76 + 40, 4); }, {}},
        {"header: left in a commit",
         [](const TBytes& s, const TPages&) {
             TBytes bytes = s;
             bytes[CommitStateAt] = 1;
             return bytes;
         },
         {}},
        {"a page header of the table", [page](const TBytes& s, const TPages& p) { return page(s, p.Data, 0); }, {}},
        {"a data page of the table", [page](const TBytes& s, const TPages& p) { return page(s, p.Data, 100); }, {}},
        {"a BLOB page", [page](const TBytes& s, const TPages& p) { return page(s, p.Blob, 60); }, {},
         "it is damaged; its table "},
        {"an older format", [](const TBytes& s, const TPages&) { return WithVersion(s, 2.0); }, {}},
        {"a newer format", [](const TBytes& s, const TPages&) { return WithVersion(s, 9.5); }, {}},
        {"a schema without the table", {},
         [](const std::string& file, const TKindInfo& kind) {
             TDatabaseProbe(file).Exec(std::string("DROP TABLE ") + kind.Table);
         }},
        {"a schema without the column", {},
         [](const std::string& file, const TKindInfo& kind) {
             TDatabaseProbe(file).Exec(std::string("ALTER TABLE ") + kind.Table + " DROP COLUMN " + kind.Column);
         }},
        {"a PNG picture", [png](const TBytes&, const TPages&) { return TBytes(png.constData(), png.size()); }, {}},
        {"an empty file", [](const TBytes&, const TPages&) { return TBytes(); }, {}},
        {"a text file", [](const TBytes&, const TPages&) { return TBytes("Dear Jane,\r\nYour offer.\r\n"); }, {}},
    };
}

constexpr int FuzzSeeds = 20;

class HostileFileKindTest : public HostileFilesTest, public ::testing::WithParamInterface<TKindInfo> {};

TEST_P(HostileFileKindTest, DamagedEveryWayIsRefusedOrTakenWhole)
{
    const TKindInfo& kind = GetParam();
    const std::string sound = SoundFile(kind.Kind);
    const TBytes bytes = FileBytes(sound);
    const TPages pages = TablePages(sound, kind);
    const std::string ext = fs::path(sound).extension().string();
    for (const TDamage& damage : Damages()) {
        const std::string file = Home("damaged" + ext);
        if (damage.Bytes) {
            WriteFileBytes(file, damage.Bytes(bytes, pages));
        } else {
            WriteFileBytes(file, bytes);
            damage.Change(file, kind);
        }
        EXPECT_EQ(Case(kind, file, damage.Name, damage.Why), "refused") << damage.Name;
    }
    // Another program's database, and one of another password.
    const std::string other = Home("other" + ext);
    WriteDatabase(other, {{"CREATE TABLE Notes (Text VARCHAR(20))", {}}});
    EXPECT_EQ(Case(kind, other, "another program's database"), "refused");
    fs::remove(other);
    WriteDatabase(other, {{std::string("CREATE TABLE ") + kind.Table + " (Text VARCHAR(20))", {}}}, "another password");
    EXPECT_EQ(Case(kind, other, "another password"), "refused");

    // Mutations: each refused, or taken as a sound file is.
    std::map<std::string, int> outcomes;
    for (int seed = 1; seed <= FuzzSeeds; ++seed) {
        std::vector<std::uint8_t> mutated(bytes.begin(), bytes.end());
        fuzz::TFileMutator(static_cast<std::uint64_t>(seed) * 7919 + static_cast<std::uint64_t>(kind.Kind))
            .Mutate(mutated, bytes.size() + 4096);
        const std::string file = Home("mutated" + ext);
        WriteFileBytes(file, TBytes(mutated.begin(), mutated.end()));
        ++outcomes[Case(kind, file, "mutation " + std::to_string(seed))];
    }
    std::cout << kind.Name << " mutations: " << outcomes["refused"] << " refused, " << outcomes["taken"]
              << " taken\n";
    Fakes.VerifyAllUsed();
}

std::string KindName(const ::testing::TestParamInfo<TKindInfo>& info)
{
    switch (info.param.Kind) {
    case TKind::Update:
        return "UpdateFile";
    case TKind::Package:
        return "Package";
    case TKind::Export:
        return "DocumentExport";
    case TKind::Backup:
        return "Backup";
    }
    return "Unknown";
}

INSTANTIATE_TEST_SUITE_P(Kinds, HostileFileKindTest, ::testing::ValuesIn(Kinds()), KindName);

// The main database damaged between two starts: a clear error that leaves
// the file as it was, or the repair question. No opens the file as it is,
// Yes repairs it; a file left in a commit or cut by a byte keeps its rows
// either way, and only a repair clears the commit mark.
TEST_F(HostileFilesTest, AMainDatabaseDamagedBetweenStartsGivesAnErrorOrTheRepairQuestion)
{
    Stop();
    const TBytes sound = FileBytes(DatabaseFile());
    const auto rows = [this] {
        TDatabaseProbe probe(DatabaseFile());
        std::string counts;
        for (const char* table : {"Companies", "MasterDocs", "UserDocs", "InfoDocs", "SubCategories"})
            counts += std::to_string(probe.Count(table)) + " ";
        return counts;
    };
    const std::string soundRows = rows();
    const std::string repair = "Database file was not correctly closed last time. Do you want to repair it?";
    TBytes midCommit = sound;
    midCommit[CommitStateAt] = 1;
    const TBytes half = sound.substr(0, sound.size() / 2);
    enum class TOutcome {
        // The start ends naming the file, which is left as it was.
        CannotOpen,
        // The program runs on the file, its rows kept.
        Runs,
        // What the repair could not save is named, then the start ends naming the file.
        RepairedThenRefused,
        // The program runs on what is left, saying the businesses are missing.
        RunsWithoutCompanies,
    };
    struct TCase {
        std::string Name;
        TBytes Bytes;
        // The answer to the repair question; none: not asked.
        std::optional<int> Repair;
        TOutcome Outcome;
    };
    const std::vector<TCase> cases{
        {"cut to the header", sound.substr(0, 76), std::nullopt, TOutcome::CannotOpen},
        {"signature flipped", Flipped(sound, 3), std::nullopt, TOutcome::CannotOpen},
        {"page count flipped", Flipped(sound, PageCountAt + 3), std::nullopt, TOutcome::CannotOpen},
        {"left in a commit, No", midCommit, ui::mrNo, TOutcome::Runs},
        {"left in a commit, Yes", midCommit, ui::mrYes, TOutcome::Runs},
        {"one byte short, No", sound.substr(0, sound.size() - 1), ui::mrNo, TOutcome::Runs},
        {"one byte short, Yes", sound.substr(0, sound.size() - 1), ui::mrYes, TOutcome::Runs},
        {"cut in half, Yes", half, ui::mrYes, TOutcome::RepairedThenRefused},
        {"cut in half, No", half, ui::mrNo, TOutcome::RunsWithoutCompanies},
    };
    for (const TCase& c : cases) {
        SCOPED_TRACE(c.Name);
        Stop();
        WriteFileBytes(DatabaseFile(), c.Bytes);
        Fakes.Messages.Shown.clear();
        if (c.Repair)
            Fakes.Messages.Answer(*c.Repair);
        const auto started = std::chrono::steady_clock::now();
        const bool ran = Start();
        EXPECT_LT(std::chrono::duration<double>(std::chrono::steady_clock::now() - started).count(), 10.0);
        EXPECT_EQ(Fakes.Messages.Remaining(), 0u);
        std::vector<std::string> told = MessageTexts();
        if (c.Repair) {
            ASSERT_FALSE(told.empty());
            EXPECT_EQ(told.front(), repair);
            told.erase(told.begin());
        }
        for (const std::string& text : told)
            EXPECT_FALSE(IsRuntimeText(text)) << text;
        EXPECT_EQ(ran, c.Outcome == TOutcome::Runs || c.Outcome == TOutcome::RunsWithoutCompanies);
        EXPECT_EQ(App->Main() != nullptr, ran);
        switch (c.Outcome) {
        case TOutcome::CannotOpen:
            ASSERT_EQ(told.size(), 1u);
            EXPECT_EQ(told[0].rfind("Cannot open the database " + DatabaseFile() + ": ", 0), 0u) << told[0];
            Stop();
            EXPECT_TRUE(FileBytes(DatabaseFile()) == c.Bytes) << "the file is left as it was";
            break;
        case TOutcome::Runs:
            EXPECT_EQ(told, std::vector<std::string>{});
            Stop();
            EXPECT_EQ(rows(), soundRows);
            EXPECT_EQ(FileBytes(DatabaseFile())[CommitStateAt], c.Bytes == midCommit && *c.Repair == ui::mrNo ? 1 : 2);
            break;
        case TOutcome::RepairedThenRefused:
            ASSERT_GE(told.size(), 2u);
            EXPECT_EQ(told[0].rfind("Problem occured while copying table ", 0), 0u) << told[0];
            EXPECT_EQ(told.back().rfind("Cannot use the database " + DatabaseFile() + ": ", 0), 0u) << told.back();
            break;
        case TOutcome::RunsWithoutCompanies:
            ASSERT_FALSE(told.empty());
            EXPECT_EQ(told[0], "There is a problem with the companies database.");
            break;
        }
    }
}

} // namespace
