#include "DM1.h"

#include "AppContext.h"
#include "BrandingSql.h"
#include "CompaniesSql.h"
#include "CompanyData.h"
#include "DocumentOutput.h"
#include "ForeignFiles.h"
#include "MachineErrors.h"
#include "PackagesSql.h"
#include "Program.h"
#include "ProgramSettings.h"
#include "ScratchFolders.h"
#include "TablesMade.h"
#include "QUVDatabaseCopy.h"
#include "StartupPassword.h"
#include "UiCoreFakes.h"
#include "UiCoreServices.h"
#include "UiInput.h"
#include "UiMessages.h"
#include "UiText.h"
#include "UpdateFiles.h"
#include "WorkProgress.h"

#include <QFile>
#include <QFileInfo>

#include <exception>
#include <optional>
#include <stdexcept>

namespace {

void OnDB(TQUVDataSet& dataSet)
{
    dataSet.SetDatabaseName("DB");
}

void Table(TQUVTable& table, const char* database, const char* name)
{
    table.SetDatabaseName(database);
    table.SetTableName(name);
}

} // namespace

TDMGeneral::TDMGeneral(TAppContext& context, const TProgramSettings& settings, ui::TCoreServices& services,
                       TCompanyDataPrompt& companyData)
    : context_(context), settings_(settings), services_(services), companyData_(companyData)
{
    DB.SetDatabaseName("DB");
    DB.Password = settings.DatabasePassword;
    DB.MultiUser = true;
    DB.MaxConnections = 500;
    DB.Exclusive = false;
    DBImport.SetDatabaseName("DBImport");
    DBImport.Password = settings.DatabasePassword;
    // A file of another password is refused, never asked for.
    DBImport.SilentMode = true;

    Table(tabMasterDocs, "DB", "MasterDocs");
    Table(tabUserDocs, "DB", "UserDocs");
    Table(tabInfoDocs, "DB", "InfoDocs");
    Table(tabCompanies, "DB", "Companies");
    Table(tabCustom, "DB", "Custom");
    Table(tabReminders, "DB", "Reminders");
    Table(tabExport, "DB", "Export");
    Table(tabImport, "DBImport", "Export");
    Table(tabOrder, "MEMORY", "ORDERED");
    tabOrder.FieldDefs().Add("SubCategoriesName", db::ftString, 50);
    tabOrder.FieldDefs().Add("MasterDocsName", db::ftString, 255);
    tabOrder.FieldDefs().Add("SubCategoriesID", db::ftInteger);
    tabOrder.FieldDefs().Add("MasterDocsNumber", db::ftInteger);

    for (TQUVQuery* query : {&qryTemp, &qryTemp2, &qryTemp3, &qryUserDoc, &qryInsertForms, &qryUserDocs, &qryCustom,
                             &qryIndLogo}) {
        OnDB(*query);
        // The program's statements are one each; a text of more is refused whole.
        query->SingleStatement = true;
    }
    qryInsertForms.RequestLive = true;
    qryUserDocs.ReadOnly = true;
    qryCustom.SQL().SetText(CustomQueryText);
    qryIndLogo.SQL().SetText(IndustryLogoQueryText);
    datCustom.SetDataSet(&qryCustom);
    datIndLogo.SetDataSet(&qryIndLogo);
}

TDMGeneral::~TDMGeneral()
{
    // The components go in reverse; closing the connections first lets every
    // dataset go while its database is still there.
    DBImport.Close();
    DB.Close();
}

// ---- start-up ---------------------------------------------------------------------

void TDMGeneral::DataModuleCreate()
{
    context_.AppTitle = "Brindlemoor Tessaline";
    context_.BrandName = "Brindlemoor";
    OpenMainDatabase();
    // Another user's change cut short, which only that user may undo, or a
    // database this user may only read: the data shows, and the user hears
    // once why nothing can be saved and whom to ask.
    if (const std::optional<std::string> why = NothingCanBeSaved(DB))
        ShowError(ui::ToQString(Capitalised(*why) + "."));
    try {
        DropLeftoverTablesAtStart();
        RemoveLeftoverScratchFolders(DB.DatabaseFileName());
        RemoveLeftoverPartFiles(DB.DatabaseFileName());
        ApplyBrandingUpdate(*this);
        if (DB.TableExists("Install"))
            CompanyDataStep();
        else
            PasswordStep();
        // A cancelled dialog ends start-up here: no company is made current
        // and no update file is applied.
        if (context_.Terminating)
            return;
        MakeCompanyCurrent();
        ApplyDocumentUpdates(*this);
    } catch (const EStartupError&) {
        throw;
    } catch (const rtl::Exception& e) {
        // A file that opens can still be damaged or lack a table the start
        // reads: the start ends naming it, as when it does not open.
        throw EStartupError("Cannot use the database " + DB.DatabaseFileName() + ": " + e.Message);
    }
}

