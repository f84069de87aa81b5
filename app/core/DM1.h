// The data module: the program's two database connections, the shared
// tables and scratch queries, and the routines every window uses (messages,
// SQL, dates and codes, merge fields, preview and print by name, the name
// of a saved document). It opens the database at start-up, takes the
// company data on the first run or asks the start-up password, makes a
// company current and applies the update files (DataModuleCreate).
//
// It talks to the user only through the services it is given; the preview
// and printing windows reach it later, through SetDocumentOutput, since
// they are made after it.
#pragma once

#include "DataSource.h"
#include "FormatSettings.h"
#include "QUVDatabase.h"
#include "QUVQuery.h"
#include "QUVTable.h"
#include "SqlParams.h"
#include "UiMessages.h"

#include <QString>

#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <string_view>

class TAppContext;
class TCompanyDataPrompt;
class TDocumentOutput;
class TWorkProgress;
struct TProgramSettings;

namespace ui {
class TCoreServices;
}

// The database cannot be opened at start-up; the message names the file
// and says why.
class EStartupError : public rtl::Exception {
public:
    using Exception::Exception;
};

class TDMGeneral {
public:
    TDMGeneral(TAppContext& context, const TProgramSettings& settings, ui::TCoreServices& services,
               TCompanyDataPrompt& companyData);
    // Closes the datasets, then both connections.
    ~TDMGeneral();
    TDMGeneral(const TDMGeneral&) = delete;
    TDMGeneral& operator=(const TDMGeneral&) = delete;

    // ---- start-up -------------------------------------------------------------
    // Titles; DB opened on the data folder's database; the tables left by
    // work that did not end dropped; the branding update;
    // the company data on a first run, else the start-up password; the
    // current company; the document updates. A cancelled dialog sets the
    // context's Terminating and ends it at once. A database file that
    // another copy of the program is restoring, compacting or repairing is
    // waited for as a lock is (the engine's wait), then opened as it is
    // then. EStartupError, naming the file, when the database cannot be
    // opened (nothing has been written then; the wait for another copy's
    // work told as such) or a table the start reads cannot be read.
    void DataModuleCreate();

    // ---- components -------------------------------------------------------------
    // "DB": the data folder's "DBTessaline.QUV", shared (MultiUser, up to
    // 500 connections), session "Default".
    TQUVDatabase DB;
    // "DBImport": any other database file (update files, exports, packages).
    TQUVDatabase DBImport;
    TQUVTable tabMasterDocs, tabUserDocs, tabInfoDocs, tabCompanies, tabCustom, tabReminders, tabExport;
    // On "DBImport", table "Export" until a user names another.
    TQUVTable tabImport;
    // "ORDERED" in "MEMORY": the scratch table of the document tree.
    TQUVTable tabOrder;
    // Scratch queries on "DB": their text is replaced before every use.
    TQUVQuery qryTemp, qryTemp2, qryTemp3, qryUserDoc;
    // A live result for storing company documents.
    TQUVQuery qryInsertForms;
    // The current business's documents with their templates (OpenDocumentTables).
    TQUVQuery qryUserDocs;
    // Branding and the industry package's logo, for the windows that show them.
    TQUVQuery qryCustom, qryIndLogo;
    db::TDataSource datCustom, datIndLogo;

    // ---- messages -----------------------------------------------------------------
    void ShowError(const QString& text);
    void ShowInfo(const QString& text);
    // 6 for Yes, 7 for No (also when the box is closed). With `defaultResult`
    // ui::mrNo, Enter answers No.
    int AskYesNo(const QString& text, int defaultResult = ui::mrNone);
    // 6, 7 or 2 (also when the box is closed).
    int AskYesNoCancel(const QString& text);
    // An error caught where the program reports it: its message as an error.
    void ShowException(const std::exception& error);
    // Runs `action`; an error it raises is shown as an error message and
    // false returned: the one error handler of the windows' slots, so that
    // no exception crosses the event loop. A test script's failure passes.
    bool Guard(const std::function<void()>& action);

    // How a file from outside is met.
    enum class TImportFile {
        // Chosen by the user (a package, an export of documents): read,
        // never written; a journal beside it is at most read through.
        Offered,
        // Dropped into the data folder (an update file): as Offered, and a
        // symbolic link is refused, never followed.
        Dropped,
        // The program's own copy of an offered file (a backup checked and
        // upgraded in a scratch folder): opened for writing.
        PrivateCopy,
    };
    // Opens DBImport on a file from outside (an update file, a package, an
    // export of documents, a backup). Raises, naming the reason in the
    // user's words, when the file is the main database itself (by name, link
    // or inode), cannot be read (CheckFileReadable), is empty, is not a
    // database file of the program's (never quoting its bytes), or was not
    // closed correctly or is of another format than the program's: the
    // engine opens such a file as it is, without a word.
    void OpenImportFile(const std::string& file, TImportFile kind = TImportFile::Offered);

    // The display of long work the data module does itself (the update files
    // at start-up); none: no display.
    void SetProgress(TWorkProgress* progress) { progress_ = progress; }
    TWorkProgress& Progress();

