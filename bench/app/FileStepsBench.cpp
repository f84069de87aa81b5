// The steps that read or copy a file from outside, on files of about a
// million rows, each beside the engine alone copying the same tables and
// inserting their rows in one transaction:
//   package   an industry package installed for the bench business (its
//             rows checked, then written in one transaction)
//   update    a template-text update file ("bfinstall61.quv") applied
//   export    an export of documents opened into the import list
//   restore   a backup of a database holding the package checked and copied
//             over the database
// The engine alone copies each of the file's tables the step reads into a
// new file (TQUVTable::CopyTable), and beside that inserts the same rows
// into a new file in one transaction (each table made with the source's
// structure, its rows read and appended through a table component): the
// copy's own cost shows as its ratio to that insert. Every step reports to
// a progress display that counts its calls, as the window would be told.
// Rows per second are the file's rows over the time taken.
//
//   tessaline_files_bench [rows]     (default 1,000,000)
#include "AppContext.h"
#include "AppSchema.h"
#include "BenchBusiness.h"
#include "CompanyData.h"
#include "DM1.h"
#include "DatabaseMaintenance.h"
#include "DocumentExchange.h"
#include "PackagesSql.h"
#include "ProgramSettings.h"
#include "QUVFieldCopy.h"
#include "QUVMain.h"
#include "QUVQuery.h"
#include "QUVTable.h"
#include "RtfReader.h"
#include "UiCoreFakes.h"
#include "UpdateFiles.h"
#include "WorkProgress.h"

#include <QCoreApplication>
#include <QFile>
#include <QTemporaryDir>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <vector>