void TDMGeneral::DropLeftoverTablesAtStart()
{
    try {
        DropLeftoverTables(*this);
    } catch (const std::exception&) {
        // The disk may still be full: the tables stay on record, empty, until
        // the next start or the next work that makes tables drops them.
    }
}

void TDMGeneral::OpenMainDatabase()
{
    const QString path = context_.DataFile(QString::fromLatin1(DatabaseFileName));
    const std::string file = QFile::encodeName(path).toStdString();
    // A folder this user may not enter hides the file: told whose it is.
    if (const std::optional<std::string> shut = FolderShutToThisUser(file))
        throw EStartupError("Cannot open the database " + file + ": " + *shut + ".");
    const QFileInfo info(path);
    if (!info.exists())
        throw EStartupError("Cannot open the database " + file + ": there is no such file.");
    if (!info.isFile())
        throw EStartupError("Cannot open the database " + file + ": it is not a file.");
    if (const std::optional<std::string> why = MayNotRead(file))
        throw EStartupError("Cannot open the database " + file + ": " + *why + ".");
    DB.SetDatabaseFileName(file);
    try {
        DB.Open();
    } catch (const rtl::Exception& e) {
        // The open waits for another copy's restore, compaction or repair,
        // which holds the file until its new file is in place, as long as
        // for any lock; then the user is told why.
        if (QUVFileHeldElsewhere(e))
            throw EStartupError("Cannot open the database " + file +
                                ": another copy of Tessaline is restoring, compacting or repairing the data in " +
                                FolderOf(file) + ". Start the program again when it has finished.");
        // Another connection has the file to itself, or has it open while
        // the repair the user accepted needs it alone.
        if (QUVFileInUseElsewhere(e))
            throw EStartupError(OtherCopyUsing("Cannot open the database " + file, FolderOf(file)));
        // The repair the user accepted would have shut the file's owner out.
        if (QUVRefusedForOwner(e))
            if (const std::optional<std::string> shutOut =
                    OwnerWouldBeShutOut("The database " + file + " was not repaired", file,
                                        "start Tessaline and accept the repair it offers"))
                throw EStartupError(*shutOut);
        throw EStartupError("Cannot open the database " + file + ": " + e.Message);
    }
}

void TDMGeneral::CompanyDataStep()
{
    TCompanyData data;
    TCompanyField focus = TCompanyField::Name;
    for (;;) {
        if (!companyData_.Execute(data, focus)) {
            context_.Terminating = true;
            return;
        }
        const std::optional<TCompanyDataError> error = CheckCompanyData(data);
        if (!error)
            break;
        ShowError(error->Message);
        focus = error->Focus;
    }
    InsertFirstCompany(*this, ui::ToAnsiOrRaise(data.ABN), ui::ToAnsiOrRaise(data.Name));
    DropInstallMarker(*this);
    context_.FirstRun = true;
}

void TDMGeneral::PasswordStep()
{
    const std::optional<std::string> stored = ReadStartupPassword(*this);
    if (!stored)
        return;
    ui::TInputRequest request;
    request.Caption = QStringLiteral("Tessaline Access Password");
    request.Prompt = QStringLiteral("Password:");
    request.Password = true;
    for (;;) {
        const std::optional<QString> answer = services_.Input().Ask(request);
        if (!answer) {
            context_.Terminating = true;
            return;
        }
        const std::string typed = ui::ToAnsiOrRaise(*answer);
        if (CheckStartupPassword(typed, *stored)) {
            // An older file's clear text is kept as its hash from now on
            // (by the first start that may write).
            if (!IsStartupPasswordHash(*stored) && !NothingCanBeSaved(DB))
                ReplaceStartupPassword(*this, *stored, HashStartupPassword(typed));
            return;
        }
        if (!settings_.MasterResetPassword.empty() && SameSecret(typed, settings_.MasterResetPassword))
            return;
        ShowError(QStringLiteral("The password you typed is incorrect.  Please retype the password."));
    }
}

void TDMGeneral::MakeCompanyCurrent()
{
    const std::optional<TCompany> company = SelectCurrentCompany(*this);
    if (!company)
        ShowError(QStringLiteral("There is a problem with the companies database."));
    context_.BusinessName = company ? company->Name : std::string();
    context_.BusinessABN = company ? company->ABN : std::string();
}

// ---- messages ---------------------------------------------------------------------

void TDMGeneral::ShowError(const QString& text)
{
    services_.Messages().ShowError(text);
}

void TDMGeneral::ShowInfo(const QString& text)
{
    services_.Messages().ShowInfo(text);
}

int TDMGeneral::AskYesNo(const QString& text, int defaultResult)
{
    return services_.Messages().AskYesNo(text, defaultResult);
}