    // ---- SQL ------------------------------------------------------------------------
    // Closes the query, puts the one statement in its text, binds `params`
    // and runs it for its effect.
    void ExecSQLText(TQUVQuery& query, std::string_view statement, const TSqlParams& params = {});
    // The same, opening the result.
    void ReopenQuery(TQUVQuery& query, std::string_view statement, const TSqlParams& params = {});
    // Hears every statement sent through the two routines above (tests
    // assert what start-up sends).
    std::function<void(const TSqlStatement&)> OnStatement;
    // Runs once a restore has put a backup in place and made its business
    // current, so that what lives outside the database (the calendar)
    // follows the restored data. It reports its own failures.
    std::function<void()> OnRestored;
    // Why a document text from outside (a template, a help page, a library
    // text, a company document of an update file, a package or an export)
    // is no document the program reads, in the user's words; nothing when it
    // reads. The composition root gives the program's own RTF reader (Qt Gui,
    // which this layer does not link); unset, every such text is refused.
    std::function<std::optional<std::string>(std::string_view text)> DocumentProblem;

    // ---- documents ----------------------------------------------------------------
    // The value the merge rule gives a field of that name: "BUSINESSNAME"
    // the business's name, "ABN" "ABN " and its ABN; nothing for any other
    // field. Names compare as the document found them (any case).
    std::optional<QString> BusinessFieldValue(const QString& fieldName) const;
    void SetDocumentOutput(TDocumentOutput* output) { output_ = output; }
    // The preview window, modally, with the text merged.
    void PreviewDocument(const std::string& text, bool allowPdf);
    // Prints the template of that name, or else the current business's
    // document of that name, merged, page by page until PrintCancelled; a
    // name that is neither shows 'ERROR: "<name>" form not found'.
    void PrintDocumentByName(const std::string& name);
    // Prints a document the program holds itself (the licence terms), as above.
    void PrintDocumentText(const std::string& text, const std::string& name);
    // Asks the name to store an edited document under: trimmed, quotes as
    // backquotes, at most 250 characters, not a template's name; replacing
    // another document of that name is asked first. Empty when cancelled.
    std::string AskFormName(const std::string& defaultName);
    // Opens the document tables and the current business's document list.
    void OpenDocumentTables();
    bool HasCustomBranding();
    // An industry package, or any package, installed for the current business.
    bool HasIndustryPackage();
    bool HasAnyPackage();
    void SetPrinterOrientation(bool landscape);

    TAppContext& Context() { return context_; }
    const TProgramSettings& Settings() const { return settings_; }
    ui::TCoreServices& Services() { return services_; }

private:
    void OpenMainDatabase();
    // Tables made by work that did not end (TablesMade.h) go.
    void DropLeftoverTablesAtStart();
    void CompanyDataStep();
    void PasswordStep();
    void MakeCompanyCurrent();
    TDocumentOutput& Output();
    void Prepare(TQUVQuery& query, std::string_view statement, const TSqlParams& params);

    TAppContext& context_;
    const TProgramSettings& settings_;
    ui::TCoreServices& services_;
    TCompanyDataPrompt& companyData_;
    TDocumentOutput* output_ = nullptr;
    TWorkProgress* progress_ = nullptr;
};

// Closes DB while it lives: the one way the main database is closed for
// work on its file. Reopen opens DB and the document tables again, raising
// what fails; the destructor does it unless Reopen ran, showing a failure
// then unless an exception is already on its way out.
class TMainDatabaseClosed {
public:
    explicit TMainDatabaseClosed(TDMGeneral& dm);
    ~TMainDatabaseClosed();
    TMainDatabaseClosed(const TMainDatabaseClosed&) = delete;
    TMainDatabaseClosed& operator=(const TMainDatabaseClosed&) = delete;
    void Reopen();

private:
    TDMGeneral& dm_;
    bool open_ = false;
    int unwinding_;
};

// ---- routines without state --------------------------------------------------------

// Every single quote replaced by a backquote: a typed name before it is stored.
std::string EscapeQuotes(std::string_view text);
// The program's number and date text settings: the Australian defaults, and a
// two-digit year read as 1930-1999 (30-99) or 2000-2029 (00-29) whatever today's
// year, the rule of the SQL dialect's YY.
const rtl::TFormatSettings& ProgramFormatSettings();
// The date in the program's short date format ("d/MM/yyyy").
std::string DateText(double date);
// The start date plus the probation period of the index: 1 to 6 add 30 to
// 180 days, 7 to 12 add 7 to 42 days; any other index gives -1.
double ProbationDueDate(std::int32_t index, double startDate);
// "JANUARY" to "DECEMBER" (any case) give 1 to 12, "3 MONTHLY" 13, any other text 14.
std::int32_t ReviewMonthCode(std::string_view text);
// The four-character prefix of a company document made from the template
// number, or "" for a number without one.
std::string DocumentCodePrefix(std::int32_t number);
// The longest form name AskFormName takes.
inline constexpr int FormNameLength = 250;