namespace {

namespace fs = std::filesystem;
using benchdata::Milliseconds;

class TNoPrompt final : public TCompanyDataPrompt {
public:
    bool Execute(TCompanyData&, TCompanyField) override { return false; }
};

// Counts what a window would be told.
class TCountingProgress final : public TWorkProgress {
public:
    void Begin(const QString&, std::int64_t, TProgressUnit) override { ++Stages; }
    bool Advance(std::int64_t) override { return ++Steps > 0; }
    void End() override {}
    std::int64_t Stages = 0, Steps = 0;
};

// A new database file written with the program's password through one
// prepared statement a table.
class TFileWriter {
public:
    TFileWriter(const std::string& file, const std::string& password)
    {
        db_.SetDatabaseName("BenchWriter");
        db_.SetDatabaseFileName(file);
        db_.Password = password;
        db_.SilentMode = true;
        db_.CreateDatabase();
        db_.Open();
    }
    ~TFileWriter() { db_.Close(); }
    void Exec(const std::string& sql)
    {
        TQUVQuery query;
        query.SetDatabaseName("BenchWriter");
        query.SQL().SetText(sql);
        query.ExecSQL();
    }
    // `rows` rows through `insert`, `bind` setting the parameters of row i.
    void Fill(const std::string& insert, int rows, const std::function<void(TQUVQuery&, int)>& bind)
    {
        TQUVQuery query;
        query.SetDatabaseName("BenchWriter");
        query.SQL().SetText(insert);
        query.Prepare();
        db_.StartTransaction();
        for (int i = 0; i < rows; ++i) {
            bind(query, i);
            query.ExecSQL();
        }
        db_.Commit(true);
    }

private:
    TQUVDatabase db_;
};

std::string Text(int i)
{
    return "{\\rtf1\\ansi\\deff0{\\fonttbl{\\f0 Arial;}}\\f0\\fs20 Document " + std::to_string(i) + "\\par}";
}

void WritePackage(const std::string& file, const std::string& password, int rows)
{
    TFileWriter w(file, password);
    w.Exec("CREATE TABLE Industry (IndustryName VARCHAR(30), IndustryVersion VARCHAR(20), IndustryLogo GRAPHIC, "
           "IndustryType VARCHAR(1))");
    w.Exec("INSERT INTO Industry VALUES ('Bench Industry', '1.0', NULL, '0')");
    w.Exec("CREATE TABLE Links (LinkDescription VARCHAR(50), LinkURL VARCHAR(150))");
    w.Exec("INSERT INTO Links VALUES ('Award', 'https://example.org/award')");
    w.Exec("CREATE TABLE InfoDocs (InfoDocsNumber INTEGER, InfoDocsType CHAR(1), InfoDocsName CHAR(255), "
           "InfoDocsText FORMATTEDMEMO)");
    w.Exec("INSERT INTO InfoDocs VALUES (1, 'O', 'Recruiting Staff', '{\\rtf1 overview}')");
    w.Exec("CREATE TABLE Libraries (LibSubCategoryID INTEGER, LibSubCategoriID2 INTEGER, LibDocNumber INTEGER, "
           "LibDocLibName VARCHAR(255), LibDocName VARCHAR(255), LibDocText FORMATTEDMEMO)");
    w.Fill("INSERT INTO Libraries VALUES (1, 0, :N, 'Bench library', :Name, :Text)", rows / 2,
           [](TQUVQuery& q, int i) {
               q.ParamByName("N").SetAsInteger(i);
               q.ParamByName("Name").SetAsString("Library document " + std::to_string(i));
               q.ParamByName("Text").SetAsMemo(Text(i));
           });
    w.Exec("CREATE TABLE MasterDocs (MasterDocsSubCategoryID INTEGER, MasterDocsSubCategoryID2 INTEGER, "
           "MasterDocsNumber INTEGER, MasterDocsType CHAR(1), MasterDocsName CHAR(255), MasterDocsText FORMATTEDMEMO, "
           "MasterDocsSavePDF LOGICAL)");
    w.Fill("INSERT INTO MasterDocs VALUES (1, 0, :N, 'M', :Name, :Text, TRUE)", rows - rows / 2 - 3,
           [](TQUVQuery& q, int i) {
               q.ParamByName("N").SetAsInteger(100 + i % 900);
               q.ParamByName("Name").SetAsString("Industry template " + std::to_string(i));
               q.ParamByName("Text").SetAsMemo(Text(i));
           });
}

void WriteUpdate(const std::string& file, const std::string& password, int rows)
{
    TFileWriter w(file, password);
    w.Exec("CREATE TABLE MasterDocs (MasterDocsNumber INTEGER, MasterDocsText FORMATTEDMEMO)");
    w.Fill("INSERT INTO MasterDocs VALUES (:N, :Text)", rows - 1, [](TQUVQuery& q, int i) {
        q.ParamByName("N").SetAsInteger(100 + i % 5000);
        q.ParamByName("Text").SetAsMemo(Text(i));
    });
    w.Exec("CREATE TABLE InfoDocs (InfoDocsID INTEGER, InfoDocsText FORMATTEDMEMO)");
    w.Exec("INSERT INTO InfoDocs VALUES (14, '{\\rtf1 page 14}')");
}

void WriteExport(const std::string& file, const std::string& password, int rows)
{
    TFileWriter w(file, password);
    w.Exec("CREATE TABLE Export (UserDocsID AUTOINC, UserDocsABN CHAR(14), UserDocsNumber INTEGER, UserDocsName "
           "CHAR(255), UserDocsText FORMATTEDMEMO)");
    w.Fill("INSERT INTO Export (UserDocsABN, UserDocsNumber, UserDocsName, UserDocsText) VALUES ('11 111 111 111', "
           "121, :Name, :Text)",
           rows, [](TQUVQuery& q, int i) {
               q.ParamByName("Name").SetAsString("LOO: Exported " + std::to_string(i));
               q.ParamByName("Text").SetAsMemo(Text(i));
           });
}

// The file read as "BenchSource" and a new file "BenchTarget" in its place
// at `scratch`, removed again at the end.
class TEngineFiles {
public:
    TEngineFiles(const std::string& file, const std::string& password, const fs::path& scratch)
        : scratch_(scratch)
    {
        fs::remove(scratch);
        Name(Source, "BenchSource", file, password);
        Name(Target, "BenchTarget", scratch.string(), password);
        Target.CreateDatabase();
        Source.Open();
    }
    ~TEngineFiles()
    {
        Target.Close();
        Source.Close();
        fs::remove(scratch_);
    }
    TEngineFiles(const TEngineFiles&) = delete;
    TEngineFiles& operator=(const TEngineFiles&) = delete;

