/*
 * Stores documents in UserDocs for the current business and looks up template numbers. The writers
 * share InsertCompanyDocument but treat names differently: SaveEditorDocument asks before it
 * replaces a row, SaveMergedDocument counts up to a free name, and InsertConvertedDocument puts
 * the number's prefix in front. After a write each closes qryUserDocs and opens the document list
 * again, so that the list includes the change. Existence checks and writes use qryInsertForms,
 * number lookups qryTemp.
 */
#include "CompanyDocuments.h"

#include "AppContext.h"
#include "DM1.h"
#include "SqlParams.h"
#include "DocumentsSql.h"
#include "UiMessages.h"
#include "UiText.h"

namespace {

// Strips blanks, tabs and line breaks from both ends. For " Offer " first is 1 and last is 5, so
// five characters are kept; text of nothing else gives an empty string.
std::string Trimmed(const std::string& text)
{
    const auto first = text.find_first_not_of(" \t\r\n");
    if (first == std::string::npos)
        return {};
    const auto last = text.find_last_not_of(" \t\r\n");
    return text.substr(first, last - first + 1);
}

bool CompanyDocumentExists(TDMGeneral& dm, const std::string& name)
{
    dm.ReopenQuery(dm.qryInsertForms,
                   "SELECT UserDocsID FROM UserDocs WHERE UserDocsName=:Name AND UserDocsABN=:ABN",
                   {TSqlParam::Text("Name", name), AbnParam(dm)});
    // The answer is taken before the close, which leaves qryInsertForms free for the insert or
    // update that follows.
    const bool found = !dm.qryInsertForms.Eof();
    dm.qryInsertForms.Close();
    return found;
}

void InsertCompanyDocument(TDMGeneral& dm, std::int32_t number, const std::string& name, const std::string& text)
{
    dm.ExecSQLText(dm.qryInsertForms,
                   "INSERT INTO UserDocs (UserDocsABN, UserDocsNumber, UserDocsName, UserDocsText) "
                   "VALUES (:ABN, :Number, :Name, :Text)",
                   {AbnParam(dm), TSqlParam::Integer("Number", number), TSqlParam::Text("Name", name),
                    TSqlParam::Memo("Text", text)});
}

// The first row's integer, or none; closes the query.
std::optional<std::int32_t> FirstNumber(TDMGeneral& dm)
{
    // Relies on each lookup naming its column DocNum. A NULL number counts as not found, so the
    // search goes on to the next table.
    std::optional<std::int32_t> number;
    if (!dm.qryTemp.Eof() && !dm.qryTemp.FieldByName("DocNum").IsNull())
        number = dm.qryTemp.FieldByName("DocNum").AsInteger();
    dm.qryTemp.Close();
    return number;
}

} // namespace

bool SaveEditorDocument(TDMGeneral& dm, const std::string& docName, std::int32_t docNum, const std::string& text,
                        bool addNode, const TDocumentSavedHandler& saved)
{
    TAppContext& context = dm.Context();
    // Copied at the start, because the handler is told this value while the flag itself is reset
    // on the way out.
    const bool fromTree = context.EditingFromTree;
    // The flag is the editor's caller's, for one store only.
    struct TClearFlag {
        TAppContext& Context;
        // Runs on every way out, the blank name, a refused replacement and an exception included,
        // so the flag cannot carry over to the next store.
        ~TClearFlag() { Context.EditingFromTree = false; }
    } clearFlag{context};

    const std::string name = Trimmed(docName);
    if (name.empty())
        return false;
    bool newRow = false;
    if (!CompanyDocumentExists(dm, name)) {
        InsertCompanyDocument(dm, docNum, name, text);
        newRow = true;
    } else {
        // No is the default, and any answer but Yes leaves the row untouched and the handler
        // uncalled.
        if (dm.AskYesNo(QStringLiteral("The form \"%1\" already exists, replace?").arg(ui::ToQString(name)),
                        ui::mrNo) != ui::mrYes)
            return false;
        // Only the text changes: the row keeps its number, and docNum is not used here.
        dm.ExecSQLText(dm.qryInsertForms,
                       "UPDATE UserDocs SET UserDocsText=:Text WHERE UserDocsName=:Name AND UserDocsABN=:ABN",
                       {TSqlParam::Memo("Text", text), TSqlParam::Text("Name", name), AbnParam(dm)});
    }
    // Called once the row is written but before the document list is read again.
    if (saved)
        saved({name, text, newRow, addNode, fromTree});
    dm.qryUserDocs.Close();
    OpenCompanyDocumentList(dm);
    return true;
}

std::optional<std::int32_t> TemplateNumberByName(TDMGeneral& dm, const std::string& templateName)
{
    const TSqlParams name{TSqlParam::Text("Name", templateName)};
    // Shared templates are searched first and without an ABN; the two later tables are limited to
    // the current business and queried only if the database has them.
    dm.ReopenQuery(dm.qryTemp, "SELECT MasterDocsNumber AS DocNum FROM MasterDocs WHERE MasterDocsName=:Name", name);
    if (std::optional<std::int32_t> number = FirstNumber(dm))
        return number;
    // An industry template or a library document selected in the tree.
    if (dm.DB.TableExists("IndustryMasterDocs")) {
        dm.ReopenQuery(dm.qryTemp,
                       "SELECT IndMasterDocsNumber AS DocNum FROM IndustryMasterDocs WHERE IndMasterDocsName=:Name "
                       "AND IndMasterDocsABN=:ABN",
                       {name[0], AbnParam(dm)});
        if (std::optional<std::int32_t> number = FirstNumber(dm))
            return number;
    }
    if (dm.DB.TableExists("Libraries")) {
        dm.ReopenQuery(dm.qryTemp,
                       "SELECT LibDocNumber AS DocNum FROM Libraries WHERE LibDocName=:Name AND LibABN=:ABN",
                       {name[0], AbnParam(dm)});
        if (std::optional<std::int32_t> number = FirstNumber(dm))
            return number;
    }
    return std::nullopt;
}

std::string SaveMergedDocument(TDMGeneral& dm, std::int32_t number, const std::string& baseName,
                               const std::string& text, const TDocumentSavedHandler& saved)
{
    // Room for the counter within the name column (255).
    const std::string base = baseName.substr(0, 255 - 8);
    std::string candidate = base;
    // Each candidate is built from base, not from the one before: "Offer", "Offer 1", "Offer 2". A
    // base cut to 247 characters leaves room for a blank and seven digits.
    for (int n = 1; CompanyDocumentExists(dm, candidate); ++n)
        candidate = base + " " + std::to_string(n);
    InsertCompanyDocument(dm, number, candidate, text);
    dm.qryUserDocs.Close();
    OpenCompanyDocumentList(dm);
    // Gets the name as stored, counter included. The flags say a new row, no node asked for and
    // not opened from the tree.
    if (saved)
        saved({candidate, text, true, false, false});
    return candidate;
}

std::string InsertConvertedDocument(TDMGeneral& dm, std::int32_t number, const std::string& name,
                                    const std::string& text)
{
    // Appended with the name bound, so it is stored as typed, apostrophes kept.
    const std::string stored = DocumentCodePrefix(number) + Trimmed(name);
    // The prefix is part of the stored name, so a later search by name has to use the returned
    // string, not the typed one.
    InsertCompanyDocument(dm, number, stored, text);
    dm.qryUserDocs.Close();
    OpenCompanyDocumentList(dm);
    return stored;
}