int TDMGeneral::AskYesNoCancel(const QString& text)
{
    return services_.Messages().AskYesNoCancel(text);
}

void TDMGeneral::ShowException(const std::exception& error)
{
    // A write refused until another user's change is undone, or because
    // this user may only read the database, says why as the start did.
    if (const std::optional<std::string> why = NothingCanBeSaved(DB, error)) {
        ShowError(ui::ToQString("Nothing was saved: " + *why + "."));
        return;
    }
    // The engine's and the runtime's messages are Windows-1252 text.
    ShowError(ui::ToQString(error.what()));
}

void TDMGeneral::OpenImportFile(const std::string& file, TImportFile kind)
{
    CheckNotMainDatabase(*this, file);
    CheckFileReadable(file, kind != TImportFile::Dropped);
    DBImport.Close();
    DBImport.SetDatabaseFileName(file);
    // The user's file stays as it is: no counter moves, no journal beside
    // it is played into it.
    DBImport.ReadOnly = kind != TImportFile::PrivateCopy;
    try {
        DBImport.Open();
    } catch (const std::exception& e) {
        // The engine quotes the first bytes of what it found.
        if (QUVNotADatabaseFile(e))
            throw rtl::Exception(OtherKindOfFile);
        throw;
    }
    if (QUVDatabaseNeedsRepair(DBImport))
        throw rtl::Exception("it was not closed correctly, or comes from an older version of the program.");
    if (QUVDatabaseOfNewerFormat(DBImport))
        throw rtl::Exception("it comes from a newer version of the program.");
}

TWorkProgress& TDMGeneral::Progress()
{
    return progress_ ? *progress_ : NoProgress();
}

bool TDMGeneral::Guard(const std::function<void()>& action)
{
    try {
        action();
        return true;
    } catch (const ui::EScriptFailure&) {
        throw;
    } catch (const std::exception& e) {
        ShowException(e);
        return false;
    }
}

// ---- SQL ----------------------------------------------------------------------------

void TDMGeneral::Prepare(TQUVQuery& query, std::string_view statement, const TSqlParams& params)
{
    query.Close();
    query.SQL().SetText(statement);
    BindParams(query, params);
    if (OnStatement)
        OnStatement({query.DatabaseName(), std::string(statement), params});
}

void TDMGeneral::ExecSQLText(TQUVQuery& query, std::string_view statement, const TSqlParams& params)
{
    Prepare(query, statement, params);
    query.ExecSQL();
}

void TDMGeneral::ReopenQuery(TQUVQuery& query, std::string_view statement, const TSqlParams& params)
{
    Prepare(query, statement, params);
    query.Open();
}

// ---- documents ------------------------------------------------------------------------

TDocumentOutput& TDMGeneral::Output()
{
    if (!output_)
        throw std::logic_error("the preview and printing windows are not there yet");
    return *output_;
}

std::optional<QString> TDMGeneral::BusinessFieldValue(const QString& fieldName) const
{
    if (fieldName.compare(QLatin1String("BUSINESSNAME"), Qt::CaseInsensitive) == 0)
        return ui::ToQString(context_.BusinessName);
    if (fieldName.compare(QLatin1String("ABN"), Qt::CaseInsensitive) == 0)
        return QStringLiteral("ABN ") + ui::ToQString(context_.BusinessABN);
    return std::nullopt;
}

void TDMGeneral::PreviewDocument(const std::string& text, bool allowPdf)
{
    Output().PreviewDocument(text, allowPdf);
}

void TDMGeneral::PrintDocumentText(const std::string& text, const std::string& name)
{
    Output().PrintDocument(text, name);
}

void TDMGeneral::SetPrinterOrientation(bool landscape)
{
    Output().SetPrinterOrientation(landscape);
}

bool TDMGeneral::HasCustomBranding()
{
    return DB.TableExists("Custom");
}

bool TDMGeneral::HasIndustryPackage()
{
    return HasPackage(*this, TPackageKind::Industry);
}

bool TDMGeneral::HasAnyPackage()
{
    return HasPackage(*this, TPackageKind::Any);
}

// ---- the closed main database -----------------------------------------------------

TMainDatabaseClosed::TMainDatabaseClosed(TDMGeneral& dm) : dm_(dm), unwinding_(std::uncaught_exceptions())
{
    dm_.DB.Close();
}

TMainDatabaseClosed::~TMainDatabaseClosed()
{
    if (open_)
        return;
    try {
        Reopen();
    } catch (const std::exception& e) {
        // The error that ended the work is already on its way to the user.
        if (std::uncaught_exceptions() == unwinding_)
            dm_.ShowException(e);
    }
}

void TMainDatabaseClosed::Reopen()
{
    if (!dm_.DB.Connected())
        dm_.DB.Open();
    open_ = true;
    dm_.OpenDocumentTables();
}