    TQUVDatabase Source, Target;

private:
    static void Name(TQUVDatabase& database, const char* name, const std::string& file, const std::string& password)
    {
        database.SetDatabaseName(name);
        database.SetDatabaseFileName(file);
        database.Password = password;
        database.SilentMode = true;
    }

    fs::path scratch_;
};

// The engine alone: every table of `tables` of the file copied into a new file.
double EngineCopy(const std::string& file, const std::string& password, const std::vector<std::string>& tables,
                  const fs::path& scratch)
{
    const TEngineFiles files(file, password, scratch);
    return Milliseconds([&] {
        for (const std::string& name : tables) {
            TQUVTable table;
            table.SetDatabaseName("BenchSource");
            table.SetTableName(name);
            table.CopyTable(name, scratch.string(), password);
        }
    });
}

// The engine alone: the rows of every table of `tables` of the file inserted
// into a new file in one transaction.
double EngineInsert(const std::string& file, const std::string& password, const std::vector<std::string>& tables,
                    const fs::path& scratch)
{
    TEngineFiles files(file, password, scratch);
    files.Target.Open();
    return Milliseconds([&] {
        for (const std::string& name : tables) {
            TQUVTable from;
            from.SetDatabaseName("BenchSource");
            from.SetTableName(name);
            from.Open();
            TQUVTable into;
            into.SetDatabaseName("BenchTarget");
            into.SetTableName(name);
            into.AdvFieldDefs().Assign(from.AdvFieldDefs());
            into.AdvIndexDefs().Assign(from.AdvIndexDefs());
            into.CreateTable();
            into.Open();
            files.Target.StartTransaction();
            for (; !from.Eof(); from.Next()) {
                into.Append();
                for (int i = 0; i < from.FieldCount(); ++i)
                    QUVCopyFieldValue(from.Fields()[i], into.FieldByName(from.Fields()[i].FieldName()));
                into.Post();
            }
            files.Target.Commit(true);
        }
    });
}

void Report(const char* step, std::int64_t rows, double programMs, double copyMs, double insertMs,
            const TCountingProgress& progress)
{
    const auto perSecond = [rows](double ms) { return ms > 0 ? double(rows) / (ms / 1000.0) : 0.0; };
    const auto ratio = [insertMs](double ms) { return insertMs > 0 ? ms / insertMs : 0.0; };
    std::printf("%-8s %9lld rows   program %8.1f s %9.0f rows/s   engine copy %7.1f s %9.0f rows/s   "
                "one-transaction insert %7.1f s %9.0f rows/s   program x%.1f, copy x%.1f of the insert   "
                "(%lld progress steps)\n",
                step, static_cast<long long>(rows), programMs / 1000.0, perSecond(programMs), copyMs / 1000.0,
                perSecond(copyMs), insertMs / 1000.0, perSecond(insertMs), ratio(programMs), ratio(copyMs),
                static_cast<long long>(progress.Steps));
    std::fflush(stdout);
}

// The engine's copy and its one-transaction insert of the same tables.
void ReportBeside(const char* step, std::int64_t rows, double programMs, const std::string& file,
                  const std::string& password, const std::vector<std::string>& tables, const fs::path& scratch,
                  const TCountingProgress& progress)
{
    const double copyMs = EngineCopy(file, password, tables, scratch);
    Report(step, rows, programMs, copyMs, EngineInsert(file, password, tables, scratch), progress);
}

} // namespace

int main(int argc, char** argv)
{
    const int rows = argc > 1 ? std::max(10, std::atoi(argv[1])) : 1000000;
    QCoreApplication app(argc, argv);
    QTemporaryDir dir;
    const fs::path folder = dir.path().toStdString();
    TQUVEngineContext engine;
    benchdata::PrepareBusiness(folder / "data", {});
    const fs::path files = folder / "files";
    fs::create_directories(files);

    ui::TFakeCoreServices services;
    TAppContext context;
    context.ProgramFolder = QString::fromStdString((folder / "data").string()) + QLatin1Char('/');
    context.PersonalFolder = QString::fromStdString((folder / "documents").string());
    TProgramSettings settings;
    TNoPrompt prompt;
    TDMGeneral dm(context, settings, services, prompt);
    dm.DocumentProblem = ui::DocumentProblem;
    dm.DataModuleCreate();
    RunSchemaUpgrades(dm);
    dm.OpenDocumentTables();
    const std::string& password = settings.DatabasePassword;
    const fs::path scratch = files / "engine.quv";
    std::printf("Files of %d rows.\n", rows);

    const std::string package = (files / "bench.ndp").string();
    WritePackage(package, password, rows);
    {
        TCountingProgress progress;
        TPackageInfo info;
        TPackageInstall result = TPackageInstall::Cancelled;
        const double ms = Milliseconds([&] { result = InstallPackage(dm, package, info, progress); });
        if (result != TPackageInstall::Installed)
            std::fprintf(stderr, "the package was not installed\n");
        ReportBeside("package", rows, ms, package, password,
                     {"Industry", "Links", "MasterDocs", "InfoDocs", "Libraries"}, scratch, progress);
    }

    const std::string update = (files / "update.quv").string();
    WriteUpdate(update, password, rows);
    {
        const QString placed = context.DataFile(QStringLiteral("bfinstall61.quv"));
        QFile::copy(QString::fromStdString(update), placed);
        TCountingProgress progress;
        dm.SetProgress(&progress);
        const double ms = Milliseconds([&] { ApplyDocumentUpdates(dm); });
        dm.SetProgress(nullptr);
        if (QFile::exists(placed) || !services.FakeMessages.Shown.empty())
            std::fprintf(stderr, "the update was not applied\n");
        ReportBeside("update", rows, ms, update, password, {"MasterDocs", "InfoDocs"}, scratch, progress);
    }

    const std::string exported = (files / "bench.zxd").string();
    WriteExport(exported, password, rows);
    {
        TCountingProgress progress;
        TWorkResult result = TWorkResult::Cancelled;
        const double ms =
            Milliseconds([&] { result = OpenExchangeFile(dm, QString::fromStdString(exported), progress); });
        if (result != TWorkResult::Done)
            std::fprintf(stderr, "the export was not opened\n");
        ReportBeside("export", rows, ms, exported, password, {"Export"}, scratch, progress);
    }

    // The database now holds the package and the import list: about two
    // million rows, backed up and restored.
    const QString backup = QString::fromStdString((files / "bench.zxb").string());
    BackupDatabase(dm, backup, NoProgress());
    {
        std::vector<std::string> tables;
        dm.DB.GetTableNames(tables);
        std::int64_t all = 0;
        for (const std::string& name : tables) {
            TQUVTable table;
            table.SetDatabaseName("DB");
            table.SetTableName(name);
            table.Open();
            all += table.RecordCount();
        }
        TCountingProgress progress;
        TWorkResult result = TWorkResult::Cancelled;
        const double ms = Milliseconds([&] { result = RestoreDatabase(dm, backup, progress); });
        if (result != TWorkResult::Done)
            std::fprintf(stderr, "the backup was not restored\n");
        ReportBeside("restore", all, ms, backup.toStdString(), password, tables, scratch, progress);
    }
    return 0;
}
